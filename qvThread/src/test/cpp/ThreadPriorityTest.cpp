// Scheduling requests of worker threads: real-time where the system allows
// it, a warning and business as usual where it does not.

#include "ChildExceptionSlot.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"
#include "TestWorker.hpp"
#include "ThreadTestSupport.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/capability.h>

namespace vextro {
namespace {

using testing::makeWorker;
using testing::Trace;
using testing::waitFor;

struct Scheduling {
  int policy = -1;
  int priority = -1;
};

Scheduling currentScheduling() {
  Scheduling s;
  sched_param param{};
  pthread_getschedparam(pthread_self(), &s.policy, &param);
  s.priority = param.sched_priority;
  return s;
}

// Whether a new thread of this process may switch to real-time FIFO.
bool realTimeAllowed() {
  bool allowed = false;
  std::thread probe([&] {
    sched_param param{};
    param.sched_priority = 50;
    allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
  });
  probe.join();
  return allowed;
}

// Takes the right to real-time scheduling away from this thread and the
// threads it creates from now on.
void forbidRealTime() {
  rlimit limit{};
  getrlimit(RLIMIT_RTPRIO, &limit);
  limit.rlim_cur = 0;
  setrlimit(RLIMIT_RTPRIO, &limit);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) == 0) {
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    syscall(SYS_capset, &header, data);
  }
}

// Runs a worker whose start hook asks for `priority` and whose steps note
// the scheduling they run under.
struct PriorityRun {
  ChildExceptionSlot slot;
  std::shared_ptr<Trace> trace = std::make_shared<Trace>();
  std::mutex mutex;
  Scheduling seen;

  explicit PriorityRun(impl::QVBaseImpl::QVPriority priority) {
    trace->startHook = [priority](impl::QVBaseImpl& self) { self.setPriority(priority); };
    trace->stepHook = [this](impl::QVBaseImpl&, int) {
      std::lock_guard<std::mutex> lock(mutex);
      seen = currentScheduling();
    };
    auto worker = makeWorker("Prio", slot, trace);
    worker->start();
    EXPECT_TRUE(waitFor([&] { return trace->stepsDone >= 3; }));
    worker->stop();
    EXPECT_TRUE(waitFor([&] { return worker->isFinished(); }));
  }
};

TEST(ThreadPriority, RealTimeIsGrantedWhereAllowed) {
  if (!realTimeAllowed()) {
    GTEST_SKIP() << "this process may not use real-time scheduling";
  }
  testing::LogCapture cap(logging::trace);
  PriorityRun run(1);
  EXPECT_EQ(run.seen.policy, SCHED_FIFO);
  EXPECT_EQ(run.seen.priority, 50);
  EXPECT_FALSE(cap.contains("Couldn't set priority"));
}

TEST(ThreadPriority, RefusalIsLoggedAsWarningAndTheWorkerRunsOn) {
  forbidRealTime();
  if (realTimeAllowed()) {
    GTEST_SKIP() << "could not take the real-time right away";
  }
  testing::LogCapture cap(logging::trace);
  PriorityRun run(1);
  EXPECT_EQ(run.seen.policy, SCHED_OTHER);
  EXPECT_GE(run.trace->stepsDone, 3);
  const auto records = cap.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].severity, logging::warning);
  EXPECT_EQ(records[0].message, "Couldn't set priority of thread Prio: Operation not permitted");

  try {
    impl::QVBaseImpl::setPriorityOfCurrentThread(1);
    ADD_FAILURE() << "no exception";
  } catch (const QVException& e) {
    EXPECT_STREQ(e.what(), "Operation not permitted");
  }
}

TEST(ThreadPriority, NormalRequestsAndUnknownValues) {
  const Scheduling before = currentScheduling();
  EXPECT_NO_THROW(impl::QVBaseImpl::setPriorityOfCurrentThread(2));
  EXPECT_NO_THROW(impl::QVBaseImpl::setPriorityOfCurrentThread(-2));
  EXPECT_EQ(currentScheduling().policy, before.policy);
  for (const int normal : {0, -1}) {
    EXPECT_NO_THROW(impl::QVBaseImpl::setPriorityOfCurrentThread(normal));
    EXPECT_EQ(currentScheduling().policy, SCHED_OTHER);
    EXPECT_EQ(currentScheduling().priority, 0);
  }
}

} // namespace
} // namespace vextro
