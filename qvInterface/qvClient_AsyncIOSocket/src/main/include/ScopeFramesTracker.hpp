#pragma once
// Joins the frames of one streamed scope stream (one node path) into blocks
// that each fit one QVEvent, and hands every block out as one scope record.
// Records stay in the connection's receive queue, held and unconsumed, until
// the block they belong to is built; frames that went missing become zeros
// and mark their block as lossy. Nothing here throws on bad stream data:
// inconsistencies are logged and cost data, never the poll.
//
// How the connection's poll drives a tracker (one per path, exactly as
// received):
//   - for each unconsumed streamed record of value type 35, with the poll
//     cursor's index already past the record: set `heldFlag` on it, then
//     `addRecord`; on Deliver call `deliver` and return the event when it
//     was written; on Drop mark the record consumed; on Keep go on. The
//     tracker may step the cursor back by one so that the same record is
//     offered again, so poll must re-read the cursor's index after each call.
//   - once per pass, after pumping the session: `deliverDue` on every
//     tracker in path order, returning the event when one was written.

#include "Proto_CorvaneSession/SessionRaw.hpp"
#include "QVEvent.hpp"
#include "QVValueType.hpp"
#include "ScopeFrameHeader.hpp"
#include "TimeTracker.hpp"

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vextro {

struct ScopeFrameRecord;

/// Lets the first of a run of equal warnings through, counts the ones that
/// follow within the window and lets the first one after it through with
/// " (+<count> similar)" appended.
class ScopeLogThrottle {
public:
  explicit ScopeLogThrottle(std::chrono::nanoseconds window = std::chrono::seconds(5)) : m_window(window) {}

  /// The suffix to log the warning with, or nothing when it is suppressed.
  std::optional<std::string> admit(TimeTracker::clock::time_point now);

private:
  std::chrono::nanoseconds m_window;
  std::optional<TimeTracker::clock::time_point> m_windowStart;
  uint64_t m_suppressed = 0;
};

class ScopeFramesTracker {
public:
  /// Bit of `SessionRawSeqRD_t::flags`: the record is held by a tracker.
  static constexpr uint16_t heldFlag = 0x4;
  /// Longest shot accepted, in samples per channel. A longer requested
  /// length is taken as a corrupted header: completing such a shot with
  /// zeros would hand out gigabytes.
  static constexpr uint32_t maxShotLength = 1u << 26;

  enum Answer { Keep = 0, Deliver = 1, Drop = 2 };
  enum State { ShotStart = 0, LeadingPadding = 1, GapCheck = 2, Collecting = 3, ShotEnd = 4 };

  /// `queue`: the connection's receive queue; `clock`: its time tracker,
  /// advanced by poll; `level`: the connection's API level, which selects
  /// the record layout.
  ScopeFramesTracker(SessionRawQueue_t& queue, boost::shared_ptr<TimeTracker> clock, std::string path,
                     QVAPIVersion_enum level,
                     std::chrono::nanoseconds continuationTimeout = std::chrono::milliseconds(10000));

  /// Takes one held scope record of this path. Keep: it stays held; Deliver:
  /// a block is due now (the cursor may have been stepped back onto the
  /// record); Drop: poll marks it consumed.
  Answer addRecord(const SessionRawSeqRD_t& record, RecvQueueCursor& pollCursor);

  /// Stops the continuation timer and builds the due block into `event`.
  /// True when the event holds a scope record.
  bool deliver(QVEvent& event);

  /// Poll's per-pass check: delivers the pending block when the
  /// continuation timer has expired (logged) or when a single-frame shot
  /// has samples waiting, and starts over with the next shot. True when
  /// the event holds a scope record.
  bool deliverDue(QVEvent& event);

  /// Decodes the held records up to the end position into `event` and
  /// fills the scope record. True when a record was produced.
  bool buildEvent(QVEvent& event);

  const std::string& path() const { return m_path; }
  State state() const { return m_state; }
  void resetState() { m_state = ShotStart; }
  bool continuationExpired() const { return m_continuation.expired(); }
  void resetContinuation() { m_continuation.reset(); }
  /// The current shot is a streamed frame and held records still await
  /// their block.
  bool singleFrameShotPending() const { return m_streamed && m_expected > 0; }

private:
  bool startShot(const ScopeFrameHeader& first, const ScopeFrameRecord& record);
  void decodeRecordFrames(const ScopeFrameRecord& record, uint8_t* sampleArea);
  Answer deliverNow(RecvQueueCursor& pollCursor, bool stepBack);
  /// Zeros for frames missing before the record; a Deliver answer when
  /// the block filled up first.
  std::optional<Answer> fillGap(const ScopeFrameHeader& first, RecvQueueCursor& pollCursor);
  /// `startedShot`: the record is the one that started the current shot.
  Answer collect(const ScopeFrameHeader& first, const ScopeFrameRecord& record, bool startedShot,
                 RecvQueueCursor& pollCursor);
  /// Samples (all channels) the shot still asks for beyond those delivered
  /// and those in the current block.
  uint64_t shotSamplesLeft() const;
  void armContinuation(const RecvQueueCursor& pollCursor);
  /// A shot of several frames, or of one placed by its trigger: cut to its
  /// length, its gaps filled, handed out when its last frame arrives.
  bool triggeredShot() const { return !m_streamed; }
  uint64_t spf() const { return m_shot.dataSizeInSamples; }

  SessionRawQueue_t& m_queue;
  boost::shared_ptr<TimeTracker> m_clock;
  std::string m_path;
  QVAPIVersion_enum m_level;
  std::chrono::nanoseconds m_continuationTimeout;
  TrackedTimeout m_continuation;
  RecvQueueCursor m_start;
  RecvQueueCursor m_end;
  ScopeLogThrottle m_continuityThrottle;

  State m_state = ShotStart;
  bool m_hasShot = false;
  ScopeFrameHeader m_shot;
  /// The shot is one frame of a stream (at most one frame, not placed by
  /// its trigger): handed out on the poll pass, frame numbers running on.
  bool m_streamed = true;
  uint16_t m_frameSize = 0;
  uint16_t m_version = 0;
  double m_clockFrequency = 0.0;
  uint64_t m_delivered = 0; // per channel
  int64_t m_lastFrame = -1;
  uint64_t m_shotTimestamp = 0;
  uint64_t m_padding = 0;
  uint64_t m_leadingSkip = 0;
  uint64_t m_skip = 0;
  uint64_t m_cutOff = 0;
  uint64_t m_capacity = 0;
  bool m_inSequence = true;
  bool m_noLoss = true;
  uint32_t m_blocks = 0;
  uint64_t m_filled = 0;
  uint64_t m_expected = 0;
  /// Session sequence number of the record that started the current shot.
  std::optional<uint64_t> m_shotRecord;
};

} // namespace vextro
