#pragma once
// The implementation of ConnectionState. Each group of operations lives in
// a source file of its own; all of them talk to the server through the
// request engine.

#include "APIDeserializer.hpp"
#include "ConnectionState.hpp"
#include "RequestEngine.hpp"
#include "ScopeFramesTracker.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

/// The build's own revision, sent in the hello answer.
uint64_t clientBuildRevision();

class ConnectionStateImpl : public ConnectionState {
public:
  /// Hello revisions below these are refused.
  static constexpr uint64_t minimumLegacyRevision = 34346;
  static constexpr uint64_t minimumDataServerRevision = 27000;
  /// First data-server revision with transactions and the high-level get.
  static constexpr uint64_t transactionsRevision = 63300;
  static constexpr uint16_t defaultPort = 8005;

  ConnectionStateImpl();
  ~ConnectionStateImpl() override;

  void disconnect() override;
  void setCancelCallback(const std::shared_ptr<CancelCallback>& callback) override;
  void setProgressCallback(const std::shared_ptr<ProgressCallback>& callback) override;
  /// Besides the level check (QVAPILevelException, nothing changed):
  /// QVSocketException "resolve: ..." when the host cannot be resolved and
  /// QVAPIConnectionException when no session opens (both: nothing changed);
  /// after that every failure closes the session again: the hello errors of
  /// IOSessionRaw::readLine, QVAPILevelException for a legacy server above
  /// level 1, QVAPIConnectionException for an unknown hello, a revision
  /// below the minimum or an answer of another type, QVAPITimeoutException
  /// when no answer comes within 15 s, QVAPIServerException for an error answer.
  void connect(const char* host, uint16_t port, QVAPIVersion_enum level) override;
  bool isConnected() const override { return m_engine.hasOpenSession(); }
  void getConnectionAPILevel(QVAPIVersion_enum& level) const override { level = m_apiLevel; }
  void closeSession() override;

  std::vector<std::string> listNodes(const std::string& path, uint32_t flags) override;
  void listNodesLegacy(const std::string& path, char* buffer, uint32_t capacity, uint32_t flags) override;
  std::string listNodesJSON(const std::string& path, uint32_t flags) override;
  void update() override;
  void connectDevice(const std::string& serial, const std::string& interface,
                     const char* parameters) override;
  void disconnectDevice(const std::string& serial) override;
  void getDoubleData(const std::string& path, QVDoubleData& value) override;
  void getComplexData(const std::string& path, std::complex<double>& value) override;
  void getIntegerData(const std::string& path, QVIntegerData& value) override;
  void getBinaryData(const std::string& path, uint8_t* buffer, uint32_t& length, uint32_t capacity) override;
  void getSample(const std::string& path, void* buffer, uint32_t size, uint16_t valueType) override;
  double setDoubleData(const std::string& path, const double* value, SetValueMode_enum mode) override;
  int64_t setIntegerData(const std::string& path, const int64_t* value, SetValueMode_enum mode) override;
  void setComplexData(const std::string& path, SetValueMode_enum mode, double real,
                      double imaginary) override;
  void setBinaryData(const std::string& path, const uint8_t* bytes, const uint32_t* length, uint32_t capacity,
                     SetValueMode_enum mode) override;
  void sync() override;
  void echoDevice(const std::string& device) override;
  void subscribe(const std::string& path, bool subscribe) override;
  bool subscribeAsync(const std::string& path, bool subscribe, uint32_t callerTag) override;
  void poll(QVEvent* event, uint32_t timeoutMilliseconds) override;
  /// poll, with the element data placed as `placement` says.
  void poll(QVEvent* event, uint32_t timeoutMilliseconds, APIDeserializer::EventData placement);
  /// The record poll would return next, when it is a streamed record
  /// already in the receive queue (neither a reply nor a scope record):
  /// taken without pumping and without the error scan, which such records
  /// do not concern. False, leaving everything as it was, otherwise. The
  /// element data is placed as `placement` says.
  bool takeQueuedStreamedRecord(QVEvent& event,
                                APIDeserializer::EventData placement = APIDeserializer::EventData::copied);
  /// The queued streamed records that continue the event's stream, its
  /// value type and the path in its first `pathLength` path bytes (which
  /// the event keeps), at most `limit`: each in turn in `event`, handed to
  /// `take`, which must not poll. Stops at the first record that does not
  /// continue the stream; a vector or scope event takes none. Returns how
  /// many were taken. For taking a run of records of one stream right
  /// after the record before, without a pass of the poll for each. Each
  /// record's element data is placed as `placement` says.
  size_t takeQueuedRun(QVEvent& event, size_t pathLength, size_t limit, const std::function<void(QVEvent&)>& take,
                       APIDeserializer::EventData placement = APIDeserializer::EventData::copied);
  void getValueAsPollData(const std::string& path) override;
  bool getValueAsPollDataAsync(const std::string& path, uint32_t callerTag) override;
  void setVector(const std::string& path, const void* data, QVVectorElementType_enum elementType,
                 uint64_t count, SetValueMode_enum mode) override;
  bool isTarvoServer() const override { return m_legacyServer; }
  bool supportsTransactions() const override { return m_transactionsSupported; }
  bool supportsHighLevelGet() const override { return m_highLevelGetSupported; }
  void beginTransaction() override;
  void endTransaction() override;

  /// The request machinery, for the operations and for tests.
  RequestEngine& engine() { return m_engine; }

private:
  /// A value as the server reports it in the answer to a numeric set.
  struct ReportedValue {
    uint16_t valueType = 0;
    double real = 0.0;
    double imaginary = 0.0;
    int64_t integer = 0;
  };

  void clearServerFlags();

  void getDoubleIntegerData(const std::string& path, double* asDouble, int64_t* asInteger);
  /// Sends the set in the message buffer as the mode asks; the tag to
  /// check the answer under, or 0 when nothing is awaited.
  uint16_t sendSet(uint16_t plainType, uint16_t syncType, const std::string& path, SetValueMode_enum mode);
  ReportedValue processSetNumericReply(uint16_t tag, const std::string& path, QVValueType_enum setType);
  void processSetBytesReply(uint16_t tag, const std::string& path, uint32_t length);
  std::string listNodesRaw(const std::string& path, uint32_t flags);

  void syncServer();
  void syncTarvoDevices();
  void echoSyncDevice(const std::string& device);
  void echoSyncDevices(const std::vector<std::string>& devices);
  /// Polls until every device's echo node streamed `echoValue` (15 s).
  void waitResponseTarvo(const std::vector<std::string>& devices, uint32_t echoValue);
  /// Removes echo subscriptions after a failure; logs what it cannot remove.
  void unsubscribeQuietly(const std::vector<std::string>& paths, size_t first);

  /// One scan of the receive queue from the poll cursor; true when the
  /// event holds a record.
  bool takeStreamedRecord(QVEvent& event, APIDeserializer::EventData placement);
  /// The first unconsumed record from the poll cursor, which stays on it,
  /// when it is a plain streamed record; null otherwise.
  SessionRawSeqRD_t* nextQueuedStreamedRecord();
  bool offerScopeRecord(SessionRawSeqRD_t& record, const std::string& path, QVEvent& event);
  bool deliverDueScopeRecords(QVEvent& event);
  /// Forgets every partly assembled scope block, with the records held for it.
  void discardScopeTrackers();

  std::weak_ptr<CancelCallback> m_cancelCallback;
  std::weak_ptr<ProgressCallback> m_progressCallback;
  QVAPIVersion_enum m_apiLevel = QV_API_LEVEL1;
  RequestEngine m_engine;
  /// One per scope stream, by path exactly as received. Declared after the
  /// engine: trackers refer to its receive queue.
  std::map<std::string, std::unique_ptr<ScopeFramesTracker>> m_scopeTrackers;
  bool m_legacyServer = false;
  bool m_transactionsSupported = false;
  bool m_highLevelGetSupported = false;
};

} // namespace vextro
