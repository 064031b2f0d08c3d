/*
 * Drives SimulatorProcess from both sides: through its control calls, and through a plain TCP
 * socket that shows the exact bytes a client receives. Most wire tests start a simulator, connect
 * a RawClient to its port, complete the handshake and wait for the session before they script a
 * reply or inspect the log. The remaining tests cover failing commands, start-up failure and the
 * life of the process, which must be gone once the object leaves its scope.
 */
#include "SimulatorProcess.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using vextro::testing::SimulatorOptions;
using vextro::testing::SimulatorProcess;

namespace {

// A bare loopback client: enough to see exactly what the simulator sends.
class RawClient {
public:
  explicit RawClient(uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bounds each recv at five seconds, so a silent simulator fails the test instead of hanging
    // it: readLine() then returns what it has so far and read() throws.
    timeval tv{5, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("connect failed");
    }
  }
  ~RawClient() { ::close(m_fd); }

  // Takes one byte at a time so that nothing after the newline is consumed; the binary answer that
  // follows stays in the socket for read(). The newline itself is dropped.
  std::string readLine() {
    std::string line;
    char c = 0;
    while (::recv(m_fd, &c, 1, 0) == 1 && c != '\n') {
      line += c;
    }
    return line;
  }

  std::vector<uint8_t> read(size_t n) {
    std::vector<uint8_t> out(n);
    size_t got = 0;
    while (got < n) {
      // TCP may deliver a block in several parts, so each pass asks only for the bytes still owed.
      const ssize_t r = ::recv(m_fd, out.data() + got, n - got, 0);
      if (r <= 0) {
        throw std::runtime_error("short read");
      }
      got += static_cast<size_t>(r);
    }
    return out;
  }

  // A failed ASSERT_EQ returns from write() only; the calling test runs on with the failure
  // recorded.
  void write(const std::string& text) { ASSERT_EQ(::send(m_fd, text.data(), text.size(), 0), ssize_t(text.size())); }

  void write(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
  }

  /// Hello, protocol line, and the 12-byte answer.
  std::string handshake() {
    std::string hello = readLine();
    write(std::string("proto bin v4 r1\n"));
    m_answer = read(12);
    return hello;
  }

  std::vector<uint8_t> m_answer;

private:
  int m_fd;
};

// Bytes 4 to 7 hold the length of the whole block, low byte first: 12, a header with nothing
// behind it.
const std::vector<uint8_t> okAnswer = {1, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0};

} // namespace

TEST(SimulatorProcess, StartsOnFreePortsAndAnswersControlCommands) {
  SimulatorProcess sim;
  EXPECT_NE(sim.port(), 0);
  EXPECT_NE(sim.controlPort(), 0);
  EXPECT_EQ(sim.call("ping"), "pong");
  EXPECT_EQ(sim.call("info")["port"], sim.port());
}

TEST(SimulatorProcess, FailedCommandThrowsWithTheSimulatorsText) {
  SimulatorProcess sim;
  try {
    sim.call("no_such_command");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("unknown command 'no_such_command'"), std::string::npos) << e.what();
  }
  EXPECT_THROW(sim.getNode("/dev8/no/such/node"), std::runtime_error);
  // The control connection stays usable after a failure.
  EXPECT_EQ(sim.call("ping"), "pong");
}

TEST(SimulatorProcess, HelloExchangeIsAnsweredAndLogged) {
  SimulatorProcess sim;
  RawClient client(sim.port());
  EXPECT_EQ(client.handshake(), "qvDataServer V24.02 revision 70000");
  EXPECT_EQ(client.m_answer, okAnswer);
  const int session = sim.waitSession();
  const auto log = sim.received(session);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0]["fields"]["line"], "proto bin v4 r1");
}

TEST(SimulatorProcess, CommandLineArgumentsReachTheSimulator) {
  SimulatorProcess sim(std::vector<std::string>{"--kind", "qvServer", "--revision", "34346"});
  RawClient client(sim.port());
  EXPECT_EQ(client.handshake(), "qvServer V24.02 revision 34346");
}

TEST(SimulatorProcess, RawSendWritesTheGivenBytes) {
  SimulatorProcess sim;
  RawClient client(sim.port());
  client.handshake();
  sim.waitSession();
  const std::vector<uint8_t> bytes = {15, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  // The cuts 5 and 7 cover 12 of the 20 bytes; the remaining 8 form the last piece, hence the
  // logged 5, 7, 8.
  sim.rawSend(bytes, {5, 7}, 0.01);
  EXPECT_EQ(client.read(bytes.size()), bytes);
  const auto sent = sim.sent();
  EXPECT_EQ(SimulatorProcess::fromHex(sent.back()["raw"]), bytes);
  EXPECT_EQ(sent.back()["fields"]["pieces"], nlohmann::json({5, 7, 8}));
}

TEST(SimulatorProcess, InjectedErrorAnswersTheRequest) {
  SimulatorProcess sim;
  RawClient client(sim.port());
  client.handshake();
  sim.waitSession();
  sim.injectError(4, 0x8013, "/dev8/demods/0/rate");
  // Get request, tag 9: header, then the path with its u16 length.
  const std::string path = "/dev8/demods/0/rate";
  // The length counts the 12-byte header, the 2-byte path length and the path: 14 + 19 = 33. Each
  // length is written into a single byte, so the path must stay below 242 characters.
  std::vector<uint8_t> get = {4, 0, 0, 0, uint8_t(14 + path.size()), 0, 0, 0, 9, 0, 0, 0,
                              uint8_t(path.size()), 0};
  get.insert(get.end(), path.begin(), path.end());
  client.write(get);
  // The reply repeats tag 9 and ends with the injected code 0x8013, low byte first.
  EXPECT_EQ(client.read(14), (std::vector<uint8_t>{16, 0, 0, 0, 14, 0, 0, 0, 9, 0, 0, 0, 0x13, 0x80}));
  EXPECT_EQ(sim.waitBlock(4)["path"], path);
}

TEST(SimulatorProcess, DestructorEndsTheProcess) {
  pid_t pid = -1;
  {
    SimulatorProcess sim;
    pid = sim.pid();
    ASSERT_EQ(::kill(pid, 0), 0);
  }
  // Signal 0 only asks whether the pid exists. An ended but unreaped process would still be found,
  // so ESRCH shows that it was reaped too.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(SimulatorProcess, StartsItsOwnInterpreterWhereTheZygoteDoesNotAnswer) {
  ::setenv("QV_SIMULATOR_ZYGOTE", "/nonexistent/qvsim-zygote.sock", 1);
  pid_t pid = -1;
  {
    SimulatorProcess sim;
    pid = sim.pid();
    EXPECT_EQ(sim.call("sessions"), nlohmann::json::array());
    // With WNOHANG, 0 means a child that is still running; for a process that is not a child,
    // waitpid returns -1.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "a child of the test process";
  }
  EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(SimulatorProcess, StartFailureIsReported) {
  SimulatorOptions options;
  options.simulatorDir = "/nonexistent";
  EXPECT_THROW(SimulatorProcess sim(options), std::runtime_error);
}
