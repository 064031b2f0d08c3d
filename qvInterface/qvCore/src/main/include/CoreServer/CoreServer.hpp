#pragma once
// The object behind one Python server object: one connection to a data
// server, the measurement modules created through it (each under a numeric
// handle) and the poll that fills node trees. A thin facade over
// CoreServerImpl; results come back through output arguments.
//
// Every operation but construction, the two create operations, version,
// revision, setDebugLevel, writeDebugLog, getLastError and setLastError
// needs a created implementation (QVException "No data server connection
// has been created." before). Exceptions of the implementation, the
// connection and the modules reach the caller unchanged; none of them
// changes the last-error text. One calling thread at a time.

#include "CoreConnection/CoreConnection.hpp"
#include "CoreModule/PointerRepository.hpp"
#include "CoreNode/CoreNodeTree.hpp"
#include "CoreNode/CoreVectorData.hpp"
#include "CoreNode/SampleRecords.hpp"
#include "QVEvent.hpp"
#include "QVValueType.hpp"
#include "VectorTransferItem.hpp"

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

namespace impl {
class CoreServerImpl;
}

/// A module of a core server; never 0, never reused within a process.
using QVModuleHandle = uint64_t;

class CoreServer {
public:
  using handle_t = QVModuleHandle;

  /// Without implementation; nothing is connected.
  CoreServer();
  /// Stops the modules (waiting for their threads at most 10 s) and closes
  /// the connection.
  ~CoreServer();
  CoreServer(const CoreServer&) = delete;
  CoreServer& operator=(const CoreServer&) = delete;

  // Lifecycle.

  /// Connects to the local data server (127.0.0.1:8005, API level 1) with a
  /// dated session name. On success an earlier implementation is shut down;
  /// on failure it stays and the error propagates.
  void createDefaultImpl();
  /// Connects to host and port at `apiLevel` (0: 1), checks the server's
  /// revision (QVException "The revision of qvServer is smaller than 15729.
  /// Please update the Valtor Instruments qvServer.") and sends the usage
  /// event; otherwise as createDefaultImpl.
  void createImpl(const std::string& host, uint16_t port, uint32_t apiLevel);
  /// Reconnects after disconnect; nothing when connected.
  void connect();
  /// Stops and releases every module, then closes the session.
  void disconnect();
  /// Logs a pending module failure and drops the modules whose thread has
  /// ended; true when no module is left.
  bool checkChildThreads();

  // The build, logging and the last-error text.

  /// The release of this build ("24.10").
  static std::string version();
  /// The revision number of this build.
  static uint64_t revision();
  /// Sets up process logging (program name "qvDAQ") and sets the minimum
  /// severity (above 6: 6).
  static void setDebugLevel(uint64_t severity);
  /// One log record of that severity.
  static void writeDebugLog(uint64_t severity, const std::string& message);
  /// Copies the last-error text, NUL-terminated and cut to size - 1
  /// characters, NUL-padded. QVAPILengthException after the copy when the
  /// text did not fit, or when size is 0 (nothing written).
  void getLastError(char* buffer, uint32_t size) const;
  /// Replaces the last-error text; never throws.
  void setLastError(const std::string& text) noexcept;

  // Connection operations (see CoreConnection).

  void getConnectionAPILevel(QVAPIVersion_enum& level);
  void update();
  /// On success later usage events name this device.
  void connectDevice(const std::string& serial, const std::string& interface, const std::string& parameters);
  void disconnectDevice(const std::string& serial);
  void sync();
  /// The same as sync.
  void flush();
  void echoDevice(const std::string& device);
  std::vector<std::string> listNodes(const std::string& path, uint32_t flags);
  std::string listNodesJSON(const std::string& path, uint32_t flags);
  /// Starts the command log into `fileName` with the mask `flags` in
  /// `style` (0 Telnet, 1 MATLAB, 2 Python, 3 .NET).
  void logOn(uint32_t flags, const std::string& fileName, uint32_t style);
  void logOff();
  /// Hands out the last command-log entry and clears it.
  void takeLastLogEntry(std::string& entry);
  /// Node help of the server's nodes under `path` (formatNodeHelp).
  void help(const std::string& path, std::string& text);

  void getDouble(const std::string& path, double& value);
  void getComplex(const std::string& path, std::complex<double>& value);
  void getInt(const std::string& path, int64_t& value);
  void getByte(const std::string& path, std::vector<uint8_t>& value);
  void getString(const std::string& path, std::string& value);
  void getSample(const std::string& path, qvDemodSample& value);
  void getDIO(const std::string& path, qvDioSample& value);
  void getAuxInSample(const std::string& path, qvAuxInSample& value);
  std::vector<qvNode::Ptr_t> get(const std::string& path, uint32_t flags);
  std::vector<qvNode::Ptr_t> getLegacy(const std::string& path, uint32_t flags);
  void getAsEvent(const std::string& path);
  bool getAsEventAsync(const std::string& path, uint32_t tag);

  void subscribe(const std::string& path);
  bool subscribeAsync(const std::string& path, uint32_t tag);
  void unsubscribe(const std::string& path);

  void setDouble(const std::string& path, double value);
  void setComplex(const std::string& path, double real, double imaginary);
  void setInt(const std::string& path, int64_t value);
  void setByte(const std::string& path, const std::vector<uint8_t>& value);
  void setString(const std::string& path, const std::string& value);
  void setVector(const std::string& path, const void* data, QVVectorElementType_enum elementType, uint64_t count);
  void asyncSetDouble(const std::string& path, double value);
  void asyncSetInt(const std::string& path, int64_t value);
  void asyncSetByte(const std::string& path, const std::vector<uint8_t>& value);
  void asyncSetString(const std::string& path, const std::string& value);
  /// The synchronous sets leave the value the server set in `value`.
  void syncSetDouble(const std::string& path, double& value);
  void syncSetInt(const std::string& path, int64_t& value);
  void syncSetByte(const std::string& path, std::vector<uint8_t>& value);
  void syncSetString(const std::string& path, std::string& value);

  void beginTransaction();
  void endTransaction();
  void transactionalSetDouble(const std::string& path, double value);
  void transactionalSetComplex(const std::string& path, double real, double imaginary);
  void transactionalSetInt(const std::string& path, int64_t value);
  void transactionalSetByte(const std::string& path, const std::vector<uint8_t>& value);
  void transactionalSetVector(const std::string& path, const void* data, QVVectorElementType_enum elementType,
                              uint64_t count);

  qvNode::Ptr_t pollEvent(uint32_t timeoutMilliseconds);
  void pollEventRaw(QVEvent& event, uint32_t timeoutMilliseconds);
  void programRT(const std::string& device, const std::string& fileName);
  double getTimeBase(const std::string& path);

  /// Collects the streamed data of the subscribed nodes for `durationSeconds`
  /// (waiting at most `timeoutMilliseconds` for each event) into `tree`, one
  /// node per lower-cased path; nodes already there are appended to. New
  /// nodes get `chunkCount` chunks, the path's time base and the FILL (0x1),
  /// THROW (0x4) and DETECT (0x8) bits of `flags`. Untimed values carry the
  /// latest demodulator timestamp (1 before any). Vectors arrive complete,
  /// in the poll that completes them. Record types without container are
  /// logged once per type and skipped. QVException "Recording time must be
  /// positive." for a duration not above 0; the connection's and the
  /// nodes' exceptions (QVAPISampleLoss) end the poll, keeping the nodes
  /// filed before. A poll ended by the thread's interrupt check
  /// (InterruptCheck.hpp) hands its nodes to the next poll instead, which
  /// adds them to its tree (paths the tree already holds keep its nodes).
  void poll(double durationSeconds, uint64_t timeoutMilliseconds, CoreNodeTree& tree, uint32_t flags,
            uint64_t chunkCount);
  /// Takes back a tree that a poll filled and that its caller no longer
  /// reads: the next poll's new node of each of its paths takes over the
  /// node's sample storage, whose memory is in place already (up to 512 MiB
  /// in all; nodes held elsewhere too are left alone). Empties `tree`. Any
  /// thread may call it, also while another polls.
  void recyclePolled(CoreNodeTree& tree);

  // Modules. Each creator returns the handle of a new module whose thread
  // runs; a module type not part of this build gives QVAPINotFoundException
  // naming it.

  /// The creator of that exact name ("sweep", "record", ...).
  void moduleCreate(QVModuleHandle& handle, const char* name);
  handle_t sweep();
  handle_t zoomFFT();
  handle_t deviceSettings();
  /// The recorder with flags 1 and buffer duration 0.
  handle_t record();
  handle_t record(int32_t flags, double bufferDuration);
  handle_t pllAdvisor();
  handle_t pidAdvisor();
  handle_t precompensationAdvisor();
  handle_t saveEngine();
  handle_t awgModule();
  handle_t impedanceModule();
  handle_t multiDeviceSyncModule();
  handle_t scopeModule();
  handle_t dataAcquisitionModule();

  // Operations by handle: a failure that ended any module thread of this
  // server is raised first (once); an unknown handle gives QVException
  // "Illegal handle.".

  void modGet(handle_t handle, const std::string& path, CoreNodeTree& tree);
  void modGetInt(handle_t handle, const std::string& path, int64_t& value);
  void modGetDouble(handle_t handle, const std::string& path, double& value);
  void modGetString(handle_t handle, const std::string& path, std::string& value);
  /// The vector's bytes into `buffer` of `bufferSize` bytes. Too small:
  /// `bufferSize` becomes the size needed, the count 0, and
  /// QVAPILengthException follows.
  void modGetVector(handle_t handle, const std::string& path, void* buffer, uint64_t& bufferSize,
                    QVVectorElementType_enum& elementType, uint64_t& elementCount);
  /// Starts a new thread when the module's has ended, then executes.
  void modExecute(handle_t handle);
  void modTrigger(handle_t handle);
  void modFinish(handle_t handle);
  void modFinished(handle_t handle, bool& finished);
  void modProgress(handle_t handle, double& progress);
  void modSave(handle_t handle, const std::string& fileName);
  void modSubscribe(handle_t handle, const std::string& path);
  void modUnsubscribe(handle_t handle, const std::string& path);
  /// The module's parameter descriptions under `path` as help text
  /// (formatNodeHelp).
  void modHelp(handle_t handle, const std::string& path, std::string& text);
  /// The module's parameter paths matching `path`, in the module's order.
  std::vector<std::string> modListNodes(handle_t handle, const std::string& path, uint32_t flags);
  /// The module's JSON description of those parameters.
  std::string modListNodesJSON(handle_t handle, const std::string& path, uint32_t flags);
  void modRead(handle_t handle, CoreNodeTree& tree);
  void modReadForIteration(handle_t handle, const std::string& path);
  void modSelectNextNode(handle_t handle, std::string& path, QVValueType_enum& valueType, size_t& chunkCount);
  CoreNodeTree::value_type modGetCurrentNode(handle_t handle);
  /// Valid while the module lives.
  PointerRepository& modPointerRepository(handle_t handle);
  /// Stops the module and releases it; the handle is invalid afterwards.
  void modClear(handle_t handle);

  // Module sets: an unknown handle gives "Illegal handle." (a pending
  // failure is not raised first); a failure pending after the set is raised
  // after the value was set.

  void set(handle_t handle, const std::string& path, const std::string& value);
  void set(handle_t handle, const std::string& path, int64_t value);
  void set(handle_t handle, const std::string& path, double value);
  void set(handle_t handle, const std::string& path, std::complex<double> value);
  /// `count` elements of `elementType` copied from `data`; a text (type 6)
  /// reaches the module as bytes (type 0). QVAPIException "Illegal data type
  /// during processsing of set command." for a type above 6, before the
  /// handle is looked at.
  void setVector(handle_t handle, const std::string& path, const void* data, QVVectorElementType_enum elementType,
                 uint64_t count);

private:
  impl::CoreServerImpl& server();
  CoreConnection& connection();
  void install(std::unique_ptr<impl::CoreServerImpl> created);

  std::unique_ptr<impl::CoreServerImpl> m_impl;
  std::string m_lastError;
};

} // namespace vextro
