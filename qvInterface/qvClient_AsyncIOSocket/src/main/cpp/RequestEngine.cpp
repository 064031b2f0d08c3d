/*
 * Sends requests through the session and matches the records that come back to them by reply tag.
 * pump reads records into m_queue, through which separate cursors move for stray errors, replies
 * and polling; a record that has been dealt with is marked consumed. An error reply that nobody
 * waits for is kept in m_strayError and thrown by a later send or service step. Recent requests
 * are remembered so that such an error can name its origin.
 */
#include "RequestEngine.hpp"

#include "APIDeserializer.hpp"
#include "Logger.hpp"
#include "QVException.hpp"
#include "ScopeFramesTracker.hpp"

#include <algorithm>

namespace vextro {

RequestEngine::RequestEngine()
    : m_clock(TimeTracker::create()), m_noPollTimer(*m_clock, noPollTimeout, 0),
      m_transactionErrorTimer(*m_clock, transactionCheckInterval, transactionCheckDecimation) {}

RequestEngine::~RequestEngine() = default;

void RequestEngine::checkConnected() const {
  if (!m_session) {
    QV_THROW(QVAPIConnectionException());
  }
}

void RequestEngine::replaceSession(std::unique_ptr<IOSessionRaw> session) {
  closeSession();
  m_session = std::move(session);
}

void RequestEngine::closeSession() {
  // Records point into the session's buffers: they go first.
  clearQueue();
  m_session.reset();
}

// The cursors are positions in m_queue and the tag lists belong to the old session, so they are
// reset together; m_replyTag runs on.
void RequestEngine::clearQueue() {
  m_queue.clear();
  m_pendingErrorCursor.reset();
  m_replyCursor.reset();
  m_pollCursor.reset();
  m_strayError.reset();
  m_sentRequests.clear();
  m_ignoredTags.clear();
}

uint16_t RequestEngine::nextReplyTag() {
  // Tags run from 1 to 65535 and wrap to 1, because 0 marks untagged and streamed records. A
  // reused tag must leave the ignored set, or errors of the new request would be swallowed.
  m_replyTag = m_replyTag == 0xFFFF ? 1 : static_cast<uint16_t>(m_replyTag + 1);
  m_ignoredTags.erase(m_replyTag);
  return m_replyTag;
}

void RequestEngine::checkBeforeSending() {
  checkConnected();
  raisePendingErrors();
}

uint16_t RequestEngine::sendRequest(uint16_t type, const std::string& path) {
  checkConnected();
  // Reads what has arrived, so that an error of an earlier request is thrown before this one takes
  // a tag or is sent.
  pump();
  checkBeforeSending();
  const uint16_t tag = nextReplyTag();
  rememberRequest(tag, type, path);
  try {
    m_session->transfer(type, tag, m_message);
    m_session->flush();
  } catch (const QVInterruptException&) {
    // A send interrupted behind an earlier one may still take the request
    // along later: nobody waits for its reply.
    ignoreLaterErrors(tag);
    forgetRequest(tag);
    throw;
  }
  return tag;
}

uint16_t RequestEngine::queueRequest(uint16_t type, const std::string& path) {
  // Only errors already read can be raised here, as nothing is pumped; no flush is made either.
  checkBeforeSending();
  const uint16_t tag = nextReplyTag();
  rememberRequest(tag, type, path);
  m_session->transfer(type, tag, m_message);
  return tag;
}

void RequestEngine::sendUntagged(uint16_t type, bool flushNow) {
  checkConnected();
  if (flushNow) {
    pump();
  }
  checkBeforeSending();
  m_session->transfer(type, 0, m_message);
  if (flushNow) {
    m_session->flush();
  }
}

void RequestEngine::queueBlock(uint16_t type, uint16_t tag, std::vector<uint8_t>& payload) {
  checkConnected();
  m_session->transfer(type, tag, payload);
}

uint8_t* RequestEngine::queuePackedBlock(uint16_t type, uint16_t tag, uint32_t payloadSize) {
  checkConnected();
  return m_session->transferPacked(type, tag, payloadSize);
}

void RequestEngine::flush() {
  checkConnected();
  m_session->flush();
}

bool RequestEngine::sendQueueFull() {
  checkConnected();
  return m_session->sendQueueFull();
}

void RequestEngine::waitForTransfer(std::chrono::milliseconds timeout) {
  checkConnected();
  try {
    m_session->waitForData(timeout);
  } catch (const QVInterruptException&) {
    // The transfer that waits (a vector upload) is the newest request.
    ignoreLaterErrors(m_replyTag);
    throw;
  }
}

size_t RequestEngine::pump() {
  const size_t bytes = m_session->read(m_queue);
  m_clock->update();
  return bytes;
}

const SessionRawSeqRD_t& RequestEngine::pollAndWaitForMsgRef(uint16_t tag,
                                                             std::chrono::milliseconds timeout) {
  checkConnected();
  try {
    return waitForReply(tag, timeout);
  } catch (const QVInterruptException&) {
    // Nobody waits for this request any more: its reply must not surface
    // as the answer or the error of a later one.
    ignoreLaterErrors(tag);
    forgetRequest(tag);
    throw;
  }
}

// Returns a matching record already queued without reading the session, else reads and waits in
// turns. The reference points into m_queue and is lost when the queue is cleared.
const SessionRawSeqRD_t& RequestEngine::waitForReply(uint16_t tag, std::chrono::milliseconds timeout) {
  TrackedTimeout deadline;
  for (;;) {
    collectStrayErrors(tag);
    m_replyCursor.update(m_queue);
    dropPendingDataIfIdle();
    while (m_replyCursor.index < m_queue.size()) {
      // Records of other tags are passed but left unconsumed; the stretch this cursor has passed
      // is what dropPendingData may discard.
      SessionRawSeqRD_t& record = m_queue[m_replyCursor.index++];
      if (!record.isConsumed() && record.replyTag == tag) {
        record.markConsumed();
        forgetRequest(tag);
        return record;
      }
    }
    const size_t bytes = pump();
    if (!deadline.isActive()) {
      // Armed after the first read, so time the caller spent before waiting does not count.
      deadline = TrackedTimeout(*m_clock, timeout, 0);
    } else if (deadline.expired()) {
      QV_THROW(QVAPITimeoutException());
    }
    // Bytes of a large reply count as progress before its record is complete.
    if (bytes == 0) {
      m_session->waitForData(dataWaitPause(deadline.remaining()));
    }
  }
}

void RequestEngine::reportCommandError(const SessionRawSeqRD_t& record) {
  if (record.messageType == MSG_ERROR) {
    QV_THROW(QVAPIServerException(APIDeserializer::errorCode(record)));
  }
  reportUnexpectedReply();
}

void RequestEngine::reportUnexpectedReply() {
  QV_THROW(QVAPICommandException());
}

void RequestEngine::collectStrayErrors(uint16_t awaitedTag) {
  m_pendingErrorCursor.update(m_queue);
  const size_t size = m_queue.size();
  if (m_pendingErrorCursor.index >= size) {
    return;
  }
  // Iterators, not indexes: each index goes through the deque's block map.
  auto position = m_queue.begin() + static_cast<std::ptrdiff_t>(m_pendingErrorCursor.index);
  for (; m_pendingErrorCursor.index < size; ++m_pendingErrorCursor.index, ++position) {
    SessionRawSeqRD_t& record = *position;
    if (record.isConsumed() || record.replyTag == 0 || record.replyTag == awaitedTag ||
        record.messageType != MSG_ERROR) {
      continue;
    }
    record.markConsumed();
    if (m_ignoredTags.count(record.replyTag) != 0) {
      continue;
    }
    // Only the first stray error is kept until it is raised; later ones are consumed and dropped.
    // The request is described here, before forgetRequest removes its entry.
    if (!m_strayError) {
      const bool corrupted = record.payloadLength < 2;
      m_strayError = StrayError{corrupted, corrupted ? uint16_t(0) : APIDeserializer::errorCode(record),
                                describeRequest(record.replyTag)};
    }
    forgetRequest(record.replyTag);
  }
}

void RequestEngine::raisePendingErrors(uint16_t ownTag) {
  collectStrayErrors(ownTag);
  if (!m_strayError) {
    return;
  }
  const StrayError stray = std::move(*m_strayError);
  // Cleared before throwing, so that the same error is raised once.
  m_strayError.reset();
  if (stray.corrupted) {
    reportCorruptedData();
  }
  QVAPIServerException error(stray.code);
  error.appendMessage(" Error reply to an earlier request: " + stray.request + ".");
  QV_THROW(error);
}

void RequestEngine::checkTransactionErrors() {
  serviceStep();
}

// Until the timer expires this returns false without reading the session. ownTag exempts the
// caller's own errors, which stay unconsumed in the queue.
bool RequestEngine::serviceStep(uint16_t ownTag) {
  checkConnected();
  if (!m_transactionErrorTimer.pollExpired()) {
    return false;
  }
  // Restarted first, so that the interval also begins anew when the check throws.
  m_transactionErrorTimer.restart();
  pump();
  raisePendingErrors(ownTag);
  return true;
}

void RequestEngine::dropPendingData(bool warn) {
  m_pollCursor.update(m_queue);
  m_replyCursor.update(m_queue);
  bool dropped = false;
  bool streamed = false;
  // Covers the records that the reply scan has passed and polling has not reached. The warning is
  // kept for streamed data, which has tag 0; dropped replies alone stay silent.
  for (; m_pollCursor.index < m_replyCursor.index; ++m_pollCursor.index) {
    SessionRawSeqRD_t& record = m_queue[m_pollCursor.index];
    // A scope tracker still reads the records it holds.
    if (record.isConsumed() || (record.flags & ScopeFramesTracker::heldFlag)) {
      continue;
    }
    record.markConsumed();
    dropped = true;
    streamed = streamed || record.replyTag == 0;
  }
  if (!dropped) {
    return;
  }
  restartNoPollTimer();
  if (warn && streamed) {
    QV_LOG(warning) << "No poll within " << noPollTimeout.count()
                    << " sec. Dropped pending data to avoid memory overflow.";
  }
}

// While a poll is under way nothing is dropped as idle, and ending it restarts the timer so that
// the poll's own duration does not count.
void RequestEngine::setPollUnderWay(bool underWay) {
  m_pollUnderWay = underWay;
  if (!underWay) {
    restartNoPollTimer();
  }
}

void RequestEngine::dropPendingDataIfIdle() {
  if (!m_pollUnderWay && m_noPollTimer.expired()) {
    dropPendingData(true);
  }
}

void RequestEngine::rememberRequest(uint16_t tag, uint16_t type, const std::string& path) {
  // The history is bounded: the oldest entry makes way, and its errors are then described by tag
  // alone.
  if (m_sentRequests.size() == rememberedRequests) {
    m_sentRequests.pop_front();
  }
  m_sentRequests.push_back(SentRequest{tag, type, path});
}

void RequestEngine::forgetRequest(uint16_t tag) {
  // Searched from the newest entry, since tags repeat after wrapping.
  const auto found = std::find_if(m_sentRequests.rbegin(), m_sentRequests.rend(),
                                  [tag](const SentRequest& r) { return r.tag == tag; });
  if (found != m_sentRequests.rend()) {
    // base() of a reverse iterator points one past its element, hence the step with std::next.
    m_sentRequests.erase(std::next(found).base());
  }
}

std::string RequestEngine::describeRequest(uint16_t tag) const {
  const auto found = std::find_if(m_sentRequests.rbegin(), m_sentRequests.rend(),
                                  [tag](const SentRequest& r) { return r.tag == tag; });
  // Tag 7 of a remembered double set gives "MSG_SET_DOUBLE, tag 7, path '/a'"; a forgotten one
  // gives just "tag 7".
  std::string text = "tag " + std::to_string(tag);
  if (found != m_sentRequests.rend()) {
    const std::string name = messageTypeName(found->type);
    if (!name.empty()) {
      text = name + ", " + text;
    }
    if (!found->path.empty()) {
      text += ", path '" + found->path + "'";
    }
  }
  return text;
}

} // namespace vextro
