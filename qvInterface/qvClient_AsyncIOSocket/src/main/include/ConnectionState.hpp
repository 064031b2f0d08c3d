#pragma once
// The client connection to one data server: connecting and closing, gets and
// sets of node values, subscriptions, node lists, device commands,
// synchronisation, transactions and polling of streamed data. One user at a
// time: the calling thread also drives the socket until a call returns.
// Errors are exceptions of the QVException family. Operations that need a
// session raise QVAPIConnectionException before sending anything when none
// is open.

#include "QVEvent.hpp"
#include "QVValueType.hpp"
#include "VectorTransferCallbacks.hpp"
#include "VectorTransferItem.hpp"

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

using QVDoubleData = double;
using QVIntegerData = int64_t;

class ConnectionState {
public:
  enum SetValueMode_enum : uint32_t {
    /// Send, flush, wait for the set reply and check it.
    SET_MODE_PLAIN = 0,
    /// The synchronising form of the set request, then as plain.
    SET_MODE_SYNC = 1,
    /// Send, flush, return; a later error reply surfaces at a later call.
    SET_MODE_ASYNC = 2,
    /// Queued inside a transaction without flushing (plain on a legacy server).
    SET_MODE_TRANSACTION = 3,
  };

  static constexpr uint32_t liveMagic = 0x37e35cc8;

  /// A new, unconnected connection; the caller owns it.
  static std::unique_ptr<ConnectionState> create();

  virtual ~ConnectionState();

  /// Copies at most capacity - 1 characters of the last error text and a
  /// NUL into `buffer`; writes nothing when `capacity` is 0.
  /// QVAPILengthException when the text does not fit whole (the truncated
  /// copy stays in the buffer).
  void getLastError(char* buffer, uint32_t capacity) const;
  /// Stores the text for getLastError; never throws.
  void setLastError(const std::string& text) noexcept;
  /// liveMagic while the object lives, 0 once destroyed.
  uint32_t magic() const { return m_magic; }

  /// Closes the session and forgets everything received over it.
  virtual void disconnect() = 0;
  /// Long transfers consult the callbacks; only weak references are kept.
  virtual void setCancelCallback(const std::shared_ptr<CancelCallback>& callback) = 0;
  virtual void setProgressCallback(const std::shared_ptr<ProgressCallback>& callback) = 0;
  /// Opens a session to `host` (null: the local machine) and `port` (0:
  /// 8005), exchanges the hello at API level `level` (0, 1, 4, 5 or 6).
  virtual void connect(const char* host, uint16_t port, QVAPIVersion_enum level) = 0;
  /// False also once the transport has ended the session (framing error,
  /// send stall, reset, peer closed); calls then raise that failure again.
  virtual bool isConnected() const = 0;
  /// The level of the open session; 1 when none is open.
  virtual void getConnectionAPILevel(QVAPIVersion_enum& level) const = 0;
  /// Drops the session, if any; never throws.
  virtual void closeSession() = 0;

  /// The paths under `path` (flags: qvListEnum bits, passed on). A path
  /// list (a comma) raises QVAPIException "Multiple path expressions are
  /// not allowed in listNodes()." before anything is sent.
  virtual std::vector<std::string> listNodes(const std::string& path, uint32_t flags) = 0;
  /// The same list as one NUL-terminated text, the last line feed removed;
  /// QVAPILengthException when it does not fit `capacity`.
  virtual void listNodesLegacy(const std::string& path, char* buffer, uint32_t capacity, uint32_t flags) = 0;
  /// JSON descriptions of the nodes under `path`.
  virtual std::string listNodesJSON(const std::string& path, uint32_t flags) = 0;
  /// Lets the server look for devices.
  virtual void update() = 0;
  /// Waits up to 20 s for the server to connect the device. `parameters`
  /// may be null.
  virtual void connectDevice(const std::string& serial, const std::string& interface,
                             const char* parameters) = 0;
  virtual void disconnectDevice(const std::string& serial) = 0;

  // Gets: one node's current value. Errors: QVAPINotFoundException when
  // the path names no node or several; QVAPITimeoutException after 15 s
  // without an answer; QVAPIServerException for an error reply; corrupted
  // data for a reply shorter than its fields.

  /// A double or integer node as a double (integers converted to the
  /// nearest double). QVException for a node of another type.
  virtual void getDoubleData(const std::string& path, QVDoubleData& value) = 0;
  /// A complex node. QVException for a node of another type.
  virtual void getComplexData(const std::string& path, std::complex<double>& value) = 0;
  /// A double or integer node as an integer (doubles truncated toward zero).
  virtual void getIntegerData(const std::string& path, QVIntegerData& value) = 0;
  /// A byte-array node: its size goes to `length` (also when it does not
  /// fit), its bytes to `buffer` without terminator. The value must leave
  /// two bytes of `capacity` to spare, else QVAPILengthException.
  virtual void getBinaryData(const std::string& path, uint8_t* buffer, uint32_t& length,
                             uint32_t capacity) = 0;
  /// The first `size` bytes of a sample record of `valueType` (e.g. 3 with
  /// 64 bytes for a demodulator sample). QVAPINotFoundException when the
  /// node answers with another value type.
  virtual void getSample(const std::string& path, void* buffer, uint32_t size, uint16_t valueType) = 0;

  // Sets: the mode decides the request, the flush and the wait (see
  // SetValueMode_enum). Waiting sets check every record of the answer:
  // QVAPINotFoundException when no node was set, QVAPIServerException for an
  // error reply, QVException for a record of the wrong type or count.
  // Asynchronous sets and sets inside a transaction leave their answer to
  // poll; an error reply to them is raised by a later request.

  /// Returns the value the server reports as set (the first record of
  /// the answer) when the set waits for it; otherwise `*value`. QVException
  /// naming the path when the node is complex.
  virtual double setDoubleData(const std::string& path, const double* value, SetValueMode_enum mode) = 0;
  /// As setDoubleData; a double reported by the server is truncated toward zero.
  virtual int64_t setIntegerData(const std::string& path, const int64_t* value, SetValueMode_enum mode) = 0;
  virtual void setComplexData(const std::string& path, SetValueMode_enum mode, double real,
                              double imaginary) = 0;
  /// Writes `*length` bytes; `capacity` is not used. The answer reports only
  /// the byte count, which must match (else QVAPIInternalException).
  virtual void setBinaryData(const std::string& path, const uint8_t* bytes, const uint32_t* length,
                             uint32_t capacity, SetValueMode_enum mode) = 0;
  /// Waits until the server (or, on a legacy server, every device) has
  /// carried out every earlier request; streamed data received before
  /// that is dropped.
  virtual void sync() = 0;
  /// sync for one device on a legacy server; a plain sync otherwise.
  virtual void echoDevice(const std::string& device) = 0;
  virtual void subscribe(const std::string& path, bool subscribe) = 0;
  /// Sends without waiting; the server's asynchronous reply carries
  /// `callerTag`. False when carried out synchronously (legacy server).
  virtual bool subscribeAsync(const std::string& path, bool subscribe, uint32_t callerTag) = 0;
  /// The next streamed record (or reassembled scope record) into `event`;
  /// value type 0 when none came within the time-out. Replies nobody waits
  /// for are cleared on the way; error replies among them are kept for the
  /// next request. A malformed record is consumed before its error is raised.
  virtual void poll(QVEvent* event, uint32_t timeoutMilliseconds) = 0;
  /// Asks for the value as streamed data, which poll then returns.
  virtual void getValueAsPollData(const std::string& path) = 0;
  /// The same without waiting (false: done synchronously, legacy server).
  virtual bool getValueAsPollDataAsync(const std::string& path, uint32_t callerTag) = 0;
  /// Writes `count` elements to a vector node (see uploadVector). Inside a
  /// transaction the blocks leave with the transaction end. The cancel and
  /// progress callbacks apply.
  virtual void setVector(const std::string& path, const void* data, QVVectorElementType_enum elementType,
                         uint64_t count, SetValueMode_enum mode) = 0;
  /// The server answered with the legacy hello.
  virtual bool isTarvoServer() const = 0;
  virtual bool supportsTransactions() const = 0;
  /// Whether the core may read node trees in one exchange (its getNodes).
  virtual bool supportsHighLevelGet() const = 0;
  /// Sets in SET_MODE_TRANSACTION that follow are queued and leave with
  /// endTransaction. Nothing on a legacy server.
  virtual void beginTransaction() = 0;
  /// Sends the queued requests and waits up to 60 s for the end reply; an
  /// error reply to a set of the transaction (or to an earlier request) is
  /// raised here, after the end went out. On a legacy server an echo
  /// synchronisation of every device.
  virtual void endTransaction() = 0;

protected:
  ConnectionState() = default;

private:
  uint32_t m_magic = liveMagic;
  std::string m_lastError;
};

} // namespace vextro
