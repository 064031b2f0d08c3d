#pragma once
// A bare session to the data-server simulator for tests: the hello
// exchange, a receive queue pumped from the session, and the upload link
// over both. Stands in for the connection where only the session is needed.

#include "QVException.hpp"
#include "Session_Corvane/IOSessionRaw.hpp"
#include "VectorTransferUpload.hpp"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/endian/conversion.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace vextro {
namespace testing {

class VectorTransferSessionLink : public VectorUploadLink {
public:
  /// Connects to the simulator on 127.0.0.1:port and completes the hello
  /// exchange at API level 4. A service step pumps the session on every
  /// `pumpEvery`-th call.
  explicit VectorTransferSessionLink(uint16_t port, unsigned pumpEvery = 1)
      : m_session(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), port)),
        m_pumpEvery(pumpEvery == 0 ? 1 : pumpEvery) {
    m_session.readLine();
    const std::string answer = "proto bin v4 r70000\n";
    m_session.transfer(answer.data(), static_cast<uint32_t>(answer.size()));
    m_session.flush();
    SessionRawSeqRD_t& ok = waitFor([](const SessionRawSeqRD_t& r) { return r.replyTag == 0; });
    if (ok.messageType != 1) {
      throw std::runtime_error("the simulator refused the hello answer");
    }
    ok.markConsumed();
  }

  /// Pumps until an unconsumed record satisfies `match` (5 s at most).
  SessionRawSeqRD_t& waitFor(const std::function<bool(const SessionRawSeqRD_t&)>& match) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      for (SessionRawSeqRD_t& r : m_queue) {
        if (!r.isConsumed() && match(r)) {
          return r;
        }
      }
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("no such record from the simulator");
      }
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  IOSessionRaw& session() { return m_session; }
  boost::shared_ptr<TimeTracker> clockPointer() { return m_clock; }

  uint16_t nextReplyTag() override { return m_tag = m_tag == 0xFFFF ? 1 : uint16_t(m_tag + 1); }
  bool sendQueueFull() override { return m_session.sendQueueFull(); }
  uint8_t* queueBlock(uint16_t type, uint16_t tag, uint32_t payloadSize) override {
    return m_session.transferPacked(type, tag, payloadSize);
  }
  void flush() override { m_session.flush(); }
  void waitForTransfer(std::chrono::milliseconds timeout) override { m_session.waitForData(timeout); }
  bool serviceStep() override {
    if (++m_steps % m_pumpEvery != 0) {
      return false;
    }
    pump();
    return true;
  }
  void pump() override {
    m_session.read(m_queue);
    m_clock->update();
  }
  SessionRawQueue_t& receiveQueue() override { return m_queue; }
  RecvQueueCursor& replyCursor() override { return m_cursor; }
  void dropPendingDataIfIdle() override {}
  TimeTracker& clock() override { return *m_clock; }
  [[noreturn]] void reportCommandError(const SessionRawSeqRD_t& record) override {
    if (record.messageType == 16 && record.payloadLength >= 2) {
      QV_THROW(QVAPIServerException(boost::endian::load_little_u16(record.payload)));
    }
    QV_THROW(QVAPICommandException());
  }

private:
  IOSessionRaw m_session;
  SessionRawQueue_t m_queue;
  RecvQueueCursor m_cursor;
  boost::shared_ptr<TimeTracker> m_clock = TimeTracker::create();
  uint16_t m_tag = 0;
  unsigned m_pumpEvery;
  uint64_t m_steps = 0;
};

} // namespace testing
} // namespace vextro
