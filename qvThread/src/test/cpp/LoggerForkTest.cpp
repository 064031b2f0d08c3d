// A fork while another thread of the library is inside a log write: the
// fork waits for that write, and the child's own records are written, at
// once or through a writer thread of its own, without the parent's queued
// records.

#include "LogWrites.hpp"
#include "Logger.hpp"
#include "ThreadTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace vextro {
namespace {

using testing::uniqueName;

// A target whose first write waits until the gate opens.
class GatedTarget : public logging::LogTarget {
public:
  void write(const std::string&) override {
    if (!m_entered.exchange(true)) {
      m_inside.set_value();
      m_gate.get_future().wait();
    }
  }
  void awaitInside() { m_inside.get_future().wait(); }
  void open() { m_gate.set_value(); }

private:
  std::atomic<bool> m_entered{false};
  std::promise<void> m_inside;
  std::promise<void> m_gate;
};

// Keeps what it is given, in this process's memory.
class RecordingTarget : public logging::LogTarget {
public:
  void write(const std::string& record) override { m_records.push_back(record); }
  size_t count(const std::string& record) const {
    return static_cast<size_t>(std::count(m_records.begin(), m_records.end(), record));
  }

private:
  std::vector<std::string> m_records;
};

// Exit status of the child, or -1 when it still runs after `bound` (then
// it is killed).
int reap(pid_t pid, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

bool always() {
  return true;
}

TEST(LoggerFork, AChildForkedDuringAWriteLogsItsOwnRecords) {
  struct Case {
    const char* name;
    bool deferInChild;
  };
  const Case cases[] = {
      {"written at once", false},
#ifndef __SANITIZE_THREAD__
      // ThreadSanitizer cannot follow a thread started in the forked child
      // of a process with threads.
      {"written by the child's writer thread", true},
#endif
  };
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(logging::initLogging(uniqueName("Fork"), "", false));
  logging::setLogLevel(logging::info);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto gated = std::make_shared<GatedTarget>();
    auto parents = std::make_shared<RecordingTarget>();
    auto childs = std::make_shared<RecordingTarget>();
    std::thread writer([&] { logging::writeLogRecord(gated, "held up"); });
    gated->awaitInside();
    // Queued behind the write under way: the parent's to write, never the child's.
    logging::deferLogWritesWhen(&always);
    logging::writeLogRecord(parents, "queued in the parent");
    std::thread opener([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      gated->open();
    });
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The parent's writer thread may have written it before the fork.
      const size_t parentsAtFork = parents->count("queued in the parent");
      logging::deferLogWritesWhen(c.deferInChild ? &always : nullptr);
      QV_LOG(warning) << "first record of the child";
      logging::writeLogRecord(childs, "first record of the child");
      logging::drainLogWrites();
      const bool own = childs->count("first record of the child") == 1;
      ::_exit(own && parents->count("queued in the parent") == parentsAtFork ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    opener.join();
    writer.join();
    EXPECT_EQ(reap(pid, std::chrono::seconds(20)), 0);
    logging::deferLogWritesWhen(nullptr);
    logging::drainLogWrites();
    EXPECT_EQ(parents->count("queued in the parent"), 1u);
    EXPECT_EQ(childs->count("first record of the child"), 0u);
  }
  logging::shutdownLogging();
  ::testing::internal::GetCapturedStderr();
}

} // namespace
} // namespace vextro
