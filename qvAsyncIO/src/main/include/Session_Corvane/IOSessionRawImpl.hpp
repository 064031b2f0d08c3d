#pragma once
// Machinery behind IOSessionRaw (see there for the operations).

#include "Interface_IP/HandleTCPIP.hpp"
#include "Interface_IP/TransferBuffer_TCPIP.hpp"
#include "Proto_CorvaneSession/StateEngineRD_SessionRaw.hpp"
#include "Session_Corvane/GatherBufferSessionRaw.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

class IOSessionRawImpl {
public:
  /// Receive buffer states.
  enum BufferStatus : uint32_t {
    statusNew = 1,
    statusIdle = 2,
    statusReceiving = 16,
    statusReceived = 32,
    statusReferenced = 64
  };

  /// Bytes asked for by one receive, less than a buffer holds: parsed soon
  /// after the kernel's copy, 128 KiB are still in the cache (1 MiB are not).
  static constexpr size_t receiveSize = 128 * 1024;
  static_assert(receiveSize <= ReadBuffer_TCPIP::capacity);
  /// Receives are started while no more than this many are outstanding.
  static constexpr size_t readAhead = 12;
  /// The pool shrinks back towards this size once buffers are free again.
  static constexpr size_t keptReceiveBuffers = 14;
  /// A gathered payload that still misses this many bytes is received
  /// straight into its gathering buffer, once the receives in flight are in.
  static constexpr size_t directReceiveMinimum = 1048576;
  /// Buffer indexes from 0x8000 name temporary buffers.
  static constexpr size_t maxReceiveBuffers = 0x8000;
  static constexpr int socketBufferSize = 1048576;

  IOSessionRawImpl(const boost::asio::ip::tcp::endpoint& endpoint, std::chrono::milliseconds transferTimeout);
  ~IOSessionRawImpl();

  std::string readLine(size_t maxLength, std::chrono::milliseconds timeout);
  void transfer(const char* text, uint32_t length);
  void transfer(uint16_t messageType, uint16_t replyTag, std::vector<uint8_t>& payload);
  void transferPacked(uint16_t messageType, uint16_t replyTag, const std::vector<uint8_t>& payload);
  uint8_t* transferPacked(uint16_t messageType, uint16_t replyTag, uint32_t payloadSize);
  void flush();
  size_t read(SessionRawQueue_t& queue);
  void waitForData(std::chrono::milliseconds timeout);
  bool sendQueueFull();
  bool ended() const { return static_cast<bool>(m_failure); }

  size_t receiveBufferCount() const { return m_buffers.size(); }
  const GatherBufferSessionRaw& fillingQueue() const { return *m_filling; }
  const StateEngineRD_SessionRaw& engine() const { return m_engine; }
  /// Payloads whose rest was received straight into their gathering buffer.
  size_t directReceiveCount() const { return m_directReceives; }

private:
  void open(const boost::asio::ip::tcp::endpoint& endpoint);
  void flushQueued();
  /// Sends what is queued first when the filling buffer cannot take more
  /// (a `packed` block: `GatherBufferSessionRaw::mustSendBeforeAppend`).
  void makeRoomToAppend(bool packed = false);
  size_t readQueued(SessionRawQueue_t& queue);
  /// How many receives may be outstanding before no more are started.
  size_t receivesAhead() const;
  void startReceive(uint16_t index);
  /// Starts the direct receive once nothing else is to come before it.
  void startDirectReceive();
  /// Bytes the direct receive brought since the last call; hands the payload
  /// to the engine once complete.
  size_t collectDirectReceive(SessionRawQueue_t& queue);
  void releaseReceiveBuffer(uint16_t index);
  /// Runs `step`; a failure closes the session and is kept for later calls.
  template <typename Step> auto guarded(Step&& step);

  std::shared_ptr<HandleTCPIP> m_handle;
  std::chrono::milliseconds m_transferTimeout;
  std::unique_ptr<GatherBufferSessionRaw> m_filling;
  std::unique_ptr<GatherBufferSessionRaw> m_inFlight;
  std::vector<std::unique_ptr<ReadBuffer_TCPIP>> m_buffers;
  std::vector<uint32_t> m_status;
  std::deque<uint16_t> m_outstanding;
  std::deque<uint16_t> m_ready;
  StateEngineRD_SessionRaw m_engine;
  /// Declared after the engine, whose gathering buffer it may write into.
  DirectRead_TCPIP m_directRead;
  uint64_t m_directCounted = 0;
  size_t m_directReceives = 0;
  /// Set by a direct receive: the block after it may be large too, so one
  /// receive goes ahead until it shows what follows.
  bool m_probing = false;
  std::exception_ptr m_failure;
};

} // namespace vextro
