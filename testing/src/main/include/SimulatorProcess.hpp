#pragma once
// Runs the data-server simulator (python3 -m qvsim) as a child process for
// a test and drives it over its JSON-lines control port. The process is
// killed when the object goes, and also when the test process dies.
//
// Where QV_SIMULATOR_ZYGOTE names the socket of a running simulator zygote
// (python3 -m qvsim.zygote, started by CTest for the test run), the process
// is forked from it instead, which spares each test the interpreter's start
// and numpy's import; it behaves the same.

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

struct SimulatorOptions {
  /// Interpreter with numpy.
  std::string python;
  /// Directory that holds the qvsim package.
  std::string simulatorDir;
  /// Further command-line arguments, e.g. {"--kind", "qvServer"} or
  /// {"--revision", "63299"}; see `python3 -m qvsim --help`.
  std::vector<std::string> arguments;
  /// How long to wait for the simulator's first output line.
  std::chrono::milliseconds startTimeout{20000};

  /// The interpreter and simulator directory of this source tree.
  SimulatorOptions();
};

class SimulatorProcess {
public:
  /// Starts the simulator on free loopback ports and waits until it
  /// listens. Throws std::runtime_error when it cannot be started.
  explicit SimulatorProcess(SimulatorOptions options = SimulatorOptions());
  /// Same, with extra command-line arguments.
  explicit SimulatorProcess(std::vector<std::string> arguments);
  /// Stops the process (SIGTERM, then SIGKILL after 3 s).
  ~SimulatorProcess();
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  /// Port of the simulated data server on 127.0.0.1.
  uint16_t port() const { return m_port; }
  uint16_t controlPort() const { return m_controlPort; }
  pid_t pid() const { return m_pid; }

  /// Runs one control command and returns its result. Throws
  /// std::runtime_error with the simulator's error text when the command
  /// fails. Thread-safe; commands run one after the other.
  nlohmann::json call(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());

  // Conveniences over call(). A session of -1 means the newest session.

  /// Waits until `count` sessions have passed the hello; returns the newest
  /// session's id.
  int waitSession(double timeoutSeconds = 5.0, int count = 1);
  /// Blocks received by a session, oldest first, from entry `since` on;
  /// type -1 for any type. Each entry holds type, tag, length, path,
  /// fields, raw (hex), seq and time.
  nlohmann::json received(int session = -1, int type = -1, size_t since = 0);
  /// Blocks sent to a session, as received().
  nlohmann::json sent(int session = -1, int type = -1, size_t since = 0);
  /// The first received block of that type from entry `since` on; throws
  /// when none arrives in time.
  nlohmann::json waitBlock(int type, double timeoutSeconds = 5.0, int session = -1, size_t since = 0);
  /// Adds a fault rule (action and parameters as `inject` of the
  /// simulator); returns the rule's id.
  int inject(const std::string& action, const nlohmann::json& args = nlohmann::json::object());
  /// Answers the requests of a type (and path, when not empty) with an
  /// error reply carrying `code`, `times` times.
  int injectError(int msgType, int code, const std::string& path = "", int times = 1);
  void clearFaults();
  void addNode(const std::string& path, const std::string& kind, const nlohmann::json& value = nullptr,
               const nlohmann::json& properties = nlohmann::json::object());
  void setNode(const std::string& path, const nlohmann::json& value);
  nlohmann::json getNode(const std::string& path);
  /// Writes bytes to a session in pieces of the given sizes (the rest in
  /// one more piece), pausing between pieces.
  void rawSend(const std::vector<uint8_t>& bytes, const std::vector<size_t>& pieces = {},
               double pauseSeconds = 0.0, int session = -1);
  /// Closes a session with "fin" or "rst".
  void closeSession(const std::string& how = "fin", int session = -1);
  void stopReading(int session = -1);
  void resumeReading(int session = -1);
  void streamStart(const std::string& path, const nlohmann::json& settings = nlohmann::json::object());
  void streamStop(const std::string& path);
  void setHandshake(const nlohmann::json& settings);
  void refuse(bool on);
  void reset();

  static std::string toHex(const std::vector<uint8_t>& bytes);
  static std::vector<uint8_t> fromHex(const std::string& hex);

private:
  void start(const SimulatorOptions& options);
  /// Forks and executes the interpreter; 0, or the errno of a failed fork.
  int startChild(const SimulatorOptions& options, const std::vector<std::string>& arguments, int childStdin,
                 int childStdout);
  /// Asks the zygote at `socketPath` for the simulator; false when none answers.
  bool startFromZygote(const std::string& socketPath, const std::vector<std::string>& arguments,
                       int childStdin, int childStdout);
  /// Reads the start line that names the ports and connects the control port.
  void readStartLine(const SimulatorOptions& options);
  void connectControl();
  std::string readControlLine();
  void terminate();

  pid_t m_pid = -1;
  /// The process was forked by the zygote, not by this one.
  bool m_fromZygote = false;
  int m_stdin = -1;
  int m_stdout = -1;
  int m_control = -1;
  uint16_t m_port = 0;
  uint16_t m_controlPort = 0;
  uint64_t m_nextId = 1;
  std::string m_buffer;
  std::mutex m_mutex;
};

} // namespace testing
} // namespace vextro
