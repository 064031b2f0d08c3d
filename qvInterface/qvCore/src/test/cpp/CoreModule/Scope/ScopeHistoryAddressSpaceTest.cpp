// Scope histories of records announced far larger than what arrived: their
// address space counts toward the history's bounds, and under an
// address-space limit the oldest records make room for every new shot.

#include "ResidentBytes.hpp"
#include "ScopeTestBlocks.hpp"

#include "CoreModule/Scope/ScopeSegmentAssembler.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace vextro {
namespace testing {
namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_SCOPE_HISTORY_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_SCOPE_HISTORY_SANITIZED 1
#endif

uint64_t historyMappedBytes(const ScopeNode& node) {
  uint64_t bytes = 0;
  for (const auto& chunk : node.chunks()) {
    bytes += scopeChunkSizeBytes(*chunk);
  }
  return bytes;
}

/// "" when the history holds shots first to last in order, else what it
/// holds.
std::string shotsHeldUpTo(const ScopeNode& node, uint32_t last) {
  std::ostringstream held;
  bool consecutive = !node.chunks().empty();
  uint32_t expected = last + 1 - static_cast<uint32_t>(node.chunks().size());
  for (const auto& chunk : node.chunks()) {
    const uint32_t shot = chunk->samples.back().sequencenumber;
    held << " " << shot;
    consecutive = consecutive && shot == expected++;
  }
  return consecutive ? "" : "history after shot " + std::to_string(last) + ":" + held.str();
}

/// Limits the address space to what the process maps now and eight and a
/// half records more (`limited`), and takes `ballast` records of it with a
/// mapping of its own; "" when done, else the call that failed.
std::string limitToEightAndAHalfRecords(uint64_t record, uint64_t ballast, rlim_t& limited) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) {
    return "getrlimit";
  }
  // Half a record beyond whole ones: what the history leaves is room for
  // the rest of the process.
  limit.rlim_cur = virtualBytes() + 17 * record / 2;
  if (::setrlimit(RLIMIT_AS, &limit) != 0) {
    return "setrlimit";
  }
  limited = limit.rlim_cur;
  if (ballast != 0 &&
      ::mmap(nullptr, ballast * record, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED) {
    return "ballast";
  }
  return "";
}

TEST(ScopeHistory, BoundedInAddressSpace) {
  // Each shot is segment 0 of 4096 announced: 16 KiB of floats mapped, 16
  // bytes written. The address-space bound holds two and a half records.
  for (const int32_t mode : {1, 3}) {
    ScopeProcessorBench bench;
    bench.values.mode = mode;
    ScopeSegmentAssembler assembler(bench.processor());
    uint64_t record = 0;
    for (uint32_t shot = 0; shot < 6; ++shot) {
      qvScopeWave block = floatSegment({1, 2, 3, 4}, 0, 4096);
      block.sequencenumber = shot;
      assembler.addBlock(block);
      if (shot == 0) {
        record = scopeChunkSizeBytes(*bench.node->chunks().back());
        bench.values.historyMappedBytes = 5 * record / 2;
      }
    }
    EXPECT_EQ(bench.node->chunkCount(), 2u) << mode;
    EXPECT_EQ(shotsHeldUpTo(*bench.node, 5), "") << mode;
    EXPECT_LE(historyMappedBytes(*bench.node), bench.values.historyMappedBytes) << mode;
    // The bytes written stay far below their own bound.
    EXPECT_LT(bench.node->chunks().front()->header->chunksizebytes, record / 100) << mode;

    // Below one record the newest still stays.
    bench.values.historyMappedBytes = record / 2;
    qvScopeWave block = floatSegment({1, 2, 3, 4}, 0, 4096);
    block.sequencenumber = 6;
    assembler.addBlock(block);
    EXPECT_EQ(bench.node->chunkCount(), 1u) << mode;
    EXPECT_EQ(shotsHeldUpTo(*bench.node, 6), "") << mode;
  }
}

// Two channels, segment 0 of 16 252 929 of 4 samples: 520 MB of address
// space a record, 392 bytes received.
constexpr uint32_t largestSegments = 16252929;

qvScopeWave largeAnnouncedShot(uint32_t shot, uint32_t segments = largestSegments) {
  qvScopeWave block = scopeBlock(0, true, 4, {16384, -16384, 8192, 0, 4096, 4096, -8192, 2048}, 2);
  block.totalsegments = segments;
  block.sequencenumber = shot;
  return block;
}

struct LimitCase {
  const char* what;
  int32_t mode;
  int64_t weight;
  /// Records' worth of address space mapped beside the history.
  uint64_t ballast;
  /// Segments the first ten shots announce; the last ten announce
  /// largestSegments.
  uint32_t firstSegments;
};

/// Runs shots under a limit of eight and a half of the largest records
/// beyond what the process maps after its first shot; "" when every shot
/// went as it should. Unused where the sanitizer builds leave out the test
/// under a limit.
[[maybe_unused]] std::string shotsUnderALimit(const LimitCase& c) {
  ScopeProcessorBench bench;
  bench.values.mode = c.mode;
  bench.values.averagerWeight = c.weight;
  ScopeSegmentAssembler assembler(bench.processor());
  LogCapture log;
  // The first shot also maps the processor's own buffers (averagers).
  assembler.addBlock(largeAnnouncedShot(0, c.firstSegments));
  const qvScopeWave& firstRecord = bench.node->chunks().back()->samples.back();
  const std::vector<float> firstValues(firstRecord.waveFloat.begin(), firstRecord.waveFloat.begin() + 4);
  const uint64_t w = firstRecord.totalsamples / c.firstSegments;
  const uint64_t record = sizeof(qvScopeWave) + 2 * largestSegments * w * sizeof(float);
  rlim_t limit = 0;
  if (const std::string failed = limitToEightAndAHalfRecords(record, c.ballast, limit); !failed.empty()) {
    return failed;
  }
  const size_t before = residentBytes();
  size_t longest = 0;
  for (uint32_t shot = 1; shot <= 20; ++shot) {
    assembler.addBlock(largeAnnouncedShot(shot, shot <= 10 ? c.firstSegments : largestSegments));
    const std::string held = shotsHeldUpTo(*bench.node, shot);
    if (!held.empty()) {
      return held;
    }
    longest = std::max(longest, bench.node->chunkCount());
    if (historyMappedBytes(*bench.node) > limit / 2) {
      return "history beyond half the limit after shot " + std::to_string(shot);
    }
    if (residentBytes() - before > 50000000) {
      return "resident memory grew by " + std::to_string(residentBytes() - before);
    }
  }
  const qvScopeWave& last = bench.node->chunks().back()->samples.back();
  if (last.waveFloat.size() != 2 * largestSegments * w || last.totalsamples != largestSegments * w) {
    return "the last record's shape";
  }
  for (size_t k = 0; k < 4; ++k) {
    if (std::abs(last.waveFloat[k] - firstValues[k]) > 1e-6f) {
      return "the last record's values";
    }
  }
  if (longest < 2) {
    return "the history never held two records";
  }
  for (const uint32_t segments : {c.firstSegments, largestSegments}) {
    if (log.count("Scope record of " + std::to_string(segments) + " segments of " + std::to_string(w) +
                  " samples does not fit in memory, skipping until next record.") != 0) {
      return "a shot was skipped";
    }
  }
  return "";
}

/// Pass-through shots of two channels of 2^23 16-bit samples (32 MiB a
/// record, all of it received) under a limit of eight and a half records
/// beyond what the process maps after its first shot, five of them taken
/// by a mapping of its own: the segment's buffer grows in the room of the
/// oldest records.
[[maybe_unused]] std::string passThroughShotsUnderALimit() {
  constexpr uint64_t samples = uint64_t{1} << 23;
  std::vector<int16_t> values(2 * samples);
  for (size_t k = 0; k < values.size(); ++k) {
    values[k] = static_cast<int16_t>(k * 7);
  }
  qvScopeWave block = scopeBlock(0, true, samples, values, 2);
  ScopeProcessorBench bench;
  bench.values.mode = 0;
  ScopeSegmentAssembler assembler(bench.processor());
  block.sequencenumber = 0;
  assembler.addBlock(block);
  const uint64_t record = scopeChunkSizeBytes(*bench.node->chunks().back());
  rlim_t limit = 0;
  if (const std::string failed = limitToEightAndAHalfRecords(record, 5, limit); !failed.empty()) {
    return failed;
  }
  for (uint32_t shot = 1; shot <= 10; ++shot) {
    block.sequencenumber = shot;
    assembler.addBlock(block);
    const std::string held = shotsHeldUpTo(*bench.node, shot);
    if (!held.empty()) {
      return held;
    }
    const qvScopeWave& last = bench.node->chunks().back()->samples.back();
    if (last.wave16.size() != values.size() || !std::equal(values.begin(), values.end(), last.wave16.begin())) {
      return "the samples of shot " + std::to_string(shot);
    }
    if ((bench.node->chunks().back()->header->flags & 1) == 0) {
      return "shot " + std::to_string(shot) + " not complete";
    }
  }
  return "";
}

TEST(ScopeHistoryUnderALimit, PassThroughShotsFindRoomToo) {
#ifdef QV_SCOPE_HISTORY_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string failed = passThroughShotsUnderALimit();
        std::fputs((failed + "\n").c_str(), stderr);
        std::_Exit(failed.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

TEST(ScopeHistoryUnderALimit, TheNewestShotAlwaysFindsRoom) {
#ifdef QV_SCOPE_HISTORY_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#else
  // Without ballast half the limit bounds the history; with it the mapping
  // fails first and the oldest records go. Records twice as long after ten
  // shots restart the average, whose longer buffer needs room too.
  const LimitCase cases[] = {
      {"average, half the limit", 1, 10, 0, largestSegments},
      {"average, mapping fails", 1, 10, 4, largestSegments},
      {"no averaging, mapping fails", 1, 0, 5, largestSegments},
      {"spectrum, mapping fails", 3, 0, 5, largestSegments},
      {"average of longer records, mapping fails", 1, 10, 4, largestSegments / 2},
      {"averaged spectrum of longer records, mapping fails", 3, 10, 4, largestSegments / 2},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const LimitCase& c : cases) {
    EXPECT_EXIT(
        {
          const std::string failed = shotsUnderALimit(c);
          std::fputs((failed + "\n").c_str(), stderr);
          std::_Exit(failed.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.what;
  }
#endif
}

} // namespace
} // namespace testing
} // namespace vextro
