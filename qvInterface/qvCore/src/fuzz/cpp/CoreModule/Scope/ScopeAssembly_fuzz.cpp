// Scope blocks as a rogue data server could make them, through the scope
// module's segment assembler into one of its processors: averaging and FFT
// records have the shape their first segment announces, resident memory
// follows the bytes the blocks carry, not what their headers announce, and
// only the library's exceptions escape.
//
// Input: one byte each of mode, averager weight, options (last replace,
// PCHIP resampling, FFT power, density, window), then blocks: a header
// piece (FuzzPieces) and a sample piece each. Channels and dt stay in the
// range the frame tracker gives: up to two channels, dt a power of two of
// clock ticks.

#include "FuzzTarget.hpp"
#include "ResidentBytes.hpp"

#include "CoreModule/Scope/ScopeSegmentAssembler.hpp"
#include "ScopeTestBlocks.hpp"
#include "QVException.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>

using namespace vextro;

namespace {

/// Reads little-endian numbers from a header piece, zero past its end.
class HeaderBytes {
public:
  explicit HeaderBytes(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
  template <class T> T next() {
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
      const uint8_t b = m_at < m_bytes.size() ? m_bytes[m_at] : 0;
      ++m_at;
      value = static_cast<T>(value | static_cast<T>(T{b} << (8 * i)));
    }
    return value;
  }

private:
  const std::vector<uint8_t>& m_bytes;
  size_t m_at = 0;
};

template <class S> void fill(ScopeBuffer<S>& buffer, const std::vector<uint8_t>& bytes) {
  buffer.resize(bytes.size() / sizeof(S));
  if (!buffer.empty()) {
    std::memcpy(buffer.data(), bytes.data(), buffer.size() * sizeof(S));
  }
}

qvScopeWave block(const std::vector<uint8_t>& header, const std::vector<uint8_t>& samples,
                  ScopeBuffer<int16_t>& viewed) {
  HeaderBytes in(header);
  qvScopeWave w;
  w.timebase = 1.0 / 60e6;
  const uint8_t layout = in.next<uint8_t>();
  w.enabledchannels = layout % 3;
  for (uint32_t k = 0; k < w.enabledchannels; ++k) {
    w.channelenable[k] = 1;
    w.channelscaling[k] = (layout & 8) ? 1.0f : std::numeric_limits<float>::quiet_NaN();
    w.channeloffset[k] = 0.0;
  }
  w.dt = static_cast<double>(uint64_t{1} << (in.next<uint8_t>() % 16)) / 60e6;
  w.sampleformat = in.next<uint8_t>() % 8;
  w.flags = in.next<uint8_t>() & 3;
  w.blocknumber = in.next<uint8_t>() % 4;
  w.blockmarker = in.next<uint8_t>() & 1;
  w.sequencenumber = in.next<uint8_t>() % 3;
  w.segmentnumber = in.next<uint16_t>();
  w.totalsegments = in.next<uint32_t>();
  w.totalsamples = in.next<uint64_t>();
  w.samplecount = in.next<uint32_t>();
  w.firstsampletimestamp = in.next<uint64_t>();
  w.triggertimestamp = w.firstsampletimestamp + in.next<uint16_t>();
  w.timestamp = w.firstsampletimestamp + in.next<uint32_t>();
  // Decoded blocks view the event payload; blocks made in memory own theirs.
  if ((layout & 16) && (w.sampleformat & 3) == 0) {
    fill(viewed, samples);
    w.view16 = viewed.data();
    w.viewLength = viewed.size();
  } else if ((w.sampleformat & 3) == 0) {
    fill(w.wave16, samples);
  } else if ((w.sampleformat & 3) == 1) {
    fill(w.wave32, samples);
  } else {
    fill(w.waveFloat, samples);
  }
  return w;
}

/// Resident memory a block may cost besides its samples: the pages its
/// values touch in a record and an averager on each of four channels.
constexpr size_t blockResidentBytes = 64 * 1024;
constexpr size_t baseResidentBytes = size_t{64} << 20;

/// An averaging or FFT record holds totalsegments x values per segment on
/// every channel.
void checkRecordShapes(const testing::ScopeProcessorBench& bench) {
  for (const auto& chunk : bench.node->chunks()) {
    for (const qvScopeWave& w : chunk->samples) {
      if (w.totalsamples != uint64_t{chunk->header->gridrows} * chunk->header->gridcols ||
          w.waveFloat.size() != w.enabledchannels * w.totalsamples || (w.flags & 8) == 0) {
        std::abort();
      }
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing::FuzzPieces pieces(data, size);
  testing::ScopeProcessorBench bench;
  const int32_t modes[] = {0, 1, 3};
  bench.values.mode = modes[pieces.byte() % 3];
  bench.values.averagerWeight = pieces.byte() % 4;
  const uint8_t options = pieces.byte();
  bench.values.historyLength = 2;
  bench.values.lastReplace = (options & 1) != 0;
  bench.values.resamplingMode = (options >> 1) & 1;
  bench.values.fftPower = (options & 4) != 0;
  bench.values.fftSpectralDensity = (options & 8) != 0;
  bench.values.fftWindow = (options >> 4) % 4;
  ScopeSegmentAssembler assembler(bench.processor());
  ScopeBuffer<int16_t> viewed;
  const size_t resident = testing::residentBytes();
  size_t allowed = baseResidentBytes;
  try {
    while (!pieces.empty()) {
      const std::vector<uint8_t> header = pieces.piece();
      const std::vector<uint8_t> samples = pieces.piece();
      // Samples may become floats, in a record and in an averager.
      allowed += blockResidentBytes + 4 * samples.size();
      assembler.addBlock(block(header, samples, viewed));
      if (bench.values.mode != 0) {
        checkRecordShapes(bench);
      }
      if (testing::residentBytes() > resident + allowed) {
        std::abort();
      }
    }
  } catch (const QVException&) {
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  // Header: layout, rate, format, flags, block, marker, sequence, segment
  // (2), segments (4), total samples (8), sample count (4), first sample
  // (8), trigger offset (2), last sample offset (4).
  const auto header = [](uint8_t layout, uint8_t format, uint8_t blockNumber, bool last, uint16_t segment,
                         uint32_t segments, uint64_t total, uint32_t count) {
    std::vector<uint8_t> h = {layout, 0, format, 0, blockNumber, static_cast<uint8_t>(last), 1};
    const auto put = [&h](uint64_t v, size_t n) {
      for (size_t i = 0; i < n; ++i) {
        h.push_back(static_cast<uint8_t>(v >> (8 * i)));
      }
    };
    put(segment, 2);
    put(segments, 4);
    put(total, 8);
    put(count, 4);
    put(8000, 8);
    put(3, 2);
    put(8 * count, 4);
    return h;
  };
  const auto samples = [](size_t n, size_t width) { return std::vector<uint8_t>(n * width, 7); };
  for (uint8_t mode = 0; mode < 3; ++mode) {
    std::vector<uint8_t> input = {mode, 2, 0x18};
    // Two channels in two blocks of 16-bit samples, then an interleaved float segment of two.
    testing::FuzzPieces::addPiece(input, header(2, 0, 0, false, 0, 2, 64, 32));
    testing::FuzzPieces::addPiece(input, samples(64, 2));
    testing::FuzzPieces::addPiece(input, header(2, 0, 1, true, 0, 2, 64, 32));
    testing::FuzzPieces::addPiece(input, samples(64, 2));
    testing::FuzzPieces::addPiece(input, header(2 | 8, 6, 0, true, 1, 2, 64, 64));
    testing::FuzzPieces::addPiece(input, samples(128, 4));
    seeds.add(input);
  }
}
