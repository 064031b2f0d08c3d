/*
 * Gathers the frames of a scope shot from queued records and turns them into event blocks, with
 * zeros where samples are missing. addRecord runs a state machine over the headers and answers
 * whether to drop the record, keep it or deliver a block; it unpacks no samples. Delivery goes
 * through buildEvent, which walks the queue from m_start to m_end, decodes the held records and
 * writes the event. The two halves share m_filled, the samples already in the open block,
 * m_delivered, the samples per channel already handed out, and m_lastFrame, the last frame
 * accounted for.
 */
#include "ScopeFramesTracker.hpp"

#include "Logger.hpp"
#include "ScopeEventRecord.hpp"
#include "ScopeFrameRecord.hpp"
#include "ScopeSampleUnpack.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vextro {

namespace {

constexpr int64_t frameNumberModulus = int64_t(1) << 24;

// Samples per channel from the trigger to the last sample: the tick span
// divided by 2^rate, rounded to nearest.
unsigned __int128 samplesAfterTrigger(uint64_t span, unsigned rate) {
  // Needs its own path because the shift by rate - 1 below would be negative.
  if (rate == 0) {
    return span;
  }
  // Shifting a 128-bit value by 128 or more is undefined, and a 64-bit span rounds to 0 at such
  // rates anyway.
  if (rate >= 128) {
    return 0;
  }
  // Adding half the divisor rounds to nearest: span 10 at rate 2 gives (10 + 2) >> 2 = 3. The sum
  // is 128 bits wide because it can exceed 64.
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (rate - 1);
  return (static_cast<unsigned __int128>(span) + half) >> rate;
}

// Caps the upper end only; the caller passes a difference it already knows to be positive.
uint64_t clampToU64(__int128 v) {
  return v > static_cast<__int128>(std::numeric_limits<uint64_t>::max())
             ? std::numeric_limits<uint64_t>::max()
             : static_cast<uint64_t>(v);
}

} // namespace

// Returns nullopt when the message should be held back, and otherwise a suffix to append, which is
// empty if nothing was held back. After five suppressed calls, the first one past the window gets
// " (+5 similar)" and opens a new window.
std::optional<std::string> ScopeLogThrottle::admit(TimeTracker::clock::time_point now) {
  if (m_windowStart && now - *m_windowStart < m_window) {
    ++m_suppressed;
    return std::nullopt;
  }
  std::string suffix;
  if (m_suppressed != 0) {
    suffix = " (+" + std::to_string(m_suppressed) + " similar)";
  }
  m_windowStart = now;
  m_suppressed = 0;
  return suffix;
}

ScopeFramesTracker::ScopeFramesTracker(SessionRawQueue_t& queue, boost::shared_ptr<TimeTracker> clock,
                                       std::string path, QVAPIVersion_enum level,
                                       std::chrono::nanoseconds continuationTimeout)
    : m_queue(queue), m_clock(std::move(clock)), m_path(std::move(path)), m_level(level),
      m_continuationTimeout(continuationTimeout) {}

ScopeFramesTracker::Answer ScopeFramesTracker::addRecord(const SessionRawSeqRD_t& record,
                                                         RecvQueueCursor& pollCursor) {
  const ScopeFrameRecord r = parseScopeFrameRecord(record.payload, record.payloadLength);
  const uint32_t n = r.announcedFrames;
  const size_t headerSize = r.headerSize();
  if (!r.valid) {
    QV_LOG(warning) << "Incomplete scope record will be ignored.";
    return Drop;
  }
  if (r.frameSize < headerSize) {
    QV_LOG(warning) << "Too short scope frame. " << n << " frames will be ignored.";
    return Drop;
  }
  if (r.frameSize == headerSize) {
    QV_LOG(warning) << "Detected empty scope frame. " << n << " frames will be ignored.";
    return Drop;
  }
  if (scopeEncodingOf(r.version) == ScopeSampleEncoding::None) {
    QV_LOG(warning) << "Illegal length of scope frame. " << n << " frames will be ignored.";
    return Drop;
  }
  if (r.frameCount == 0) {
    QV_LOG(warning) << "Incomplete scope record. " << n << " frames will be ignored.";
    return Drop;
  }
  // The first frame stands for the whole record in the state machine. The checks above ensure that
  // it is there in full.
  const ScopeFrameHeader first = decodeFrameHeader(r.frame(0), r.frameSize, r.version);

  // A break goes round again with the new state, so a single record can close one shot, start the
  // next and be counted in it within one call. The loop ends when a state returns an answer.
  for (;;) {
    switch (m_state) {
    case ShotEnd:
      // A shot that fell short of its length is completed with zeros. With length 1000, 900
      // delivered and two channels, 200 samples are added. The state stays ShotEnd and the record
      // is polled again, so a longer remainder goes out over several blocks.
      if (m_delivered >= m_shot.length) {
        m_state = ShotStart;
        break;
      }
      m_skip = 0;
      m_noLoss = false;
      m_filled = std::min<uint64_t>(m_capacity, (m_shot.length - m_delivered) * m_shot.channelCount);
      return deliverNow(pollCursor, true);

    case ShotStart:
      // A refusal leaves the state at ShotStart, so the next record can try to begin a shot.
      if (!startShot(first, r)) {
        QV_LOG(warning) << "Detected invalid scope frame. " << n << " frames will be ignored.";
        return Drop;
      }
      m_shotRecord = record.sequence;
      m_noLoss = true;
      m_blocks = 0;
      m_filled = 0;
      m_expected = 0;
      m_skip = m_leadingSkip;
      m_state = m_padding > 0 ? LeadingPadding : GapCheck;
      break;

    case LeadingPadding:
      m_noLoss = false;
      // Padding beyond a block leaves as full blocks of zeros while the state stays the same. With
      // capacity 1000 and padding 2500, two blocks go out and the last 500 zeros stay in m_filled,
      // ahead of the first real samples.
      if (m_padding > m_capacity) {
        m_filled = m_capacity;
        m_padding -= m_capacity;
        return deliverNow(pollCursor, true);
      }
      m_filled = m_padding;
      m_padding = 0;
      m_state = GapCheck;
      break;

    case GapCheck:
      // An answer here means the gap outgrew the block. The state remains GapCheck, so the same
      // record resumes the filling after delivery.
      if (const std::optional<Answer> answer = fillGap(first, pollCursor)) {
        return *answer;
      }
      m_state = Collecting;
      break;

    case Collecting:
      return collect(first, r, record.sequence == m_shotRecord, pollCursor);
    }
  }
}

// Takes the frame's header as the reference for the whole shot, resets the progress counters and
// works out how many samples to pad or skip at the front. The members are overwritten before the
// checks, so after a false result they must not be used as a running shot.
bool ScopeFramesTracker::startShot(const ScopeFrameHeader& first, const ScopeFrameRecord& record) {
  if (!first.valid) {
    return false;
  }
  const bool newSequence = !m_hasShot || first.sequence != m_shot.sequence;
  m_hasShot = true;
  m_shot = first;
  m_frameSize = record.frameSize;
  m_version = record.version;
  m_clockFrequency = record.clock;
  m_delivered = 0;
  m_cutOff = 0;
  m_capacity = scopeBlockCapacity(m_level, first.encoding);

  const uint32_t ch = first.channelCount;
  // Per channel: 10 frames of 256 samples with two channels return 1280.
  const uint64_t returned = uint64_t(first.totalFrames) * spf() / ch;
  // Samples per channel from the trigger to the last sample, the trigger's
  // own included.
  const __int128 afterTrigger = samplesAfterTrigger(first.lastTS - first.triggerTS, first.rate) + 1;
  const __int128 triggeredStart = first.preTrigger + afterTrigger;
  // A short shot fits one frame: numbered 0 of 1, its trigger places it
  // within the frame's samples like the trigger of any longer shot. Only
  // the frames of a stream, whose trigger cannot place them, keep their
  // last `preTrigger` samples unplaced and uncut.
  m_streamed = first.totalFrames <= 1 && !(first.totalFrames == 1 && first.frameNumber == 0 &&
                                           triggeredStart > 0 && triggeredStart <= returned);
  if (triggeredShot() || newSequence) {
    // With -1 as the last frame, frame 0 is the next one in order.
    m_lastFrame = -1;
  }
  if (first.triggerTS > first.lastTS) {
    QV_LOG(warning) << "Trigger position is beyond the scope shot last sample! Considering frame as invalid.";
    return false;
  }
  // A frame that announces no samples, or more than a block holds, could
  // never be placed; taking it would stall the block logic.
  if (spf() == 0 || spf() > m_capacity) {
    QV_LOG(warning) << "Scope frame announces " << spf() << " samples, a block holds " << m_capacity
                    << ". Considering frame as invalid.";
    return false;
  }
  if (first.length > maxShotLength) {
    QV_LOG(warning) << "Requested scope shot length " << first.length << " exceeds the maximum of "
                    << maxShotLength << " samples. Considering frame as invalid.";
    return false;
  }

  if (returned < first.length) {
    QV_LOG(warning) << "Requested scope shot length exceeds the number of actually returned samples!"
                       "Scope shot will be padded with 0.";
  }
  // Counts back from the last returned sample to the wanted first one, per channel. With 1000
  // returned, 100 before the trigger and 800 from it on, start is 900 and the oldest 100 samples
  // per channel are skipped. A start of 1200 would reach 200 samples too far back, which become
  // 400 zeros for two channels.
  const __int128 start = m_streamed ? __int128(first.preTrigger) : triggeredStart;
  if (start > static_cast<__int128>(returned)) {
    const __int128 d = (start - returned) * ch;
    QV_LOG(warning) << "(pre-)trigger position precedes the first returned sample by " << clampToU64(d)
                    << " samples! LastTS=" << first.lastTS << ", trigTS=" << first.triggerTS
                    << ". Scope shot will be padded with 0.";
    // Capped at the shot's own size, since more zeros than that could never be delivered.
    m_padding = std::min<uint64_t>(clampToU64(d), uint64_t(first.length) * ch);
    m_leadingSkip = 0;
  } else {
    m_padding = 0;
    m_leadingSkip = static_cast<uint64_t>(returned - start) * ch;
  }
  return true;
}

// Stands in zeros for the frames lost before this record. Returns nullopt once the gap is closed,
// or Deliver when the block is full and part of the gap remains.
std::optional<ScopeFramesTracker::Answer> ScopeFramesTracker::fillGap(const ScopeFrameHeader& first,
                                                                      RecvQueueCursor& pollCursor) {
  const int64_t frameNumber = first.frameNumber;
  // A stream takes its numbering from the record at hand, so no gap is counted here.
  if (m_streamed) {
    m_lastFrame = frameNumber - 1;
    return std::nullopt;
  }
  // With last frame 4 and this one 10, frames 5 to 9 are missing. At 100 samples per frame and
  // room for 300, three are filled, two stay unfilled and m_lastFrame becomes 7. The next call
  // finds 2 missing and closes the gap at 9.
  const int64_t missing = frameNumber - 1 - m_lastFrame;
  if (missing <= 0) {
    return std::nullopt;
  }
  // Zeros past the shot's length would only be cut off again: a gap that
  // reaches beyond it is loss, not blocks to build and record offers.
  const uint64_t m = std::min(uint64_t(missing) * spf(), m_skip + shotSamplesLeft());
  // Missing samples that would have been skipped anyway use up the skip and need no zeros.
  const uint64_t absorbed = std::min(m_skip, m);
  m_skip -= absorbed;
  uint64_t rest = m - absorbed;

  // The skip can end inside a frame. That fraction is filled first, so that what is left counts in
  // whole frames: 500 missing with a skip of 130 leaves 370, of which 70 are the fraction at 100
  // per frame.
  const uint64_t partial = rest % spf();
  m_filled = std::min(m_filled + partial, m_capacity);
  rest -= partial;
  uint64_t whole = std::min(m_capacity - m_filled, rest);
  whole -= whole % spf();
  m_filled += whole;
  rest -= whole;
  if (partial != 0 || whole != 0) {
    m_noLoss = false;
  }

  const int64_t unfilled = static_cast<int64_t>(rest / spf());
  if (unfilled < frameNumber) {
    m_lastFrame = frameNumber - 1 - unfilled;
    if (unfilled != 0) {
      return deliverNow(pollCursor, true);
    }
  } else {
    QV_LOG(error) << "remainingMissingFrames " << unfilled << " exceeds packet first frame number "
                  << frameNumber << ", forcing to 0. Diagnostic info: filling " << missing
                  << " missing frames, filled " << m_filled << " samples in block " << m_blocks << ", of max "
                  << m_capacity << ", last decoded frame " << m_lastFrame << ", first shot frame "
                  << frameHeaderText(m_shot) << ", first packet frame " << frameHeaderText(first);
    m_lastFrame = frameNumber - 1;
  }
  return std::nullopt;
}

// m_delivered counts per channel but m_filled counts both channels, hence the multiplication.
// Length 1000 with two channels, 300 delivered and 200 filled leaves 2000 - 800 = 1200. Yields 0
// instead of wrapping when more was taken than the shot holds.
uint64_t ScopeFramesTracker::shotSamplesLeft() const {
  const uint64_t shot = uint64_t(m_shot.length) * m_shot.channelCount;
  const uint64_t taken = m_delivered * m_shot.channelCount + m_filled;
  return shot > taken ? shot - taken : 0;
}

ScopeFramesTracker::Answer ScopeFramesTracker::collect(const ScopeFrameHeader& first,
                                                       const ScopeFrameRecord& r, bool startedShot,
                                                       RecvQueueCursor& pollCursor) {
  // The record belongs to another shot. What is pending goes out first, and the record is polled
  // again to start its own shot.
  if (first.sequence != m_shot.sequence) {
    m_state = ShotEnd;
    return deliverNow(pollCursor, true);
  }
  if (r.version != m_version) {
    QV_LOG(warning) << "Encoding type do not match between frames in one scope shot. " << r.announcedFrames
                    << " frames will be ignored.";
    return Drop;
  }
  const ScopeFrameHeader last = decodeFrameHeader(r.frame(r.frameCount - 1), r.frameSize, m_version);
  // m_lastFrame moves only when a gap is filled or a block is built, so the span covers the
  // records already held as well as this one. That is why m_expected is assigned below and not
  // added to.
  const int64_t span = static_cast<int64_t>(last.frameNumber) - m_lastFrame;
  uint64_t m;
  if (triggeredShot()) {
    m = std::min(uint64_t(std::max<int64_t>(span, 0)) * spf(),
                 (uint64_t(m_shot.length) - m_delivered) * m_shot.channelCount);
  } else {
    // Stream frame numbers wrap at 2^24. From last frame 16777213 to frame 2 the span is
    // -16777211, which becomes 5. The second modulo is needed because a C++ remainder keeps the
    // sign of the dividend.
    m = uint64_t(((span % frameNumberModulus) + frameNumberModulus) % frameNumberModulus) * spf();
  }
  // A record that cannot fit even an empty block is given up at once;
  // delivering and retrying would never make room for it.
  if (m > m_capacity && m_filled == 0 && m_expected == 0) {
    QV_LOG(warning) << "Packet is not fitting to the block. " << r.announcedFrames
                    << " frames will be ignored.";
    return Drop;
  }
  if (m_filled + m > m_capacity) {
    // Ending the shot would start it again on this same record when the
    // record began it, for ever; its samples go to the next block instead.
    m_state = triggeredShot() || startedShot ? GapCheck : ShotEnd;
    return deliverNow(pollCursor, true);
  }
  m_expected = m;
  // Frame numbers start at 0, so frame 4 of 5 completes the shot. The cursor is not stepped back,
  // because this record belongs to the block.
  if (triggeredShot() && int64_t(last.frameNumber) + 1 >= int64_t(m_shot.totalFrames)) {
    m_state = ShotEnd;
    return deliverNow(pollCursor, false);
  }
  armContinuation(pollCursor);
  return Keep;
}

// Fixes where the block ends in the queue. Stepping back puts the current record outside the block
// and lets it be polled again.
ScopeFramesTracker::Answer ScopeFramesTracker::deliverNow(RecvQueueCursor& pollCursor, bool stepBack) {
  if (stepBack && pollCursor.index > 0) {
    --pollCursor.index;
  }
  m_end = pollCursor;
  return Deliver;
}

// Renews the deadline with each kept record and moves the block's end along, so that a timeout
// delivers what has been held up to here.
void ScopeFramesTracker::armContinuation(const RecvQueueCursor& pollCursor) {
  m_continuation = TrackedTimeout(*m_clock, m_continuationTimeout, 0);
  m_end = pollCursor;
}

// Serves a Deliver answer. The state is left alone because addRecord has already chosen what
// follows.
bool ScopeFramesTracker::deliver(QVEvent& event) {
  m_continuation.reset();
  return buildEvent(event);
}

// Delivers without a new record, on timeout or for a pending single-frame shot. Going straight to
// ShotStart bypasses the zero filling of ShotEnd, so the rest of the shot is not padded.
bool ScopeFramesTracker::deliverDue(QVEvent& event) {
  if (m_continuation.expired()) {
    QV_LOG(error) << "Scope continuation was not received within timeout (10s), returning pending samples.";
  } else if (!singleFrameShotPending()) {
    return false;
  }
  m_continuation.reset();
  const bool built = buildEvent(event);
  m_state = ShotStart;
  return built;
}

// Appends the samples of one record behind m_filled, taking only frames that match the shot and
// follow m_lastFrame directly.
void ScopeFramesTracker::decodeRecordFrames(const ScopeFrameRecord& r, uint8_t* sampleArea) {
  if (r.frameSize != m_frameSize) {
    QV_LOG(warning) << "Non-matching frame size detected during scope block decoding. " << r.announcedFrames
                    << " frames will be ignored.";
    return;
  }
  if (uint64_t(r.frameCount) * spf() + m_filled > m_capacity) {
    QV_LOG(warning) << "Packet is not fitting to the block. " << r.announcedFrames
                    << " frames will be ignored.";
    return;
  }
  const size_t width = scopeSampleWidth(m_shot.encoding);
  for (uint32_t i = 0; i < r.frameCount; ++i) {
    const ScopeFrameHeader h = decodeFrameHeader(r.frame(i), r.frameSize, m_version);
    if (!h.valid) {
      QV_LOG(warning) << "Invalid frame will be ignored.";
      continue;
    }
    if (h.sequence != m_shot.sequence) {
      QV_LOG(warning) << "Detected scope frame from another scope shot (current " << m_shot.sequence
                      << ", got " << h.sequence << "). Frame will be ignored.";
      continue;
    }
    if (h.totalFrames != m_shot.totalFrames) {
      QV_LOG(warning) << "Detected scope frame with not matching total frames count. Frame will be ignored.";
      continue;
    }
    if (triggeredShot() && h.lastTS != m_shot.lastTS) {
      QV_LOG(warning)
          << "Detected scope frame within the shot with not matching timestamp. Frame will be ignored.";
      continue;
    }
    if (triggeredShot() && h.frameNumber > m_shot.totalFrames) {
      QV_LOG(warning) << "Detected scope frame counter overflow. Frame will be ignored.";
      continue;
    }
    // A frame out of order leaves m_lastFrame unchanged, so those after it are ignored too until
    // the expected number turns up. m_inSequence limits the warning to the first frame of such a
    // run.
    if (int64_t(h.frameNumber) != (m_lastFrame + 1) % frameNumberModulus) {
      if (m_inSequence) {
        if (const auto suffix = m_continuityThrottle.admit(m_clock->now())) {
          QV_LOG(warning) << "Detected scope frame counter continuity violation. Frames will be ignored."
                          << *suffix;
        }
      }
      m_inSequence = false;
      continue;
    }
    m_inSequence = true;
    m_lastFrame = h.frameNumber;
    if (m_streamed) {
      m_shotTimestamp = h.lastTS;
    }
    // No frame adds more than the shot's samples per frame: the room
    // checks count exactly that much.
    m_filled +=
        unpackScopeSamples(m_shot.encoding, h.samples, h.sampleBytes, std::min(h.dataSizeInSamples, spf()),
                           sampleArea + m_filled * width, m_capacity - m_filled, m_skip);
  }
}

// Builds one block from the zeros counted in m_filled and the held records up to m_end, and
// consumes those records even if no event comes of it. True means that an event was written.
bool ScopeFramesTracker::buildEvent(QVEvent& event) {
  const size_t width = scopeSampleWidth(m_shot.encoding);
  uint8_t* area = scopeSampleArea(event, m_level);
  m_filled = std::min(m_filled, m_capacity);
  // Up to here m_filled stands for padding and gaps only. They must be zeroed before decoding,
  // which appends behind them.
  std::memset(area, 0, m_filled * width);

  m_start.update(m_queue);
  m_end.update(m_queue);
  const size_t end = std::min(m_end.index, m_queue.size());
  for (size_t i = m_start.index; i < end; ++i) {
    SessionRawSeqRD_t& record = m_queue[i];
    // The queue can also hold records of other paths or ones not kept for this block; those are
    // passed over.
    if ((record.flags & heldFlag) == 0 || record.isConsumed()) {
      continue;
    }
    const ScopeFrameRecord r = parseScopeFrameRecord(record.payload, record.payloadLength);
    if (!r.valid || r.path != m_path) {
      continue;
    }
    record.markConsumed();
    decodeRecordFrames(r, area);
  }
  m_start = m_end;

  const uint32_t ch = m_shot.channelCount;
  m_delivered += m_filled / ch;
  // Trims the excess of the last frames. With length 1000, 900 delivered and 300 filled for two
  // channels, the count reaches 1050, so 50 * 2 = 100 samples are cut and 200 remain.
  if (triggeredShot() && m_delivered > m_shot.length) {
    const uint64_t cut = std::min((m_delivered - m_shot.length) * ch, m_filled);
    m_filled -= cut;
    m_cutOff = cut;
    m_delivered = m_shot.length;
  }

  ScopeBlock block;
  block.shot = m_shot;
  block.version = m_version;
  block.clock = m_clockFrequency;
  block.blocksDelivered = m_blocks;
  block.lastFrame = m_lastFrame;
  block.shotTimestamp = m_shotTimestamp;
  block.samples = m_filled;
  block.samplesDelivered = m_delivered;
  block.cutOff = m_cutOff;
  block.noLoss = m_noLoss;
  block.placedByTrigger = triggeredShot();
  const ScopeRecordResult result = writeScopeRecord(event, m_level, m_path, block);
  // Without samples no block is counted, and a recorded loss stays set for the next one.
  if (result != ScopeRecordResult::NoSamples) {
    m_noLoss = true;
    ++m_blocks;
  }
  // The held records are consumed either way; nothing of them is pending.
  m_filled = 0;
  m_expected = 0;
  return result == ScopeRecordResult::Written;
}

} // namespace vextro
