#pragma once
// The request and reply machinery of a client connection: the session, the
// queue of every received record, the message buffer of the request being
// built, the reply tags, the wait for a reply, error replies of requests
// that nobody waits for, and the drop of streamed data nobody polls.
//
// A request that waits for its reply:
//
//   engine.checkConnected();
//   engine.clearMessage();
//   encodeSetDouble(engine.message(), path, value);
//   const uint16_t tag = engine.sendRequest(MSG_SET_DOUBLE, path);
//   const SessionRawSeqRD_t& reply = engine.pollAndWaitForMsgRef(tag);
//   if (reply.messageType != MSG_SET_REPLY) engine.reportCommandError(reply);
//   ... read reply.payload; wait again with the same tag for further records.
//
// A returned record stays valid until the next pump (the next wait, send or
// poll); copy what is needed before that.

#include "MessageCatalogue.hpp"
#include "Proto_CorvaneSession/SessionRaw.hpp"
#include "InterruptCheck.hpp"
#include "Session_Corvane/IOSessionRaw.hpp"
#include "TimeTracker.hpp"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vextro {

/// The pause of a wait for data after a pump that brought nothing, with
/// `remaining` left until its deadline: up to the deadline, at most one
/// interrupt-check period. It ends as soon as bytes arrive.
inline std::chrono::milliseconds dataWaitPause(std::chrono::nanoseconds remaining) {
  return std::min(std::chrono::ceil<std::chrono::milliseconds>(remaining),
                  std::chrono::milliseconds(interruptCheckPeriod));
}

class RequestEngine {
public:
  /// Streamed data that no poll asked for within this time is dropped.
  static constexpr std::chrono::seconds noPollTimeout{10};
  /// Pacing of the pending-error check inside transactions.
  static constexpr std::chrono::milliseconds transactionCheckInterval{500};
  static constexpr uint64_t transactionCheckDecimation = 50;
  /// Requests remembered for naming the one that an error reply answers.
  static constexpr size_t rememberedRequests = 1024;

  RequestEngine();
  ~RequestEngine();
  RequestEngine(const RequestEngine&) = delete;
  RequestEngine& operator=(const RequestEngine&) = delete;

  // Session.

  bool hasSession() const { return m_session != nullptr; }
  /// A session is held and its transport has not ended it.
  bool hasOpenSession() const { return m_session != nullptr && !m_session->ended(); }
  /// QVAPIConnectionException when no session is held.
  void checkConnected() const;
  IOSessionRaw& session() { return *m_session; }
  /// Takes a newly opened session; the previous one goes, and with it every
  /// record received over it and any error reply not yet raised.
  void replaceSession(std::unique_ptr<IOSessionRaw> session);
  /// Drops the session together with the records received over it, whose
  /// payloads live in its buffers.
  void closeSession();

  // Building a request.

  std::vector<uint8_t>& message() { return m_message; }
  void clearMessage() { m_message.clear(); }
  /// The next request tag: 1 after 65535, never 0.
  uint16_t nextReplyTag();

  // Sending. Each first raises the error reply of an earlier request that
  // has arrived unclaimed (QVAPIServerException naming that request), so
  // that it is never reported by a request it does not belong to.

  /// Sends the message buffer as a block of `type` under the next tag and
  /// flushes; pumps the session first. `path` names the request if an error
  /// reply to it surfaces later. Returns the tag.
  uint16_t sendRequest(uint16_t type, const std::string& path = std::string());
  /// The same without pumping and without flushing: the block leaves with
  /// the next flush (sets inside a transaction).
  uint16_t queueRequest(uint16_t type, const std::string& path = std::string());
  /// Sends the message buffer under tag 0 (no reply block follows); flushes
  /// when `flushNow`.
  void sendUntagged(uint16_t type, bool flushNow = true);
  /// Queues a block as it is, without the error check (vector uploads).
  void queueBlock(uint16_t type, uint16_t tag, std::vector<uint8_t>& payload);
  /// The same for one of a run of small blocks, packed behind the one
  /// before: returns where its `payloadSize` bytes go, for the caller to
  /// write them in place before its next call (IOSessionRaw::transferPacked).
  uint8_t* queuePackedBlock(uint16_t type, uint16_t tag, uint32_t payloadSize);
  void flush();
  bool sendQueueFull();
  /// Pauses until the session receives something or its send finishes, at
  /// most `timeout`. Ended by the thread's interrupt check, it abandons the
  /// newest request as a reply wait does.
  void waitForTransfer(std::chrono::milliseconds timeout);

  // Receiving.

  /// Reads what the session has received into the queue; advances the
  /// clock. Returns the number of bytes read.
  size_t pump();
  /// Waits for the first unconsumed record with `tag`, marks it consumed and
  /// returns it. Pumps, pausing when no bytes arrive (dataWaitPause); the
  /// deadline starts at the first pump. QVAPITimeoutException after
  /// `timeout`. Error replies of other requests met on the way are kept
  /// for the next send (see above), not raised here. A wait ended by the
  /// thread's interrupt check (InterruptCheck.hpp) leaves the request
  /// abandoned: whatever comes under its tag later answers nothing.
  const SessionRawSeqRD_t& pollAndWaitForMsgRef(uint16_t tag,
                                                std::chrono::milliseconds timeout = replyTimeout);
  /// QVAPIServerException with the code of an error reply (corrupted data
  /// when it holds no code); QVAPICommandException for any other record.
  [[noreturn]] void reportCommandError(const SessionRawSeqRD_t& record);
  /// QVAPICommandException.
  [[noreturn]] void reportUnexpectedReply();
  /// Raises the first unclaimed error reply to an earlier request found in
  /// the queue, if any; the others found with it are consumed silently.
  /// Error replies under `ownTag` are left to the caller, whose request
  /// they answer.
  void raisePendingErrors(uint16_t ownTag = 0);
  /// Takes the error replies of earlier requests out of the queue without
  /// raising: the first is kept for the next send. Poll calls it before it
  /// clears unawaited replies, so that no error reply is lost to it.
  void keepPendingErrors() { collectStrayErrors(0); }
  /// Error replies that still come under `tag` are consumed without being
  /// raised: the request has already failed (a refused vector write whose
  /// every block is refused). Ends when the tag is given out again.
  void ignoreLaterErrors(uint16_t tag) { m_ignoredTags.insert(tag); }
  /// Inside a transaction: at most every 500 ms (reading the clock on every
  /// 51st call only) pumps and raises pending errors.
  void checkTransactionErrors();
  /// `checkTransactionErrors`; true when it pumped. Error replies under
  /// `ownTag` are left to the caller (a transfer that collects its answers).
  bool serviceStep(uint16_t ownTag = 0);
  /// Consumes the records that reply waits have passed over and no poll
  /// took (records held by a scope tracker stay); restarts the no-poll timer
  /// when it consumed any, and with `warn` logs when streamed data was among them.
  void dropPendingData(bool warn);
  /// `dropPendingData(true)` once no poll came for `noPollTimeout` and none
  /// is under way.
  void dropPendingDataIfIdle();
  void restartNoPollTimer() { m_noPollTimer.restart(); }
  /// While a poll is under way, the reply waits it makes itself (the time
  /// base of a node it creates) drop no streamed data: it is the poll's to
  /// take next, however long the reply takes. The end of the poll counts
  /// as a poll.
  void setPollUnderWay(bool underWay);

  SessionRawQueue_t& receiveQueue() { return m_queue; }
  RecvQueueCursor& replyCursor() { return m_replyCursor; }
  RecvQueueCursor& pollCursor() { return m_pollCursor; }
  TimeTracker& clock() { return *m_clock; }
  const boost::shared_ptr<TimeTracker>& clockPointer() const { return m_clock; }

private:
  struct SentRequest {
    uint16_t tag;
    uint16_t type;
    std::string path;
  };
  struct StrayError {
    bool corrupted;
    uint16_t code;
    std::string request;
  };

  void checkBeforeSending();
  const SessionRawSeqRD_t& waitForReply(uint16_t tag, std::chrono::milliseconds timeout);
  void rememberRequest(uint16_t tag, uint16_t type, const std::string& path);
  void forgetRequest(uint16_t tag);
  std::string describeRequest(uint16_t tag) const;
  void collectStrayErrors(uint16_t awaitedTag);
  void clearQueue();

  std::unique_ptr<IOSessionRaw> m_session;
  SessionRawQueue_t m_queue;
  RecvQueueCursor m_pendingErrorCursor;
  RecvQueueCursor m_replyCursor;
  RecvQueueCursor m_pollCursor;
  std::vector<uint8_t> m_message;
  uint16_t m_replyTag = 0;
  boost::shared_ptr<TimeTracker> m_clock;
  TrackedTimeout m_noPollTimer;
  bool m_pollUnderWay = false;
  TrackedTimeout m_transactionErrorTimer;
  std::deque<SentRequest> m_sentRequests;
  std::optional<StrayError> m_strayError;
  std::set<uint16_t> m_ignoredTags;
};

} // namespace vextro
