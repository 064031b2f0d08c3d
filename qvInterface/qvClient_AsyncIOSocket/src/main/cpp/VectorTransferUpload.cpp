#include "VectorTransferUpload.hpp"

#include "ErrorCodes.hpp"
#include "QVException.hpp"

#include <boost/endian/conversion.hpp>

#include <algorithm>
#include <cstring>

namespace vextro {

namespace {

constexpr uint16_t msgError = 16;

template <typename T> uint8_t* storeLittle(uint8_t* at, T value) {
  boost::endian::endian_store<T, sizeof(T), boost::endian::order::little>(at, value);
  return at + sizeof(T);
}

/// Longest pause while the send queue is full or answers are due; it ends
/// as soon as the session moves.
constexpr std::chrono::milliseconds transferWait{1};

/// Collects the answers to one upload's blocks from the receive queue.
class AnswerCollector {
public:
  AnswerCollector(VectorUploadLink& link, uint16_t tag) : m_link(link), m_tag(tag) {}

  uint64_t answered() const { return m_answered; }

  /// While blocks are still being sent: anything but an acknowledgement
  /// ends the upload.
  void collectWhileSending() {
    scan([this](const SessionRawSeqRD_t& record) {
      if (record.messageType != msgSetVectorReply) {
        m_link.reportCommandError(record);
      }
    });
  }

  /// While waiting for the rest: the status code of the first refusal, 0
  /// when all answers seen were acknowledgements. Calls `onAnswer` per
  /// answer. A server that refused one block refuses the later ones as out
  /// of sequence, so the first code is the cause.
  template <typename F> int collectWhileWaiting(F onAnswer) {
    int code = 0;
    scan([&](const SessionRawSeqRD_t& record) {
      onAnswer();
      int answer = 0;
      if (record.messageType == msgError) {
        if (record.payloadLength < 2 || record.payload == nullptr) {
          reportCorruptedData();
        }
        answer = boost::endian::load_little_u16(record.payload);
      } else if (record.messageType != msgSetVectorReply) {
        answer = ApiStatusCode::CommandFailedInternally;
      }
      if (code == 0) {
        code = answer;
      }
    });
    return code;
  }

private:
  template <typename F> void scan(F take) {
    SessionRawQueue_t& queue = m_link.receiveQueue();
    RecvQueueCursor& cursor = m_link.replyCursor();
    cursor.update(queue);
    m_link.dropPendingDataIfIdle();
    for (; cursor.index < queue.size(); ++cursor.index) {
      SessionRawSeqRD_t& record = queue[cursor.index];
      if (record.isConsumed() || record.replyTag != m_tag) {
        continue;
      }
      record.markConsumed();
      ++m_answered;
      take(record);
    }
  }

  VectorUploadLink& m_link;
  uint16_t m_tag;
  uint64_t m_answered = 0;
};

bool cancelled(const VectorUploadOptions& options) {
  return options.cancel != nullptr && options.cancel->cancel();
}

} // namespace

uint32_t vectorWriteBlockSize(const std::string& path, uint32_t count, uint32_t elementType) {
  if (path.size() > 0xFFFF) {
    QV_THROW(QVAPILengthException());
  }
  return static_cast<uint32_t>(2 + path.size() + 21 + size_t(count) * vectorElementSize(elementType));
}

void vectorWriteBlock(uint8_t* out, const std::string& path, uint64_t total, uint64_t offset, uint32_t count,
                      uint32_t elementType, const uint8_t* bytes, size_t byteCount) {
  const size_t dataBytes = size_t(count) * vectorElementSize(elementType);
  byteCount = std::min(byteCount, dataBytes);
  uint8_t* at = storeLittle<uint16_t>(out, static_cast<uint16_t>(path.size()));
  // memcpy: std::copy from char to uint8_t copies byte by byte.
  std::memcpy(at, path.data(), path.size());
  at = storeLittle<uint64_t>(at + path.size(), total);
  at = storeLittle<uint64_t>(at, offset);
  at = storeLittle<uint32_t>(at, count);
  *at++ = static_cast<uint8_t>(elementType);
  if (byteCount != 0) {
    at = std::copy(bytes, bytes + byteCount, at);
  }
  std::fill(at, at + (dataBytes - byteCount), uint8_t(0));
}

void uploadVector(VectorUploadLink& link, const std::string& path, const void* data, uint32_t elementType,
                  uint64_t count, const VectorUploadOptions& options) {
  if (elementType >= vectorElementTypeCount) {
    QV_THROW(QVAPILengthException());
  }
  if (data == nullptr && count != 0) {
    QV_THROW(QVAPINullPointerException());
  }
  const size_t size = vectorElementSize(elementType);
  const uint8_t* given = static_cast<const uint8_t*>(data);
  const bool addTerminator = elementType == VECTOR_ELEMENT_ASCIIZ && (count == 0 || given[count - 1] != 0);
  const uint64_t total = addTerminator ? count + 1 : count;
  const uint64_t blockElements = vectorWriteBlockBytes / size;

  const uint16_t tag = link.nextReplyTag();
  AnswerCollector answers(link, tag);
  uint64_t sent = 0;
  uint64_t offset = 0;
  uint64_t remaining = total;
  bool stopped = false;
  // Runs while the send queue stays full: a server that takes nothing more
  // must not hold the caller for ever.
  TrackedTimeout stalled;
  while (remaining > 0) {
    if (cancelled(options)) {
      stopped = true;
      break;
    }
    if (link.sendQueueFull()) {
      link.clock().update();
      if (!stalled.isActive()) {
        stalled = TrackedTimeout(link.clock(), options.answerTimeout, 0);
      } else if (stalled.expired()) {
        QV_THROW(QVAPITimeoutException());
      }
      link.waitForTransfer(transferWait);
    } else {
      stalled.reset();
      const uint64_t k = std::min(blockElements, remaining);
      const uint64_t givenElements = offset < count ? std::min(k, count - offset) : 0;
      const uint8_t* first = givenElements != 0 ? given + offset * size : nullptr;
      const uint32_t blockCount = static_cast<uint32_t>(k);
      uint8_t* block = link.queueBlock(msgSetVector, tag, vectorWriteBlockSize(path, blockCount, elementType));
      vectorWriteBlock(block, path, total, offset, blockCount, elementType, first, givenElements * size);
      ++sent;
      if (options.progress != nullptr) {
        options.progress->progress(double(total - remaining) / double(total));
      }
      offset += k;
      remaining -= k;
    }
    if (link.serviceStep()) {
      answers.collectWhileSending();
    }
  }
  if (!stopped && options.progress != nullptr) {
    options.progress->progress(total == 0 ? 1.0 : double(total - remaining) / double(total));
  }

  if (!options.deferToTransaction) {
    link.flush();
    link.clock().update();
    TrackedTimeout deadline(link.clock(), options.answerTimeout, 0);
    while (answers.answered() < sent) {
      link.pump();
      const int code = answers.collectWhileWaiting([&deadline] { deadline.restart(); });
      if (code != 0) {
        QV_THROW(QVAPIServerException(code));
      }
      // The last answers end the wait at once, without a pause after them.
      if (stopped || answers.answered() == sent) {
        break;
      }
      if (deadline.expired()) {
        QV_THROW(QVAPITimeoutException());
      }
      if (cancelled(options)) {
        stopped = true;
        break;
      }
      link.waitForTransfer(transferWait);
    }
  }
  // A stopped upload left the node with part of the vector: never report
  // that as a completed write.
  if (stopped) {
    QV_THROW(QVInterruptException("Vector transfer to '" + path + "' was cancelled."));
  }
}

} // namespace vextro
