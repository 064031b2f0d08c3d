#pragma once
// The core's connection to one data server: the client connection plus the
// command log, connect errors that name host and port, byte values through
// a 64 KiB buffer, transactions that fall back to plain sets, tracked
// asynchronous requests, time bases and timestamps of untimed values,
// node-tree gets, event polling, program upload and usage events.
//
// The core server owns one and every module owns one of its own. A
// connection serves one thread at a time; that thread also drives the
// socket. Every API call writes its command-log entry before its request
// goes out, so failed calls are logged too. Unless said otherwise, a call
// raises the client connection's exceptions unchanged (without a session:
// QVAPIConnectionException).

#include "CommandLog/CommandLogWriter.hpp"
#include "ConnectionStateImpl.hpp"
#include "CoreConnection/AsyncRequestTracker.hpp"
#include "CoreConnection/DeviceTimestamps.hpp"
#include "CoreConnection/HeldEvents.hpp"
#include "CoreNode/CoreNodeTree.hpp"
#include "CoreNode/SampleRecords.hpp"
#include "CoreNode/qvNode.hpp"
#include "TimeTracker.hpp"

#include <boost/shared_ptr.hpp>

#include <array>
#include <complex>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

/// The request tag after `tag`: 1 after 0xFFFFFFFF, never 0.
uint32_t nextRequestTag(uint32_t tag);

class CoreConnection {
public:
  /// Size of the buffer that byte and text values pass through.
  static constexpr size_t byteBufferSize = 65536;

  /// Creates the client connection; does not connect.
  CoreConnection(const std::string& host, uint16_t port, QVAPIVersion_enum apiLevel);
  /// Disconnects when a connect was requested; never throws.
  ~CoreConnection();
  CoreConnection(const CoreConnection&) = delete;
  CoreConnection& operator=(const CoreConnection&) = delete;

  // Connecting.

  /// Connects with the stored host, port and level; nothing when connected.
  /// QVAPIException "Unsupported API level for specified server on host
  /// '<host>' and port <port>. Make sure that the selected API level <level>
  /// is supported." or "Could not connect to a Valtor Instruments data server
  /// on host '<host>' and port <port>. Make sure that the server is running,
  /// host / port names are correct, API / DataServer versions match." (any
  /// other failure appends " " and its message). A new session forgets the
  /// device timestamps.
  void connect();
  /// Stores host, port and level, then connect(). While connected:
  /// QVAPIException "Host, port and API level can only be changed if socket
  /// is disconnected." and nothing changes.
  void connect(const std::string& host, uint16_t port, QVAPIVersion_enum apiLevel);
  /// Closes the session when a connect was requested.
  void disconnect();
  /// False also once the transport has ended the session.
  bool isConnected() const;
  /// The level of the open session (1 without one).
  QVAPIVersion_enum getConnectionAPILevel() const;
  const std::string& host() const { return m_host; }
  uint16_t port() const { return m_port; }
  QVAPIVersion_enum apiLevel() const { return m_apiLevel; }

  // Command log.

  /// Opens `fileName` (truncated) unless a log file is open, then sets the
  /// mask (CommandLogCode bits). QVException "Cannot open log file." when
  /// it cannot be opened; nothing changes then.
  void logOn(uint32_t flags, const std::string& fileName);
  /// Closes the log file; later entries are dropped until the next logOn.
  void logOff();
  /// 0 Telnet, 1 MATLAB, 2 Python, 3 .NET (CommandLogStyle).
  void setLogStyle(uint32_t style);
  bool logFileOpen() const { return m_logFileOpen; }
  /// Moves the last entry's text into `entry`, leaving none.
  void takeLastLogEntry(std::string& entry);
  /// Writes `text` as a log line of its own, whatever the mask.
  void writeLogLine(const std::string& text);
  /// While suspended (nestable) nothing is logged.
  void suspendLogging();
  void resumeLogging();

  /// Long transfers consult the callbacks; neither side keeps them alive.
  void setCancelCallback(const std::weak_ptr<CancelCallback>& callback);
  void setProgressCallback(const std::weak_ptr<ProgressCallback>& callback);

  // Gets.

  double getDouble(const std::string& path);
  int64_t getInt(const std::string& path);
  std::complex<double> getComplex(const std::string& path);
  qvDemodSample getSample(const std::string& path);
  qvDioSample getDIO(const std::string& path);
  qvAuxInSample getAuxInSample(const std::string& path);
  /// At most 65534 bytes (QVAPILengthException for a longer value).
  std::vector<uint8_t> getByte(const std::string& path);
  /// The text up to the first NUL byte.
  std::string getString(const std::string& path);
  /// The value arrives later as a polled event.
  void getAsEvent(const std::string& path);
  /// The same without waiting, the reply carrying `tag`; false when done
  /// synchronously (legacy server). Not tracked.
  bool getAsEventAsync(const std::string& path, uint32_t tag);

  // Sets: plain (waits for the reply), async (does not wait), sync (waits
  // until applied; returns what the server reports as set).

  void setDouble(const std::string& path, double value);
  void asyncSetDouble(const std::string& path, double value);
  double syncSetDouble(const std::string& path, double value);
  void setInt(const std::string& path, int64_t value);
  void asyncSetInt(const std::string& path, int64_t value);
  int64_t syncSetInt(const std::string& path, int64_t value);
  void setComplex(const std::string& path, double real, double imaginary);
  /// QVAPILengthException for more than 0xFFFFFFFF bytes.
  void setByte(const std::string& path, const std::vector<uint8_t>& bytes);
  void asyncSetByte(const std::string& path, const std::vector<uint8_t>& bytes);
  /// At most 65536 bytes (else QVAPILengthException after the log entry);
  /// `bytes` becomes the value reported as set.
  void syncSetByte(const std::string& path, std::vector<uint8_t>& bytes);
  /// The text's bytes, without a NUL.
  void setString(const std::string& path, const std::string& text);
  void asyncSetString(const std::string& path, const std::string& text);
  /// As syncSetByte; `text` becomes the value reported as set.
  void syncSetString(const std::string& path, std::string& text);
  void setVector(const std::string& path, const void* data, QVVectorElementType_enum elementType,
                 uint64_t count);

  // Subscriptions, lists, device commands.

  void subscribe(const std::string& path);
  void unsubscribe(const std::string& path);
  /// Without waiting, the reply carrying `tag`; false when done
  /// synchronously. Not tracked.
  bool subscribeAsync(const std::string& path, uint32_t tag);
  bool unsubscribeAsync(const std::string& path, uint32_t tag);
  std::vector<std::string> listNodes(const std::string& path, uint32_t flags);
  std::string listNodesJSON(const std::string& path, uint32_t flags);
  /// Nothing (not even a log entry) when not connected.
  void update();
  void connectDevice(const std::string& serial, const std::string& interface, const std::string& parameters);
  void disconnectDevice(const std::string& serial);
  void sync();
  void echoDevice(const std::string& device);
  /// The next streamed record into `event` (value type 0 when none came
  /// within the time-out), its element data placed as `placement` says
  /// (held events always come copied). Not logged.
  void pollEventRaw(QVEvent& event, uint32_t timeoutMilliseconds,
                    APIDeserializer::EventData placement = APIDeserializer::EventData::copied);
  /// An event taken that its caller could not file (an interrupt ended the
  /// wait for its node's time base): the next event read, by any poll of
  /// the connection, is a copy of it.
  void putBackEvent(const QVEvent& event) { m_heldEvents.holdFirst(event); }
  /// The client's run take (`ConnectionStateImpl::takeQueuedRun`); takes
  /// nothing while events are held back, which come first.
  size_t takeQueuedRun(QVEvent& event, size_t pathLength, size_t limit, const std::function<void(QVEvent&)>& take,
                       APIDeserializer::EventData placement = APIDeserializer::EventData::copied);
  /// The client's clock as read at its last receive (no clock is read).
  TimeTracker::clock::time_point receiveTime() const;

  // Transactions: on a server without them begin and end do nothing and
  // the transactional sets are the plain sets.

  void beginTransaction();
  void endTransaction();
  void transactionalSetDouble(const std::string& path, double value);
  void transactionalSetInt(const std::string& path, int64_t value);
  void transactionalSetComplex(const std::string& path, double real, double imaginary);
  void transactionalSetByte(const std::string& path, const std::vector<uint8_t>& bytes);
  void transactionalSetVector(const std::string& path, const void* data, QVVectorElementType_enum elementType,
                              uint64_t count);

  // Tracked asynchronous requests: sent under the next tag and tracked
  // until a poll checks the reply (or 60 s pass).

  /// The next request tag: 1, 2, ..., 0xFFFFFFFF, 1, ...
  uint32_t nextTag();
  void asyncSubscribe(const std::string& path);
  void asyncUnsubscribe(const std::string& path);
  void asyncGetAsEvent(const std::string& path);

  // Time bases and timestamps.

  /// Seconds per timestamp tick of the path's device (or of the server for
  /// "/qv/" and "/session/" paths), read once per base path and cached.
  /// QVAPIException "Could not extract base path from '<path>'." for another
  /// path; QVException naming the node when the value read is not a
  /// positive finite time base.
  double getTimeBase(const std::string& path);
  /// The last timestamp known for the device (1 for a new one).
  uint64_t deviceTimestamp(const std::string& device);

  // Node-tree gets: one node per node path, with time base and, for
  // untimed values, a timestamp.

  /// Logged; the high-level get where the server has it, else the legacy
  /// get (on a legacy server with the settings-only bit of `flags` alone).
  std::vector<qvNode::Ptr_t> get(const std::string& path, uint32_t flags);
  /// The legacy get of settings only, not logged.
  std::vector<qvNode::Ptr_t> getLegacySettingsOnly(const std::string& path, uint32_t flags);
  std::vector<qvNode::Ptr_t> getNodesHighLevel(const std::string& path, uint32_t flags);
  /// Lists the leaves, asks for each value as an event and collects them
  /// until all came, 10 s pass without data or 60 s in all; missing nodes
  /// are logged ("Unable to get node(s):") and left out. Streamed data of
  /// other paths that arrives meanwhile is kept for the next poll.
  std::vector<qvNode::Ptr_t> getLegacy(const std::string& path, uint32_t flags);

  // Event polling.

  /// Marks a poll under way on the client for as long as it lives: the
  /// requests the poll makes itself leave the streamed data to it
  /// (RequestEngine::setPollUnderWay).
  class PollUnderWay {
  public:
    explicit PollUnderWay(CoreConnection& connection);
    ~PollUnderWay();
    PollUnderWay(const PollUnderWay&) = delete;
    PollUnderWay& operator=(const PollUnderWay&) = delete;

  private:
    CoreConnection& m_connection;
  };

  /// One event as a node, or a qvNodeNone after the time-out. QVException
  /// "Unknown event type." for a value type without container. An interrupt
  /// of the wait for the event's time base leaves the event to the next call.
  qvNode::Ptr_t pollEvent(uint32_t timeoutMilliseconds);
  /// Collects events for `durationSeconds` into `tree` (new nodes get
  /// `chunkCount` chunks, the time base and the FILL/THROW/DETECT bits of
  /// `flags`), checks asynchronous replies and expires old requests.
  /// QVException "Recording time must be positive." for a duration <= 0.
  void poll(double durationSeconds, uint32_t timeoutMilliseconds, CoreNodeTree& tree, uint32_t flags,
            uint64_t chunkCount);

  // Program upload, usage events, device check.

  /// Writes the memory image in `fileName` to "/<device>/cpus/0/program"
  /// after checking it against the free program memory. QVException "Can't
  /// read mem file <file>. <reason>" or "Program is too large. Available RAM
  /// size <n>bytes, needed <m>bytes.".
  void programRT(const std::string& device, const std::string& fileName);
  /// Writes `text` to the usage-event node when the server has it; never
  /// logged.
  void sendUsageEvent(const std::string& text);
  /// Whether "/qv/devices/connected" lists the device (always true on a
  /// legacy server).
  bool isDeviceConnected(const std::string& device);

private:
  void readBinary(const std::string& path, std::vector<uint8_t>& bytes);
  void setByteImpl(const std::string& path, const std::vector<uint8_t>& bytes,
                   ConnectionState::SetValueMode_enum mode);
  void syncSetByteImpl(const std::string& path, std::vector<uint8_t>& bytes);
  struct LegacyGet;

  /// A new node for the event with one chunk, the path's time base and the
  /// event appended.
  qvNode::Ptr_t prepareEventNode(const QVEvent& event);
  /// The next event: one held back by a legacy get, else the client's.
  void nextEvent(QVEvent& event, uint32_t timeoutMilliseconds,
                 APIDeserializer::EventData placement = APIDeserializer::EventData::copied);
  void handleLegacyEvent(LegacyGet& get, const QVEvent& event);
  void stampUntimedPolled(qvNode& node, const std::string& path);
  void checkAsyncReplies(const QVEvent& event);
  /// One polled event into its node of the tree, created when new.
  void fileEvent(const QVEvent& event, CoreNodeTree& tree, uint32_t flags, uint64_t chunkCount);

  std::unique_ptr<ConnectionStateImpl> m_client;
  std::string m_host;
  uint16_t m_port;
  QVAPIVersion_enum m_apiLevel;
  bool m_connectRequested = false;
  std::map<std::string, double> m_timeBases;
  std::array<uint8_t, byteBufferSize> m_byteBuffer;
  std::ofstream m_logFile;
  std::string m_lastLogEntry;
  CommandLogWriter m_writer;
  bool m_logFileOpen = false;
  std::unique_ptr<QVEvent> m_event;
  uint32_t m_requestTag = 0;
  boost::shared_ptr<TimeTracker> m_clock;
  AsyncRequestTracker m_tracker;
  uint32_t m_usageEventState = 2;
  DeviceTimestamps m_deviceTimestamps;
  HeldEvents m_heldEvents;
};

} // namespace vextro
