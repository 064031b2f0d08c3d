// Pass-through: every segment becomes a record of its own, assembled
// straight into the result node in the device's sample type.

#include "CoreModule/Scope/ScopeProcessor.hpp"

#include "CoreModule/ModuleSupport.hpp"

namespace vextro {

ScopeChunkPtr ScopeProcessorPassThrough::beginSegment(const qvScopeWave& block) {
  const tickType first = block.firstsampletimestamp;
  ScopeChunkPtr chunk = appendRecordChunk(createChunkHeader(first, m_names.generate(first)));
  chunk->samples.emplace_back();
  chunk->samples.back().copyMetadata(block);
  m_progress = 0.0;
  return chunk;
}

void ScopeProcessorPassThrough::segmentUpdate(const ScopeChunkPtr& chunk) {
  qvScopeWave& wave = chunk->samples.back();
  applyDefaultScaling(wave, m_values.externalScaling);
  newestRecordResized(*chunk);
  if (m_updateTimeout.expired()) {
    markResultUpdate(wave.timestamp);
  }
  m_progress = m_recordCount > 0 || wave.totalsamples == 0
                   ? 1.0
                   : static_cast<double>(wave.samplecount) / static_cast<double>(wave.totalsamples);
}

void ScopeProcessorPassThrough::segmentComplete(const ScopeChunkPtr& chunk) {
  newestRecordResized(*chunk);
  chunk->header->flags |= ChunkHeader::flagFinished;
  // Every complete record counts as new results for changedSince, single-block
  // segments included.
  markResultUpdate(chunk->samples.back().timestamp);
  m_progress = 1.0;
  ++m_recordCount;
}

} // namespace vextro
