#pragma once
// Scope blocks made in memory for the scope module's tests, and a result
// node with the processors' surroundings.

#include "CoreModule/ChunkNameGenerator.hpp"
#include "CoreModule/Scope/ScopeModuleValues.hpp"
#include "CoreModule/Scope/ScopeProcessor.hpp"
#include "CoreNode/qvScopeWave.hpp"
#include "TimeTracker.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace vextro {
namespace testing {

/// A 16-bit block of `channels` channels (channel-major unless
/// `interleaved`) holding `samples`; 8 ticks per sample.
inline qvScopeWave scopeBlock(uint32_t blocknumber, bool last, uint64_t totalsamples,
                              std::vector<int16_t> samples, uint32_t channels = 1, bool interleaved = false) {
  qvScopeWave w;
  w.timebase = 1.0 / 64.0;
  w.dt = 8.0 / 64.0;
  w.enabledchannels = channels;
  for (uint32_t k = 0; k < channels; ++k) {
    w.channelenable[k] = 1;
    w.channeloffset[k] = 0.0;
  }
  w.sequencenumber = 7;
  w.blocknumber = blocknumber;
  w.blockmarker = last ? 1 : 0;
  w.totalsamples = totalsamples;
  w.totalsegments = 1;
  w.sampleformat = interleaved ? 4 : 0;
  w.samplecount = static_cast<uint32_t>(samples.size() / channels);
  w.wave16.assign(samples.begin(), samples.end());
  w.firstsampletimestamp = 8000;
  w.triggertimestamp = 8000;
  w.timestamp = 8000 + 8 * uint64_t{w.samplecount};
  return w;
}

/// One float segment of one block: `values` on channel 0, scaling 1.
inline qvScopeWave floatSegment(const std::vector<float>& values, uint32_t segment = 0,
                                uint32_t segments = 1) {
  qvScopeWave w = scopeBlock(0, true, values.size(), {});
  w.sampleformat = 2;
  w.samplecount = static_cast<uint32_t>(values.size());
  w.waveFloat.assign(values.begin(), values.end());
  w.channelscaling[0] = 1.0f;
  w.channeloffset[0] = 0.0;
  w.segmentnumber = segment;
  w.totalsegments = segments;
  return w;
}

/// What the processors of one path work with.
struct ScopeProcessorBench {
  ScopeModuleValues values;
  std::shared_ptr<ScopeNode> node = std::make_shared<ScopeNode>(true);
  boost::shared_ptr<TimeTracker> tracker = TimeTracker::create();
  ChunkNameGenerator names;

  std::unique_ptr<ScopeProcessorBase> processor() {
    return createScopeProcessor(values, node, tracker, names);
  }
  const qvScopeWave& lastRecord() const { return node->chunks().back()->samples.back(); }
};

} // namespace testing
} // namespace vextro
