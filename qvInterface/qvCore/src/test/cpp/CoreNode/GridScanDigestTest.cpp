// Acquisition rows and container grids resampled from jittered, dense,
// gapped and finely gridded sources in several chunks, each reduced to a
// digest of its bits. The digests were taken from the walk that visits
// every sample in turn: a faster walk has to give the very same rows.

#include "CoreModule/DataAcquisition/DataResampler.hpp"
#include "CoreNode/ChunkMetaData.hpp"
#include "CoreNode/qvData.hpp"

#include "NodeTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vextro {
namespace {

using testing::bufferNode;

/// Samples spacing ticks apart from tick 100000 with 0 to jitter - 1 ticks
/// added, every gapEvery-th run of three left out (0: none).
struct DigestSource {
  std::string name;
  // Nominal distance in ticks. It is also handed to bufferNode as the newest chunk's spacing,
  // although jitter makes some real distances shorter.
  tickType spacing;
  // Stays below spacing in every entry of digestSources, so the timestamps strictly increase and
  // the chunks are in time order.
  tickType jitter;
  size_t gapEvery;
  // Distance of the grid ticks, chosen independently of spacing.
  tickType step;
};

// The ratio of step to spacing makes the case. 97 over 10 puts nine or ten samples into a step, 31
// over 100 puts about three grid ticks between neighbours, and 97 over 97 gives each sample its
// own step, 1 to 31 ticks after the grid tick. A new source needs a row at the same index in
// pinnedDigests.
const std::vector<DigestSource> digestSources = {
    {"sparse", 100, 31, 0, 97},    {"dense", 10, 4, 0, 97},      {"gapped", 100, 31, 500, 97},
    {"fine grid", 100, 31, 0, 31}, {"near step", 97, 31, 0, 97}, {"coarse grid", 100, 31, 0, 251},
};

// Counts the indices before gaps are cut. With gapEvery 500, 40 runs of three fall out and 19880
// samples remain.
constexpr size_t digestSamples = 20000;
constexpr tickType digestFirst = 100000;

// The jitter is a hash of the index, so it looks irregular but repeats on every run. For "sparse",
// index 0 gives 100000 and index 1 gives 100000 + 100 + 19 = 100119. The test for 0 avoids a
// modulo by zero.
tickType digestTimestamp(const DigestSource& source, uint64_t i) {
  return digestFirst + source.spacing * i +
         (source.jitter == 0 ? 0 : ((i * 2654435761u) >> 7) % source.jitter);
}

// Values from integer arithmetic and one division, the same on every machine.
double digestValue(uint64_t i, uint64_t salt) {
  // The remainder is 0 to 20000, so values run from -10.0 to 10.0 in steps of 0.001. The salt
  // shifts the sequence: index 0 gives -10.0 with salt 0 and -9.499 with salt 1.
  return static_cast<double>((i * 2654435761u + salt * 40503u) % 20001) / 1000.0 - 10.0;
}

// Returns the original indices, not a renumbered range, so a left out run stays a hole in time
// instead of being closed up.
std::vector<uint64_t> digestIndices(const DigestSource& source) {
  std::vector<uint64_t> kept;
  for (uint64_t i = 0; i < digestSamples; ++i) {
    // With gapEvery 500 this drops 0, 1, 2, 500, 501, 502 and so on, so a gapped source also
    // starts late, at index 3. The test for 0 has to come first because of the modulo.
    if (source.gapEvery == 0 || i % source.gapEvery >= 3) {
      kept.push_back(i);
    }
  }
  return kept;
}

// Chunks of 1000 samples, one sample, 2500 samples and the rest.
template <class T> std::vector<std::vector<T>> digestChunks(const std::vector<T>& samples) {
  std::vector<std::vector<T>> chunks;
  size_t begin = 0;
  // The last size is deliberately too large and is cut by std::min. 20000 samples give chunks of
  // 1000, 1, 2500 and 16499, so the walk has to cross chunk borders, one of them right after a
  // single sample.
  for (const size_t size : {size_t{1000}, size_t{1}, size_t{2500}, samples.size()}) {
    const size_t end = std::min(samples.size(), begin + size);
    chunks.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(begin),
                        samples.begin() + static_cast<std::ptrdiff_t>(end));
    begin = end;
  }
  return chunks;
}

std::shared_ptr<qvData<CoreDouble>> doubleSource(const DigestSource& source) {
  std::vector<CoreDouble> samples;
  for (const uint64_t i : digestIndices(source)) {
    samples.push_back(CoreDouble{digestTimestamp(source, i), digestValue(i, 0)});
  }
  return bufferNode(digestChunks(samples), source.spacing);
}

std::shared_ptr<qvData<qvDemodSample>> demodSource(const DigestSource& source) {
  std::vector<qvDemodSample> samples;
  for (const uint64_t i : digestIndices(source)) {
    // Each measured field gets its own salt, so swapping two fields in the resampler changes the
    // digest. All nine fields hashed by addCell are set here.
    qvDemodSample s;
    s.timestamp = digestTimestamp(source, i);
    s.x = digestValue(i, 1);
    s.y = digestValue(i, 2);
    s.frequency = digestValue(i, 3);
    s.phase = digestValue(i, 4);
    s.dio = static_cast<uint32_t>(i * 7);
    s.trigger = static_cast<uint32_t>(i % 5);
    s.auxin0 = digestValue(i, 5);
    s.auxin1 = digestValue(i, 6);
    samples.push_back(s);
  }
  return bufferNode(digestChunks(samples), source.spacing);
}

// FNV-1a over the bytes of each value added.
class Digest {
public:
  // Hashes the object's raw bytes, so 0.0 and -0.0 count as different. V must be trivially
  // copyable and should have no padding, whose bytes are not defined; that is why samples are
  // added field by field.
  template <class V> void add(const V& value) {
    unsigned char bytes[sizeof(V)];
    std::memcpy(bytes, &value, sizeof(V));
    for (const unsigned char b : bytes) {
      // The exclusive or comes before the multiplication, and the product wraps at 64 bits. The
      // result therefore depends on the order of the bytes, and values must always be added in the
      // same order.
      m_hash = (m_hash ^ b) * 0x00000100000001b3;
    }
  }
  uint64_t value() const { return m_hash; }

private:
  uint64_t m_hash = 0xcbf29ce484222325;
};

// The grid starts before the first sample and ends after the last one.
struct DigestGrid {
  tickType origin;
  uint64_t cols;
};

// With step 97 the origin is 99805, so grid ticks 99805, 99902 and 99999 lie before the first
// possible sample at 100000. The division rounds down, which still leaves the last grid tick more
// than one step after the last sample. Both ends without data are thus part of the digest.
DigestGrid digestGrid(const DigestSource& source) {
  const tickType end = digestTimestamp(source, digestSamples - 1) + 3 * source.step;
  const tickType origin = digestFirst - 2 * source.step - 1;
  return {origin, (end - origin) / source.step};
}

// A row that held an earlier trigger's data must come out as a new one.
template <class T>
uint64_t rowDigest(qvData<T>& node, const DigestSource& source, const std::vector<uint64_t>& indices,
                   int32_t mode, bool reused) {
  const DigestGrid grid = digestGrid(source);
  NodeTrigMetaData row(indices.size(), grid.cols);
  // The filler must not look like a result: 12345 lies far before any grid origin used here. A
  // cell that the resampler fails to overwrite or reset then changes the digest.
  if (reused) {
    std::fill(row.timestamps.begin(), row.timestamps.end(), tickType{12345});
    for (auto& values : row.values) {
      std::fill(values.begin(), values.end(), -1.5);
    }
  }
  // Hashed below in any case, so it needs a defined start value.
  double frequency = 0.0;
  DataResampler resampler(row, indices, grid.origin, source.step, grid.cols, mode, frequency, false);
  node.accept(resampler);
  Digest digest;
  // Count, flag and frequency go in ahead of the cells. Changing this order, or the type of a
  // hashed value, invalidates the pinned numbers even if the row is the same.
  digest.add(row.sampleCount);
  digest.add(row.onGrid);
  digest.add(frequency);
  for (const tickType t : row.timestamps) {
    digest.add(t);
  }
  for (const auto& values : row.values) {
    for (const double v : values) {
      digest.add(v);
    }
  }
  return digest.value();
}

void addCell(Digest& digest, const CoreDouble& s) {
  digest.add(s.timestamp);
  digest.add(s.value);
}

void addCell(Digest& digest, const qvDemodSample& s) {
  for (const double v : {s.x, s.y, s.frequency, s.phase, s.auxin0, s.auxin1}) {
    digest.add(v);
  }
  digest.add(s.timestamp);
  digest.add(s.dio);
  digest.add(s.trigger);
}

// Resamples the whole source into one chunk of a fresh node, on the same grid as the rows, then
// hashes its cells followed by the counts in meta.
template <class T> uint64_t gridDigest(const qvData<T>& source, const DigestSource& s, uint32_t mode) {
  const DigestGrid grid = digestGrid(s);
  qvData<T> node(true);
  ChunkMetaData meta;
  node.createDataChunkResampled(&source, meta, grid.origin, s.step, 0, grid.cols, mode, 0, true, 0, 1, 0);
  Digest digest;
  for (const T& cell : node.lastDataChunk()->samples) {
    addCell(digest, cell);
  }
  for (const auto count : meta.counts) {
    digest.add(count);
  }
  return digest.value();
}

// The first four come from rowDigest and the last three from gridDigest. The rows below are filled
// by position, so members cannot be reordered on their own.
struct PinnedDigests {
  uint64_t doubleLinear, doubleNearest, demodLinear, demodNearest;
  uint64_t gridDoubleLinear, gridDoubleNearest, gridDemodLinear;
};

// Per source, in the order of digestSources.
const std::vector<PinnedDigests> pinnedDigests = {
    {0x66ee47071b8fb923, 0x0cd705c970a9ef14, 0x4a359f6b9a54d474, 0x425c92584aaf6549, 0x9429616df404b3ff,
     0x42f16f75d9ec9390, 0x368b338d60e4f7b1},
    {0xb2af500d3f5aa5be, 0xe25fe23e77088b8c, 0x96ca27d1d535212e, 0x9dd44dcd5eb7ee05, 0xca995a782058ed30,
     0x6ba530ee1e90e316, 0x5c598a80c0581a8d},
    {0xf4a6fcd42ce2d2f0, 0x697cfbd1fba6edfa, 0xa35308470e5f269d, 0x530c747942d0981d, 0x1fbd5ea91ffb05a2,
     0x93a741be98b60ec7, 0x2b8e13fe8197b8d2},
    {0x9e2b998dc0441a56, 0x9c93d04911140df7, 0x4333aef10f878bda, 0xbb57ff2005a90744, 0x15bde3ab2ef27d57,
     0x3d52dff787a4fb4b, 0x2a493d939b434c5b},
    {0x4955d80067a7c27e, 0xcb8931adf0b908e8, 0xae8126be8d600d61, 0xabd308f1db8ecef7, 0xbf12427c94249675,
     0x3401a44254ee8c84, 0xdff905684472a0e4},
    {0x1ac01464dc655577, 0x14bd649895519e85, 0x31ce6b6ecfec3299, 0x66df60cba597b028, 0x90666b38a84aacbd,
     0x0dde441024f24018, 0xd55135285a7d61a7},
};

TEST(GridScanDigest, RowsAndGridsKeepTheirBits) {
  // Has to stop the test, as the loop indexes pinnedDigests with positions of digestSources.
  ASSERT_EQ(pinnedDigests.size(), digestSources.size());
  const std::vector<uint64_t> demodSignals{0, 1, 2, 6, 8};
  for (size_t k = 0; k < digestSources.size(); ++k) {
    const DigestSource& source = digestSources[k];
    SCOPED_TRACE(source.name);
    const PinnedDigests& pinned = pinnedDigests[k];
    const auto doubles = doubleSource(source);
    const auto demods = demodSource(source);
    // Both passes are compared with the same numbers, which is what shows that old row contents
    // leave no trace.
    for (const bool reused : {false, true}) {
      SCOPED_TRACE(reused ? "reused row" : "new row");
      // Mode 2 belongs to the linear digests and mode 1 to the nearest ones, here and in the grid
      // checks.
      EXPECT_EQ(rowDigest(*doubles, source, {0}, 2, reused), pinned.doubleLinear);
      EXPECT_EQ(rowDigest(*doubles, source, {0}, 1, reused), pinned.doubleNearest);
      EXPECT_EQ(rowDigest(*demods, source, demodSignals, 2, reused), pinned.demodLinear);
      EXPECT_EQ(rowDigest(*demods, source, demodSignals, 1, reused), pinned.demodNearest);
    }
    EXPECT_EQ(gridDigest(*doubles, source, 2), pinned.gridDoubleLinear);
    EXPECT_EQ(gridDigest(*doubles, source, 1), pinned.gridDoubleNearest);
    EXPECT_EQ(gridDigest(*demods, source, 2), pinned.gridDemodLinear);
  }
}

} // namespace
} // namespace vextro
