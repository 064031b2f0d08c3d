/*
 * Joins the blocks of a scope segment into one record and passes it to a processor. Block 0 opens
 * a record through the processor and resets the counters; each following block must match it in
 * settings, sequence number and order before its samples are copied in. The block carrying the end
 * marker closes the segment, which is delivered only if the sample count adds up. A segment given
 * up midway clears the target, and later blocks are then ignored until the next block 0. Memory
 * grows with the samples received, not with the size announced.
 */
#include "CoreModule/Scope/ScopeSegmentAssembler.hpp"

#include "Logger.hpp"

#include <algorithm>
#include <iterator>

namespace vextro {

namespace scope_assembly {

// Same value, different fields: this one is set in a wave's flags, interleavedBit is tested in its
// sampleformat.
constexpr uint8_t assemblyFailedFlag = 4;
constexpr uint8_t interleavedBit = 4;
/// Samples a segment may announce beyond twice those its blocks carry.
constexpr uint64_t announcedSlack = 65536;

// Does not own the samples, so it must not outlive the block or the event payload behind it.
template <class S> struct BlockSamples {
  const S* data = nullptr;
  size_t size = 0;
};

// A decoded block views the event payload; a block made in memory owns its
// samples.
template <class S>
BlockSamples<S> blockSamples(const S* view, size_t viewLength, const ScopeBuffer<S>& owned) {
  if (view != nullptr) {
    return BlockSamples<S>{view, viewLength};
  }
  return BlockSamples<S>{owned.data(), owned.size()};
}

// Writes channel k from out[copied + k * stride] on, so the output holds the channels one after
// another whatever the input layout. Returns false if any channel received fewer than samplecount
// samples; what was there is still copied.
template <class S>
bool copyChannels(const BlockSamples<S>& in, ScopeBuffer<S>& out, const qvScopeWave& block, uint64_t copied,
                  uint64_t stride) {
  const uint64_t channels = block.enabledchannels;
  const uint64_t count = block.samplecount;
  const bool interleaved = (block.sampleformat & interleavedBit) != 0;
  bool complete = true;
  for (uint64_t k = 0; k < channels; ++k) {
    const uint64_t first = copied + k * stride;
    uint64_t n = count;
    // Bounded by the output and by what the block really carries.
    n = first < out.size() ? std::min<uint64_t>(n, out.size() - first) : 0;
    if (interleaved) {
      // Counts the samples of channel k in the interleaved data, rounding up: 10 values on 4
      // channels give channel 1 three (indices 1, 5, 9) and channel 2 two (2, 6). The test on k
      // keeps the unsigned subtraction from wrapping.
      const uint64_t available = in.size > k ? (in.size - k + channels - 1) / channels : 0;
      n = std::min(n, available);
      for (uint64_t j = 0; j < n; ++j) {
        out[first + j] = in.data[k + j * channels];
      }
    } else {
      // Here the block holds count samples of channel 0, then those of channel 1, and so on.
      const uint64_t start = k * count;
      n = std::min<uint64_t>(n, in.size > start ? in.size - start : 0);
      if (n != 0) {
        std::copy_n(in.data + start, n, out.data() + first);
      }
    }
    complete = complete && n == count;
  }
  return complete;
}

} // namespace scope_assembly

// Compares with the block that opened the most recent segment, so m_reference must be set. The
// whole sampleformat counts, including the interleaved bit.
bool ScopeSegmentAssembler::settingsChanged(const qvScopeWave& block) const {
  const qvScopeWave& r = *m_reference;
  return block.dt != r.dt || block.sampleformat != r.sampleformat || block.totalsamples != r.totalsamples ||
         block.totalsegments != r.totalsegments ||
         !std::equal(std::begin(block.channelenable), std::end(block.channelenable),
                     std::begin(r.channelenable));
}

// Returns true only when the end marker closes a segment, whether it was delivered or ignored; a
// segment dropped earlier returns false. The output is always the last wave of the chunk that
// beginSegment returned.
bool ScopeSegmentAssembler::addBlock(const qvScopeWave& block) {
  // New settings reset the processor even when a new segment starts properly, since its earlier
  // records no longer fit. In the middle of a segment they also end that segment.
  if (m_reference && settingsChanged(block)) {
    m_processor->reset();
    if (block.blocknumber != 0 && m_target) {
      // A continuation block that does not belong to its segment's stream.
      QV_LOG(warning)
          << "Detected non-matching sequence in continuation scope block. Lost data? Skip until next "
             "segment.";
      m_target.reset();
      return false;
    }
  }
  if (block.blocknumber == 0) {
    // The header alone sizes the segment: a claim beyond any shot costs the
    // segment, not the memory.
    if (block.enabledchannels > maxScopeChannels || block.totalsamples > maxScopeSamplesPerChannel) {
      QV_LOG(warning) << "Scope segment of " << block.totalsamples << " samples on " << block.enabledchannels
                      << " channels exceeds the maximum of " << maxScopeSamplesPerChannel << " samples on "
                      << maxScopeChannels << " channels. Lost data? Skip until next segment.";
      m_target.reset();
      return false;
    }
    m_target = m_processor->beginSegment(block);
    m_reference = std::make_shared<qvScopeWave>();
    m_reference->copyMetadata(block);
    qvScopeWave& output = m_target->samples.back();
    // Clears the interleaved bit, because copyChannels stores each channel contiguously.
    output.sampleformat &= 3u;
    // From here on it counts the samples accepted, which the end marker compares with
    // totalsamples.
    output.samplecount = 0;
    // The buffer grows with the samples that arrive; the channels lie
    // totalsamples apart once the segment is complete.
    switch (block.sampleformat & 3u) {
    case 0:
      output.wave16.clear();
      break;
    case 1:
      output.wave32.clear();
      break;
    case 2:
      output.waveFloat.clear();
      break;
    default:
      QV_LOG(error) << "Unknown scope sample format " << unsigned{block.sampleformat};
      m_target.reset();
      return false;
    }
    // -1 makes block 1 the expected successor only after block 0 has been recorded below. A stride
    // of 0 forces makeRoom to allocate for the first samples.
    m_lastBlock = -1;
    m_copied = 0;
    m_carried = 0;
    m_stride = 0;
  }
  // Reached by continuation blocks after a segment was dropped, or when the stream is joined
  // midway.
  if (!m_target) {
    return false;
  }
  qvScopeWave& output = m_target->samples.back();
  if (block.blocknumber != 0 && output.sequencenumber != block.sequencenumber) {
    QV_LOG(warning)
        << "Detected non-matching sequence in continuation scope block. Lost data? Skip until next "
           "segment.";
    m_target.reset();
    return false;
  }
  // After blocks 0 and 1, block 3 meets an expected 2: the segment is flagged and block 3 is not
  // copied. Since m_lastBlock follows regardless, block 4 is accepted again, but the count then
  // falls short at the end marker.
  const int64_t expected = block.blocknumber == 0 ? 0 : m_lastBlock + 1;
  m_lastBlock = block.blocknumber;
  if (block.blocknumber == expected) {
    // The overflow check and makeRoom both come before any copying, so samples are written only
    // into a buffer already long enough.
    if (m_copied + block.samplecount > block.totalsamples) {
      QV_LOG(error)
          << "Actual number of samples in scope blocks exceeds 'totalSamples'. Invalidating scope shot.";
      output.flags |= scope_assembly::assemblyFailedFlag;
    } else if (!makeRoom(block, output)) {
      QV_LOG(warning) << "Scope blocks announce more samples than they carry. Lost data? Skip until next "
                         "segment.";
      m_target.reset();
      return false;
    } else {
      output.flags |= block.flags;
      output.timestamp = block.timestamp;
      output.samplecount += block.samplecount;
      copySamples(block, output);
      m_copied += block.samplecount;
    }
  } else {
    output.flags |= scope_assembly::assemblyFailedFlag;
  }
  if (block.blockmarker != 0) {
    // Dropped first: a processor that throws leaves no segment behind.
    const ScopeChunkPtr segment = std::move(m_target);
    m_target.reset();
    // output remains valid because segment holds the chunk. Three blocks of 100 samples for a
    // totalsamples of 400 end here as an ignored segment.
    if (output.samplecount == output.totalsamples) {
      m_processor->segmentComplete(segment);
    } else {
      QV_LOG(warning) << "Inconsistent segment assembly detected, ignoring segment.";
    }
    return true;
  }
  m_processor->segmentUpdate(m_target);
  return false;
}

// Ensures that each channel has room for the samples up to and including this block. Returns
// false, before allocating, if the announced counts outrun the samples really carried.
bool ScopeSegmentAssembler::makeRoom(const qvScopeWave& block, qvScopeWave& output) {
  using namespace scope_assembly;
  const uint64_t channels = block.enabledchannels;
  const uint64_t needed = m_copied + block.samplecount;
  const uint32_t type = block.sampleformat & 3u;
  m_carried += type == 0 ? blockSamples(block.view16, block.viewLength, block.wave16).size
               : type == 1 ? blockSamples(block.view32, block.viewLength, block.wave32).size
                           : blockSamples(block.viewFloat, block.viewLength, block.waveFloat).size;
  // Both sides count samples over all channels. Four channels announcing 100000 each need 400000;
  // if the blocks carried 100000 in total, the limit is 265536 and the segment is refused.
  if (channels * needed > 2 * m_carried + announcedSlack) {
    return false;
  }
  if (needed <= m_stride) {
    return true;
  }
  // Doubling keeps the moves in proportion to the samples.
  const uint64_t stride = std::min<uint64_t>(block.totalsamples, std::max(needed, 2 * m_stride));
  // The longer buffer finds its room as a new record does.
  m_processor->mapBesideNewestRecord([&] {
    // The channels already copied move from the old spacing to the new one, so the old m_stride is
    // needed until this is done.
    switch (type) {
    case 0:
      restrideChannels(output.wave16, channels, m_stride, stride);
      break;
    case 1:
      restrideChannels(output.wave32, channels, m_stride, stride);
      break;
    default:
      restrideChannels(output.waveFloat, channels, m_stride, stride);
      break;
    }
  });
  // For blocks of 300 samples and a totalsamples of 1000, the stride goes 300, 600, 1000. It never
  // exceeds totalsamples, and a complete segment needs exactly that many, so its final stride
  // equals totalsamples.
  m_stride = stride;
  return true;
}

// Must run after makeRoom, which sets m_stride, and before addBlock advances m_copied: with 300
// samples copied and a stride of 600, channel 1 continues at 900.
void ScopeSegmentAssembler::copySamples(const qvScopeWave& block, qvScopeWave& output) {
  using namespace scope_assembly;
  bool complete = true;
  switch (block.sampleformat) {
  case 0:
  case 4:
    complete = copyChannels(blockSamples(block.view16, block.viewLength, block.wave16), output.wave16, block,
                            m_copied, m_stride);
    break;
  case 1:
  case 5:
    complete = copyChannels(blockSamples(block.view32, block.viewLength, block.wave32), output.wave32, block,
                            m_copied, m_stride);
    break;
  case 2:
  case 6:
    complete = copyChannels(blockSamples(block.viewFloat, block.viewLength, block.waveFloat),
                            output.waveFloat, block, m_copied, m_stride);
    break;
  // addBlock looks at the lower two bits only, so a format such as 8 passes there and is caught
  // here.
  default:
    for (uint32_t k = 0; k < block.enabledchannels; ++k) {
      QV_LOG(error) << "Not supported scope sample format, scope block ignored.";
    }
    complete = false;
    break;
  }
  // samplecount has already been raised for this block, so a block with too few samples leaves a
  // flagged segment, not one that fails the count at the end.
  if (!complete) {
    output.flags |= assemblyFailedFlag;
  }
}

} // namespace vextro
