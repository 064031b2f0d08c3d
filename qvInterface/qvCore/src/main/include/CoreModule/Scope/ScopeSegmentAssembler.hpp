#pragma once
// Joins the blocks of one scope node path into complete segments: a block
// numbered 0 starts a segment in the chunk its processor gives, the
// following blocks of the same sequence are appended, and the block with
// the block marker ends it. Samples land channel-major and never
// interleaved. Faults cost the segment and are logged; nothing throws here
// (the processor may). The output grows with the samples received, not
// with what a header announces.

#include "CoreModule/Scope/ScopeProcessor.hpp"

#include <cstdint>
#include <memory>

namespace vextro {

class ScopeSegmentAssembler {
public:
  explicit ScopeSegmentAssembler(std::unique_ptr<ScopeProcessorBase> processor)
      : m_processor(std::move(processor)) {}

  /// True when the block ended a segment that was being assembled, whether
  /// the segment was complete or not.
  bool addBlock(const qvScopeWave& block);

  const ScopeProcessorBase& processor() const { return *m_processor; }

private:
  /// Whether the block's stream settings differ from the reference block.
  bool settingsChanged(const qvScopeWave& block) const;
  /// Widens the output for the block's samples; false when the segment
  /// announces far more samples than its blocks carry.
  bool makeRoom(const qvScopeWave& block, qvScopeWave& output);
  /// Copies the block's samples after those copied so far.
  void copySamples(const qvScopeWave& block, qvScopeWave& output);

  std::unique_ptr<ScopeProcessorBase> m_processor;
  ScopeChunkPtr m_target;
  int64_t m_lastBlock = -1;
  uint64_t m_copied = 0;
  /// Samples the blocks carried, all channels.
  uint64_t m_carried = 0;
  /// Samples per channel the output holds so far.
  uint64_t m_stride = 0;
  std::shared_ptr<qvScopeWave> m_reference;
};

} // namespace vextro
