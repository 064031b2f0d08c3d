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
  virtual bool isConnected() const = 0;
  /// The level of the open session; 1 when none is open.
  virtual void getConnectionAPILevel(QVAPIVersion_enum& level) const = 0;
  /// Drops the session, if any; never throws.
  virtual void closeSession() = 0;

  virtual std::vector<std::string> listNodes(const std::string& path, uint32_t flags) = 0;
  virtual void listNodesLegacy(const std::string& path, char* buffer, uint32_t capacity, uint32_t flags) = 0;
  virtual std::string listNodesJSON(const std::string& path, uint32_t flags) = 0;
  virtual void update() = 0;
  /// `parameters` may be null.
  virtual void connectDevice(const std::string& serial, const std::string& interface,
                             const char* parameters) = 0;
  virtual void disconnectDevice(const std::string& serial) = 0;
  virtual void getDoubleData(const std::string& path, QVDoubleData& value) = 0;
  virtual void getComplexData(const std::string& path, std::complex<double>& value) = 0;
  virtual void getIntegerData(const std::string& path, QVIntegerData& value) = 0;
  virtual void getBinaryData(const std::string& path, uint8_t* buffer, uint32_t& length,
                             uint32_t capacity) = 0;
  virtual void getSample(const std::string& path, void* buffer, uint32_t size, uint16_t valueType) = 0;
  virtual void setDoubleData(const std::string& path, const double* value, SetValueMode_enum mode) = 0;
  virtual void setIntegerData(const std::string& path, const int64_t* value, SetValueMode_enum mode) = 0;
  virtual void setComplexData(const std::string& path, SetValueMode_enum mode, double real,
                              double imaginary) = 0;
  virtual void setBinaryData(const std::string& path, const uint8_t* bytes, const uint32_t* length,
                             uint32_t capacity, SetValueMode_enum mode) = 0;
  virtual void sync() = 0;
  virtual void echoDevice(const std::string& device) = 0;
  virtual void subscribe(const std::string& path, bool subscribe) = 0;
  /// False when carried out synchronously (legacy server).
  virtual bool subscribeAsync(const std::string& path, bool subscribe, uint32_t callerTag) = 0;
  virtual void poll(QVEvent* event, uint32_t timeoutMilliseconds) = 0;
  virtual void getValueAsPollData(const std::string& path) = 0;
  virtual bool getValueAsPollDataAsync(const std::string& path, uint32_t callerTag) = 0;
  virtual void setVector(const std::string& path, const void* data, QVVectorElementType_enum elementType,
                         uint64_t count, SetValueMode_enum mode) = 0;
  /// The server answered with the legacy hello.
  virtual bool isTarvoServer() const = 0;
  virtual bool supportsTransactions() const = 0;
  virtual bool supportsHighLevelGet() const = 0;
  virtual void beginTransaction() = 0;
  virtual void endTransaction() = 0;

protected:
  ConnectionState() = default;

private:
  uint32_t m_magic = liveMagic;
  std::string m_lastError;
};

} // namespace vextro
