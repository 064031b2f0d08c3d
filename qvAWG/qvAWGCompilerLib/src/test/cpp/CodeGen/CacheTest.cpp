/*
 * Drives a waveform cache through placement, playing and failure, and compares its regions with a
 * compact text layout. Waveforms enter through load, which may split them, or through allocate;
 * both return a shared region that goes back into play, free, contains or markReady. Playing one
 * region also ages an earlier one, and a played-out region makes room for later placements unless
 * its waveform is locked. Each expected layout therefore depends on the calls before it.
 */
#include "CodeGen/Cache.hpp"
#include "CodeGen/CacheException.hpp"
#include "Waveform/Waveform.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace vextro;

namespace {

std::shared_ptr<Waveform> cacheWave(const std::string& name, bool locked = false) {
  auto wave = std::make_shared<Waveform>();
  wave->name = name;
  wave->locked = locked;
  return wave;
}

// The regions as "start-end:state" in list order.
std::string cacheLayout(const Cache& cache) {
  std::string text;
  for (const auto& entry : cache.entries()) {
    // The end is exclusive here, while toString and print give the last address inside: the first
    // region reads 0-128 here and 0 - 127 there.
    text += (text.empty() ? "" : " ") + std::to_string(entry->start) + "-" +
            std::to_string(entry->start + entry->size) + ":" + Cache::stateToString(entry->state);
  }
  return text;
}

std::string cacheError(const std::function<void()>& call) {
  try {
    call();
  } catch (const CacheException& e) {
    return e.what();
  }
  return "no error";
}

class CacheTest : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture per test, so each starts with an empty cache. Requested sizes
  // are expected at the next multiple of 32: 100 takes 128, 1000 takes 1024.
  Cache cache{131072, 32, false};
};

} // namespace

TEST_F(CacheTest, LoadsAfterTheLastRegionAndSplitsWhatDoesNotFit) {
  const auto first = cache.load(cacheWave("a"), 100, 1, false);
  EXPECT_EQ(first->toString(), "0 - 127 -> ready");

  EXPECT_EQ(cache.freeMemory(), 130944u);
  const auto second = cache.load(cacheWave("b"), 1000, 1, false);
  EXPECT_EQ(second->start, 128u);
  EXPECT_EQ(second->size, 1024u);
  EXPECT_EQ(second->parts, 1u);
  EXPECT_EQ(second->toggleMask, 0u);

  EXPECT_EQ(cache.freeMemory(), 129920u);
  // The wave exceeds the free 129920, so its region consists of two halves of 33344, which is
  // 200000 / 6 rounded up to a multiple of 32. The halves start at 1152 (0x480) and 34496
  // (0x86c0); their XOR is 0x8240, and the mask is its complement.
  const auto split = cache.load(cacheWave("c"), 200000, 1, false);
  EXPECT_EQ(split->start, 1152u);
  EXPECT_EQ(split->size, 66688u);
  EXPECT_EQ(split->toggleMask, 0xffff7dbfu);
  EXPECT_EQ(split->parts, 6u);
  EXPECT_EQ(split->waveform->name, "c");
  EXPECT_EQ(cacheLayout(cache), "0-128:ready 128-1152:ready 1152-67840:ready");
  // Either half's start XNOR the mask is the other half's.
  EXPECT_EQ(~(split->start ^ split->toggleMask), split->start + split->size / 2);

  std::ostringstream printed;
  cache.print(printed);
  EXPECT_EQ(printed.str(), "0 - 127 -> ready\n128 - 1151 -> ready\n1152 - 67839 -> ready\n");
}

TEST_F(CacheTest, WholePlacementNeedsMoreThanTheSize) {
  struct Case {
    uint32_t size;
    uint32_t divisor;
    bool forceWhole;
    uint32_t parts;
    uint32_t regionSize;
  };
  // The limit is strict and applies to the size before rounding: 131071 still goes in whole and
  // takes 131072, while 131072 itself is split. A divisor of 2 lowers the limit to 65536, and
  // forceWhole bypasses it.
  const std::vector<Case> cases = {
      {131072, 1, false, 5, 65536},
      {131071, 1, false, 1, 131072},
      {131072, 1, true, 1, 131072},
      {65536, 2, false, 5, 32768},
      {65535, 2, false, 1, 65536},
  };
  for (const auto& c : cases) {
    Cache empty(131072, 32, false);
    const auto region = empty.load(cacheWave("w"), c.size, c.divisor, c.forceWhole);
    EXPECT_EQ(region->parts, c.parts) << c.size << "/" << c.divisor;
    EXPECT_EQ(region->size, c.regionSize) << c.size << "/" << c.divisor;
  }
}

TEST_F(CacheTest, GapFillingTakesTheSmallestGapAndEvictsFreeRegions) {
  const auto first = cache.load(cacheWave("a"), 100, 1, false);
  cache.load(cacheWave("b"), 1000, 1, false);
  cache.load(cacheWave("c"), 200000, 1, false);
  cache.play(first, 3);
  cache.advancePlayStates();
  EXPECT_EQ(cacheLayout(cache), "0-128:free 128-1152:ready 1152-67840:ready");

  // Two places are open, the 128 at the start and the 63232 behind 67840, and the smaller one
  // wins. The candidate joins the list at insert, which drops the old free region it overlaps.
  const auto region = cache.getBestPosition(64, true);
  EXPECT_EQ(region->start, 0u);
  EXPECT_EQ(region->size, 64u);
  EXPECT_EQ(region->state, Cache::Free);
  cache.insert(region);
  EXPECT_EQ(cacheLayout(cache), "0-64:free 128-1152:ready 1152-67840:ready");
}

TEST_F(CacheTest, ExactGapWinsAndFullMemoryFillsGaps) {
  cache.allocate(cacheWave("a"), 128, false);
  const auto middle = cache.allocate(cacheWave("b"), 256, false);
  cache.allocate(cacheWave("c"), 128, false);
  // The last region ends exactly at 131072, so later searches must use gaps. Unlike playing out,
  // free takes the region off the list, which leaves one gap of 256 at 128: 256 and 96 fit, 288
  // does not.
  const auto tail = cache.allocate(cacheWave("d"), 131072 - 512, false);
  EXPECT_EQ(tail->start, 512u);
  cache.free(middle);
  EXPECT_EQ(cache.getBestPosition(256, false)->start, 128u);
  EXPECT_EQ(cache.getBestPosition(96, false)->start, 128u);
  EXPECT_EQ(cacheError([this] { cache.getBestPosition(288, false); }), "cache memory full");
  EXPECT_EQ(cacheLayout(cache), "0-128:ready 384-512:ready 512-131072:ready");
}

TEST_F(CacheTest, LockedRegionsStayWhereAGapSearchWouldReuseThem) {
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked);
    Cache memory(131072, 32, false);
    const auto a = memory.allocate(cacheWave("a", locked), 128, false);
    const auto b = memory.allocate(cacheWave("b"), 1024, false);
    const auto c = memory.allocate(cacheWave("c"), 131072 - 1152, false);
    // Each play frees the region played before it, so a and b end up free and c stays occupied.
    // The search then prefers the smaller a, and moves on to b when a is locked.
    memory.play(a, 3);
    memory.play(b, 3);
    memory.play(c, 3);
    EXPECT_EQ(cacheLayout(memory), "0-128:free 128-1152:free 1152-131072:last played");

    const auto placed = memory.load(cacheWave("d"), 64, 1, false);
    EXPECT_EQ(placed->start, locked ? 128u : 0u);
    EXPECT_EQ(cacheLayout(memory), locked ? "0-128:free 128-192:ready 1152-131072:last played"
                                          : "0-64:ready 128-1152:free 1152-131072:last played");
  }
}

TEST_F(CacheTest, LockedRegionsLeaveNoRoomAtTheEnd) {
  const auto a = cache.allocate(cacheWave("a", true), 128, false);
  cache.allocate(cacheWave("b"), 131072 - 128, false);
  cache.play(a, 3);
  cache.advancePlayStates();
  EXPECT_EQ(cacheError([this] { cache.allocate(cacheWave("c"), 64, false); }), "cache memory full");
  EXPECT_EQ(cacheLayout(cache), "0-128:free 128-131072:ready");
}

TEST_F(CacheTest, PlayAdvancesOnlyTheEarliestPlayingRegion) {
  const auto a = cache.allocate(cacheWave("a"), 64, false);
  const auto b = cache.allocate(cacheWave("b"), 64, false);
  const auto c = cache.allocate(cacheWave("c"), 64, false);
  // The regions are shared with the cache, so this writes into its own list. Two regions playing
  // at once show that a play moves just the first one in list order: a becomes ready, b keeps
  // playing.
  a->state = Cache::Playing;
  b->state = Cache::Playing;
  cache.play(c, 0);
  EXPECT_EQ(cacheLayout(cache), "0-64:ready 64-128:playing 128-192:playing");
  cache.play(a, 3);
  EXPECT_EQ(cacheLayout(cache), "0-64:last played 64-128:ready 128-192:playing");
  cache.play(b, 3);
  EXPECT_EQ(cacheLayout(cache), "0-64:free 64-128:last played 128-192:playing");
  EXPECT_EQ(cache.freeMemory(), 131072u - 128u);

  // Played by start and size, whatever the waveform; an unknown region only advances.
  auto other = std::make_shared<Cache::Pointer>(*c);
  other->waveform = cacheWave("x");
  cache.play(other, 3);
  EXPECT_EQ(cacheLayout(cache), "0-64:free 64-128:free 128-192:last played");
  other->start = 4096;
  cache.play(other, 0);
  EXPECT_EQ(cacheLayout(cache), "0-64:free 64-128:free 128-192:free");
}

TEST_F(CacheTest, ContainsAndMarkReadyCompareWaveformNames) {
  const auto a = cache.allocate(cacheWave("a"), 64, false);
  cache.play(a, 3);
  // The copies keep start and size, so the name decides; sameName holds a different Waveform
  // object, which rules out a comparison by pointer.
  auto sameName = std::make_shared<Cache::Pointer>(*a);
  sameName->waveform = cacheWave("a");
  auto otherName = std::make_shared<Cache::Pointer>(*a);
  otherName->waveform = cacheWave("b");
  EXPECT_TRUE(cache.contains(sameName));
  EXPECT_FALSE(cache.contains(otherName));
  EXPECT_FALSE(cache.contains(nullptr));
  cache.markReady(otherName);
  EXPECT_EQ(a->state, Cache::LastPlayed);
  cache.markReady(sameName);
  EXPECT_EQ(a->state, Cache::Ready);
}

TEST_F(CacheTest, BranchCopySeesStateChangesButNotAdditions) {
  const auto a = cache.allocate(cacheWave("a"), 64, false);
  // The copy gets its own list but shares the regions in it. A state change therefore shows on
  // both sides, while an added or freed region concerns one list.
  Cache branch(cache);
  cache.play(a, 0);
  cache.allocate(cacheWave("b"), 64, false);
  EXPECT_EQ(cacheLayout(branch), "0-64:playing");
  EXPECT_EQ(cacheLayout(cache), "0-64:playing 64-128:ready");
  branch.free(a);
  EXPECT_EQ(cacheLayout(cache), "0-64:playing 64-128:ready");
}

TEST_F(CacheTest, ExplicitPrefetchPlacesEverythingAtZero) {
  // With the third argument set, a load drops even a ready region and starts at 0 again.
  Cache resident(1048576, 64, true);
  resident.load(cacheWave("a"), 100, 1, false);
  EXPECT_EQ(cacheLayout(resident), "0-128:ready");
  resident.load(cacheWave("b"), 1000, 1, false);
  EXPECT_EQ(cacheLayout(resident), "0-1024:ready");
}

TEST_F(CacheTest, ErrorsNameTheirCause) {
  const auto a = cache.allocate(cacheWave("a"), 131072, false);
  auto moved = std::make_shared<Cache::Pointer>(*a);
  moved->start = 64;
  struct Case {
    std::function<void()> call;
    std::string text;
  };
  // The calls hit the same full cache in turn, and the layout check after the loop confirms that
  // none of the failures altered it.
  const std::vector<Case> cases = {
      {[this] { cache.free(nullptr); }, "tried to free a NULL pointer"},
      {[this, moved] { cache.free(moved); }, "tried to free a modified memory pointer"},
      {[this] { cache.load(cacheWave("b"), 64, 1, false); }, "cache memory full"},
      {[this] { cache.load(cacheWave("b"), 64, 1, true); }, "cache memory full"},
      {[this] { cache.play(nullptr, 3); }, "tried to play a NULL pointer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cacheError(c.call), c.text);
  }
  EXPECT_EQ(cacheLayout(cache), "0-131072:ready");
  EXPECT_STREQ(CacheException("").what(), "Cache Exception");
}

TEST_F(CacheTest, StatesPrintTheirNames) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {Cache::Ready, "ready"}, {Cache::LastPlayed, "last played"}, {Cache::Playing, "playing"},
      {Cache::Free, "free"},   {4, "INVALID STATE"},               {-1, "INVALID STATE"},
  };
  for (const auto& [state, name] : cases) {
    EXPECT_EQ(Cache::stateToString(state), name);
  }
}
