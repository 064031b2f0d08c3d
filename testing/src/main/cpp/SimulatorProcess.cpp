/*
 * Starts a simulator process with pipes on its standard input and output, then sends it commands
 * as lines of JSON over a TCP connection. The constructors run start(), which gets the process
 * from a zygote or by its own fork, reads the ports from the first output line and connects to the
 * control port. After that the command methods build a JSON object and hand it to call(), which
 * sends one request and waits for its reply under a mutex. terminate() closes the descriptors and
 * ends the process, both from the destructor and where starting fails midway.
 */
#include "SimulatorProcess.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#ifndef QV_SIMULATOR_DIR
#error "QV_SIMULATOR_DIR must name the simulator directory"
#endif
#ifndef QV_SIMULATOR_PYTHON
#define QV_SIMULATOR_PYTHON "/usr/bin/python3"
#endif

namespace vextro {
namespace testing {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("simulator: " + what);
}

// Reads errno, so it must run before any other call that could change it.
std::string systemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// The reset to -1 makes a second close do nothing and lets call() see that the control connection
// is gone.
void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

} // namespace

SimulatorOptions::SimulatorOptions() : python(QV_SIMULATOR_PYTHON), simulatorDir(QV_SIMULATOR_DIR) {}

SimulatorProcess::SimulatorProcess(SimulatorOptions options) {
  start(options);
}

SimulatorProcess::SimulatorProcess(std::vector<std::string> arguments) {
  SimulatorOptions options;
  options.arguments = std::move(arguments);
  start(options);
}

SimulatorProcess::~SimulatorProcess() {
  terminate();
}

void SimulatorProcess::start(const SimulatorOptions& options) {
  int in[2];
  int out[2];
  // Index 0 is the reading end, index 1 the writing end. Close-on-exec keeps programs started
  // later from inheriting these ends; an inherited writing end would hold back the end-of-file.
  if (::pipe2(in, O_CLOEXEC) != 0) {
    fail(systemError("pipe"));
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    fail(systemError("pipe"));
  }
  std::vector<std::string> arguments = {"--port", "0", "--control-port", "0", "--exit-on-eof"};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  const char* zygote = std::getenv("QV_SIMULATOR_ZYGOTE");
  const SimulatorOptions defaults;
  // The request to the zygote carries only the arguments, so it cannot express another interpreter
  // or directory. Such options go to startChild().
  const bool zygoteServes = zygote != nullptr && *zygote != '\0' && options.python == defaults.python &&
                            options.simulatorDir == defaults.simulatorDir;
  if (!zygoteServes || !startFromZygote(zygote, arguments, in[0], out[1])) {
    const int error = startChild(options, arguments, in[0], out[1]);
    if (error != 0) {
      for (int fd : {in[0], in[1], out[0], out[1]}) {
        ::close(fd);
      }
      // The close() calls above may have changed errno, which systemError() reads.
      errno = error;
      fail(systemError("fork"));
    }
  }
  ::close(in[0]);
  ::close(out[1]);
  // With the child's ends closed in this process, the death of the simulator shows as end-of-file
  // on m_stdout, and closing m_stdin gives the simulator end-of-file on its input.
  m_stdin = in[1];
  m_stdout = out[0];
  readStartLine(options);
}

// dup2() puts the pipe ends on descriptors 0 and 1 without the close-on-exec flag, so they survive
// execve() while the originals close. When execve() fails, the child exits with 127 but this still
// returns 0; readStartLine() then notices the end of the output.
int SimulatorProcess::startChild(const SimulatorOptions& options, const std::vector<std::string>& arguments,
                                 int childStdin, int childStdout) {
  std::vector<std::string> args = {options.python, "-m", "qvsim"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must stay unchanged until execve().
  for (auto& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  // The environment is built before the fork: the child may only make
  // async-signal-safe calls.
  std::vector<std::string> env = {"PYTHONPATH=" + options.simulatorDir, "PYTHONDONTWRITEBYTECODE=1"};
  for (char** e = environ; *e != nullptr; ++e) {
    // Inherited values of the two variables are dropped so that the ones set above are the only
    // ones. The comparison includes the '=', so a longer name with the same beginning is kept.
    if (std::strncmp(*e, "PYTHONPATH=", 11) != 0 && std::strncmp(*e, "PYTHONDONTWRITEBYTECODE=", 24) != 0) {
      env.emplace_back(*e);
    }
  }
  std::vector<char*> envp;
  for (auto& e : env) {
    envp.push_back(const_cast<char*>(e.c_str()));
  }
  envp.push_back(nullptr);
  const pid_t parent = ::getpid();

  m_pid = ::fork();
  if (m_pid < 0) {
    return errno;
  }
  if (m_pid == 0) {
    // Child: the simulator must not outlive a test process that crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before prctl() took effect, and then no death signal would come. A
    // changed parent id reveals that.
    if (::getppid() != parent) {
      ::_exit(1);
    }
    ::dup2(childStdin, 0);
    ::dup2(childStdout, 1);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return 0;
}

// Sends the arguments as a JSON array together with the descriptors and expects the process id as
// a line of decimal text. Until a valid id has arrived, m_pid and m_fromZygote stay as they were,
// so start() can fall back to startChild().
bool SimulatorProcess::startFromZygote(const std::string& socketPath,
                                       const std::vector<std::string>& arguments, int childStdin,
                                       int childStdout) {
  sockaddr_un addr{};
  // The path needs room for its terminating null as well, hence >= and the + 1 in the copy.
  if (socketPath.size() >= sizeof addr.sun_path) {
    return false;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    return false;
  }
  bool started = false;
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = nlohmann::json(arguments).dump();
    iovec data{const_cast<char*>(request.data()), request.size()};
    // SCM_RIGHTS gives the receiver its own duplicates, so start() can close the pipe ends
    // afterwards. Standard error goes along so that the simulator's error output lands where this
    // process's does.
    const int fds[3] = {childStdin, childStdout, STDERR_FILENO};
    char control[CMSG_SPACE(sizeof fds)] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof fds);
    std::memcpy(CMSG_DATA(rights), fds, sizeof fds);
    if (::sendmsg(s, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      std::string reply;
      char c = 0;
      while (::read(s, &c, 1) == 1 && c != '\n') {
        reply += c;
      }
      // Only a reply that ends in a newline counts: "1234\n" gives 1234, but a connection closed
      // after "12" leaves '2' in `c` and gives 0, which is refused.
      const long pid = c == '\n' ? std::strtol(reply.c_str(), nullptr, 10) : 0;
      if (pid > 0) {
        m_pid = static_cast<pid_t>(pid);
        // Tells terminate() that waitpid() cannot be used, since it works only on a process's own
        // children.
        m_fromZygote = true;
        started = true;
      }
    }
  }
  ::close(s);
  return started;
}

void SimulatorProcess::readStartLine(const SimulatorOptions& options) {
  // The first line names the ports.
  std::string line;
  // One deadline covers the whole line, so output that trickles in does not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + options.startTimeout;
  while (line.empty() || line.back() != '\n') {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{m_stdout, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
      // This runs inside the constructor, and a constructor that throws does not get its
      // destructor run, so the process must be ended here. The failures below do the same.
      terminate();
      fail("no start line within the start time-out");
    }
    char c;
    // Reading single bytes stops exactly at the newline and leaves later output in the pipe.
    const ssize_t n = ::read(m_stdout, &c, 1);
    if (n <= 0) {
      terminate();
      fail("exited before it listened (see its error output)");
    }
    line += c;
  }
  unsigned port = 0;
  unsigned control = 0;
  // Both numbers must convert: a line that ends in ":40001 control 40002" gives port 40001 and
  // control port 40002.
  if (std::sscanf(line.c_str(), "qvsim listening on 127.0.0.1:%u control %u", &port, &control) != 2) {
    terminate();
    fail("unexpected start line: " + line);
  }
  m_port = static_cast<uint16_t>(port);
  m_controlPort = static_cast<uint16_t>(control);
  connectControl();
}

void SimulatorProcess::connectControl() {
  m_control = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_control < 0) {
    fail(systemError("socket"));
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(m_controlPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(m_control, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // The text is made first because terminate() may change errno.
    const std::string err = systemError("connect to the control port");
    terminate();
    fail(err);
  }
  // Without TCP_NODELAY, small requests could be held back to be merged with later ones.
  int one = 1;
  ::setsockopt(m_control, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Bytes behind the newline stay in m_buffer for the next call: after receiving "a\nb" it returns
// "a" and keeps "b". The caller must hold m_mutex, as call() does.
std::string SimulatorProcess::readControlLine() {
  for (;;) {
    const auto nl = m_buffer.find('\n');
    if (nl != std::string::npos) {
      std::string line = m_buffer.substr(0, nl);
      m_buffer.erase(0, nl + 1);
      return line;
    }
    char chunk[65536];
    const ssize_t n = ::recv(m_control, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      fail("control connection closed");
    }
    m_buffer.append(chunk, static_cast<size_t>(n));
  }
}

// The lock is held from the send until the reply is parsed, so requests and replies pair up and
// m_nextId and m_buffer need no lock of their own. A command that waits in the simulator therefore
// also holds up other threads' commands.
nlohmann::json SimulatorProcess::call(const std::string& cmd, const nlohmann::json& args) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_control < 0) {
    fail("not running");
  }
  const uint64_t id = m_nextId++;
  // dump() escapes newlines inside strings, so the one added here is the only one and marks the
  // end of the request.
  const std::string line = nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
  size_t sent = 0;
  // send() may take only part of the line; the loop goes on from the first unsent byte.
  while (sent < line.size()) {
    const ssize_t n = ::send(m_control, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      fail(systemError("control send"));
    }
    sent += static_cast<size_t>(n);
  }
  const nlohmann::json reply = nlohmann::json::parse(readControlLine());
  // Ids start at 1, so a reply without an id reads as 0 and never matches.
  if (reply.value("id", uint64_t(0)) != id) {
    fail("control reply out of order");
  }
  if (!reply.value("ok", false)) {
    fail(cmd + ": " + reply.value("error", std::string("failed")));
  }
  // A command that succeeds without a result gives a JSON null.
  return reply.contains("result") ? reply["result"] : nlohmann::json();
}

// Does nothing for a part that is already closed or ended, so it can be called at any stage of the
// start. m_stdout closes last, so that a simulator still writing while it shuts down does not meet
// a closed pipe.
void SimulatorProcess::terminate() {
  closeFd(m_control);
  closeFd(m_stdin);
  if (m_pid > 0 && m_fromZygote) {
    // Not a child of this process: the zygote reaps it, so it is gone once
    // signalling it fails.
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Signal 0 delivers nothing and only tests whether the process exists. Past the deadline, each
    // round sends SIGKILL until it is gone.
    while (::kill(m_pid, 0) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(m_pid, SIGKILL);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
  } else if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int status = 0;
    // waitpid() gives 0 while the child runs, and otherwise reaps it so that no zombie stays
    // behind. After SIGKILL a blocking wait does the same.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
  }
  closeFd(m_stdout);
}

namespace {

// A negative session is sent as JSON null, and 0 is passed on as a real id.
nlohmann::json sessionArg(int session) {
  return session < 0 ? nlohmann::json() : nlohmann::json(session);
}

nlohmann::json typeArg(int type) {
  return type < 0 ? nlohmann::json() : nlohmann::json(type);
}

} // namespace

// The time-out is sent along and the wait takes place in the simulator; this side just blocks in
// call() until the reply comes.
int SimulatorProcess::waitSession(double timeoutSeconds, int count) {
  return call("wait_session", {{"timeout", timeoutSeconds}, {"count", count}}).get<int>();
}

nlohmann::json SimulatorProcess::received(int session, int type, size_t since) {
  return call("received", {{"session", sessionArg(session)}, {"type", typeArg(type)}, {"since", since}});
}

nlohmann::json SimulatorProcess::sent(int session, int type, size_t since) {
  return call("sent", {{"session", sessionArg(session)}, {"type", typeArg(type)}, {"since", since}});
}

nlohmann::json SimulatorProcess::waitBlock(int type, double timeoutSeconds, int session, size_t since) {
  return call("wait_block",
              {{"type", type}, {"timeout", timeoutSeconds}, {"session", sessionArg(session)}, {"since", since}});
}

int SimulatorProcess::inject(const std::string& action, const nlohmann::json& args) {
  // Works on a copy, so the caller's object stays unchanged. An "action" key already in `args` is
  // overwritten by the parameter.
  nlohmann::json a = args.is_null() ? nlohmann::json::object() : args;
  a["action"] = action;
  return call("inject", a).get<int>();
}

int SimulatorProcess::injectError(int msgType, int code, const std::string& path, int times) {
  nlohmann::json a = {{"msg_type", msgType}, {"code", code}, {"times", times}};
  // An empty path leaves the key out altogether instead of sending an empty string.
  if (!path.empty()) {
    a["path"] = path;
  }
  return inject("error", a);
}

void SimulatorProcess::clearFaults() {
  call("clear_faults");
}

void SimulatorProcess::addNode(const std::string& path, const std::string& kind, const nlohmann::json& value,
                               const nlohmann::json& properties) {
  // The named parameters are written over the copy, so they win over "path", "kind" or "value"
  // keys in `properties`.
  nlohmann::json a = properties.is_null() ? nlohmann::json::object() : properties;
  a["path"] = path;
  a["kind"] = kind;
  a["value"] = value;
  call("add_node", a);
}

void SimulatorProcess::setNode(const std::string& path, const nlohmann::json& value) {
  call("set_node", {{"path", path}, {"value", value}});
}

nlohmann::json SimulatorProcess::getNode(const std::string& path) {
  return call("get_node", {{"path", path}});
}

// JSON has no type for raw bytes, so they travel as hex text, two digits a byte.
void SimulatorProcess::rawSend(const std::vector<uint8_t>& bytes, const std::vector<size_t>& pieces,
                               double pauseSeconds, int session) {
  call("raw_send",
       {{"hex", toHex(bytes)}, {"pieces", pieces}, {"pause", pauseSeconds}, {"session", sessionArg(session)}});
}

void SimulatorProcess::closeSession(const std::string& how, int session) {
  call("close_session", {{"how", how}, {"session", sessionArg(session)}});
}

void SimulatorProcess::stopReading(int session) {
  call("stop_reading", {{"session", sessionArg(session)}});
}

void SimulatorProcess::resumeReading(int session) {
  call("resume_reading", {{"session", sessionArg(session)}});
}

void SimulatorProcess::streamStart(const std::string& path, const nlohmann::json& settings) {
  // As in addNode(), the parameter replaces a "path" key that `settings` may hold.
  nlohmann::json a = settings.is_null() ? nlohmann::json::object() : settings;
  a["path"] = path;
  call("stream_start", a);
}

void SimulatorProcess::streamStop(const std::string& path) {
  call("stream_stop", {{"path", path}});
}

void SimulatorProcess::setHandshake(const nlohmann::json& settings) {
  call("set_handshake", settings);
}

void SimulatorProcess::refuse(bool on) {
  call("refuse", {{"on", on}});
}

void SimulatorProcess::reset() {
  call("reset");
}

std::string SimulatorProcess::toHex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const uint8_t b : bytes) {
    // High half first: 0xa5 gives index 10, 'a', then index 5, '5'.
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Reverses toHex(): "a5" becomes the one byte 0xa5, and an empty text gives an empty vector. An
// odd length throws before anything is converted, and std::stoul throws on a pair that does not
// start with a number.
std::vector<uint8_t> SimulatorProcess::fromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) {
    fail("odd number of hex digits");
  }
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  }
  return out;
}

} // namespace testing
} // namespace vextro
