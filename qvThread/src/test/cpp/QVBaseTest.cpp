// Worker-thread base: the loop, letting go, failures, children, joining.

#include "ChildExceptionSlot.hpp"
#include "ExceptionReport.hpp"
#include "LogCapture.hpp"
#include "Logger.hpp"
#include "QVException.hpp"
#include "TestWorker.hpp"
#include "ThreadClass.hpp"
#include "ThreadTestSupport.hpp"

#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/throw_exception.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace vextro {
namespace {

using testing::makeWorker;
using testing::TestWorkerImpl;
using testing::Trace;
using testing::waitFor;

std::shared_ptr<Trace> newTrace() {
  return std::make_shared<Trace>();
}

// Gives an unwanted step or destruction time to happen before a test checks that it did not. Being
// late does no harm to a correct worker.
void pause() {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(Worker, RunsStartHookStepsAndExitHookOnceAndNeverRestarts) {
  // The slot is declared before the workers in these tests so that it is destroyed after them;
  // they keep its address and may store into it until their thread ends.
  ChildExceptionSlot slot;
  auto trace = newTrace();
  auto impl = boost::make_shared<TestWorkerImpl>("Loop", &slot, trace);
  auto worker = boost::make_shared<testing::TestWorker>(impl);
  // The two states are separate: isRunning says that no stop has been asked for, isFinished that
  // no loop is at work. A worker not yet started is therefore both.
  EXPECT_TRUE(impl->isRunning());
  EXPECT_TRUE(worker->isFinished());

  worker->start();
  ASSERT_TRUE(waitFor([&] { return trace->stepsDone >= 3; }));
  EXPECT_FALSE(worker->isFinished());
  worker->stop();
  // stop does not wait for the thread. The loop sees the cleared flag after the step in hand, so
  // the end has to be waited for.
  EXPECT_FALSE(impl->isRunning());
  ASSERT_TRUE(waitFor([&] { return worker->isFinished(); }));
  EXPECT_EQ(trace->starts, 1);
  EXPECT_EQ(trace->exits, 1);
  EXPECT_FALSE(worker->exceptionOccurred());

  const int steps = trace->stepsEntered;
  // A worker runs once. This start must return without effect, as the unchanged counts of starts
  // and steps show after the pause.
  worker->start();
  EXPECT_TRUE(worker->isFinished());
  pause();
  EXPECT_EQ(trace->starts, 1);
  EXPECT_EQ(trace->stepsEntered, steps);

  // Released by the test after its loop ended: destroyed (and joined) here.
  impl.reset();
  worker.reset();
  EXPECT_TRUE(trace->destroyed);
  EXPECT_EQ(trace->destroyer(), boost::this_thread::get_id());
}

TEST(Worker, StoppedBeforeStartCountsAsFinishedAndNeverRuns) {
  ChildExceptionSlot slot;
  auto trace = newTrace();
  auto worker = makeWorker("Idle", slot, trace);
  worker->stop();
  EXPECT_TRUE(worker->isFinished());
  worker->start();
  pause();
  EXPECT_EQ(trace->starts, 0);
  EXPECT_EQ(trace->exits, 0);
}

TEST(Worker, LettingGoOfTheLastFacadeEndsTheLoopAfterTheStepOnTheWorkerThread) {
  ChildExceptionSlot slot;
  auto trace = newTrace();
  // Holds step 3 until gateOpen is set, so the facade can be let go at a known point in the middle
  // of a step.
  trace->gateAtStep = 3;
  auto worker = makeWorker("Released", slot, trace);
  worker->start();
  ASSERT_TRUE(waitFor([&] { return trace->stepsEntered == 3; }));

  // This returns while step 3 is still held. The loop keeps the implementation alive until the
  // step is over, so nothing may be destroyed yet.
  worker.reset();
  pause();
  EXPECT_FALSE(trace->destroyed);
  trace->gateOpen = true;
  ASSERT_TRUE(waitFor([&] { return trace->destroyed.load(); }));
  EXPECT_EQ(trace->stepsEntered, 3);
  EXPECT_EQ(trace->stepsDone, 3);
  EXPECT_EQ(trace->exits, 1);
  // The last reference is dropped by the loop itself, so the destructor runs on the worker's own
  // thread, where it cannot join. Compare the first test, in which the test thread destroys the
  // worker.
  EXPECT_EQ(trace->destroyer(), trace->worker());
}

// Thrown without QV_THROW, so boost cannot clone it as its own class.
struct OwnError : std::exception {
  const char* what() const noexcept override { return "own error"; }
};

// The stored failure rethrows as E with `message` and status code `code`.
template <class E>
std::function<void(const boost::exception_ptr&)> arrivesAs(const std::string& message, int code = 0x8000) {
  // Captures by value, because the checker is called after arrivesAs has returned and its
  // arguments are gone.
  return [=](const boost::exception_ptr& stored) {
    try {
      boost::rethrow_exception(stored);
    } catch (const std::exception& e) {
      const E* typed = dynamic_cast<const E*>(&e);
      ASSERT_NE(typed, nullptr) << "wrong class, what(): " << e.what();
      EXPECT_EQ(e.what(), message);
      // The branch is compiled only for QVException and classes derived from it, since a plain
      // standard exception has no getStatusCode.
      if constexpr (std::is_base_of<QVException, E>::value) {
        EXPECT_EQ(typed->getStatusCode(), code);
      }
      return;
    } catch (...) {
    }
    ADD_FAILURE() << "not a standard exception";
  };
}

// fail runs inside a step on the worker thread; check runs later on the test thread with what the
// slot handed over.
struct FailureCase {
  const char* name;
  std::function<void()> fail;
  std::function<void(const boost::exception_ptr&)> check;
};

// An io failure arrives as a QVDeviceException; other failures keep their class when thrown
// through QV_THROW or boost::throw_exception. A plain throw may lose its exact class:
// QVReadOnlyException need only arrive as a QVException with its message and code 0x8013, OwnError
// as a std::exception.
std::vector<FailureCase> failureCases() {
  return {
      {"io becomes device", [] { QV_THROW(QVIOException("io")); },
       [](const boost::exception_ptr& stored) {
         try {
           boost::rethrow_exception(stored);
         } catch (const QVDeviceException& e) {
           EXPECT_STREQ(e.what(), "io");
           // rfind with position 0 looks at the start alone, so this is a test for a prefix; the
           // rest of the report may vary.
           EXPECT_EQ(formatExceptionReport(e).rfind("Exception: io", 0), 0u) << formatExceptionReport(e);
           // The device exception carries the original io exception inside it, so the cause can
           // still be thrown again.
           const auto* nested = boost::get_error_info<boost::errinfo_nested_exception>(e);
           ASSERT_TRUE(nested && *nested);
           EXPECT_THROW(boost::rethrow_exception(*nested), QVIOException);
           return;
         } catch (...) {
         }
         ADD_FAILURE() << "not a QVDeviceException";
       }},
      {"other QVException unchanged", [] { QV_THROW(QVTimeoutException("late")); },
       [](const boost::exception_ptr& stored) {
         try {
           boost::rethrow_exception(stored);
         } catch (const QVTimeoutException& e) {
           EXPECT_STREQ(e.what(), "late");
           return;
         } catch (...) {
         }
         ADD_FAILURE() << "not a QVTimeoutException";
       }},
      {"standard exception unchanged", [] { boost::throw_exception(std::runtime_error("plain")); },
       [](const boost::exception_ptr& stored) {
         try {
           boost::rethrow_exception(stored);
         } catch (const std::runtime_error& e) {
           EXPECT_STREQ(e.what(), "plain");
           return;
         } catch (...) {
         }
         ADD_FAILURE() << "not a runtime_error";
       }},
      // Plain throws keep their message, code and class as far as it matters.
      {"plain io becomes device", [] { throw QVIOConnectionResetException("reset"); },
       arrivesAs<QVDeviceException>("reset")},
      {"plain QVException", [] { throw QVReadOnlyException("read-only"); },
       arrivesAs<QVException>("read-only", 0x8013)},
      {"plain sample loss", [] { throw QVAPISampleLoss("/dev1/demods/0/sample"); },
       arrivesAs<QVAPISampleLoss>("Sample loss in '/dev1/demods/0/sample' detected.")},
      {"plain standard exception", [] { throw OwnError(); }, arrivesAs<std::exception>("own error")},
      {"plain runtime_error", [] { throw std::runtime_error("plain rt"); },
       arrivesAs<std::runtime_error>("plain rt")},
  };
}

TEST(WorkerFailure, RunStepFailureEndsTheLoopWithoutExitHookAndReachesTheSlot) {
  for (const auto& c : failureCases()) {
    SCOPED_TRACE(c.name);
    ChildExceptionSlot slot;
    auto trace = newTrace();
    trace->stepHook = [&c](impl::QVBaseImpl&, int step) {
      if (step == 2) {
        c.fail();
      }
    };
    auto worker = makeWorker("Failing", slot, trace);
    worker->start();
    // A worker counts as finished after its failure has been stored, so take can be called right
    // away without waiting.
    ASSERT_TRUE(waitFor([&] { return worker->isFinished(); }));
    EXPECT_TRUE(worker->exceptionOccurred());
    EXPECT_EQ(trace->stepsEntered, 2);
    EXPECT_EQ(trace->exits, 0);

    boost::exception_ptr stored;
    ASSERT_TRUE(slot.take(stored));
    c.check(stored);
    EXPECT_FALSE(slot.take(stored));
  }
}

TEST(WorkerFailure, StartHookFailureRunsNoStepAndNextCheckRethrows) {
  ChildExceptionSlot slot;
  auto trace = newTrace();
  trace->startHook = [](impl::QVBaseImpl&) { QV_THROW(QVIOException("io")); };
  auto worker = makeWorker("FailingStart", slot, trace);
  worker->start();
  ASSERT_TRUE(waitFor([&] { return worker->isFinished(); }));
  EXPECT_EQ(trace->stepsEntered, 0);
  EXPECT_EQ(trace->exits, 0);
  // rethrowPending also empties the slot, so the second call has nothing to throw. The io
  // exception was turned into a device exception on the way, for a start hook just as for a step.
  EXPECT_THROW(slot.rethrowPending(), QVDeviceException);
  EXPECT_NO_THROW(slot.rethrowPending());
}

std::shared_ptr<Trace> failingTrace(const std::string& message) {
  auto trace = newTrace();
  trace->stepHook = [message](impl::QVBaseImpl&, int) { QV_THROW(QVTimeoutException(message)); };
  return trace;
}

std::string takeMessage(ChildExceptionSlot& slot) {
  boost::exception_ptr stored;
  if (!slot.take(stored)) {
    return "<nothing>";
  }
  try {
    boost::rethrow_exception(stored);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<unknown>";
}

TEST(WorkerFailure, SecondFailureWaitsUntilTheFirstIsTaken) {
  ChildExceptionSlot slot;
  auto first = makeWorker("First", slot, failingTrace("first"));
  auto second = makeWorker("Second", slot, failingTrace("second"));
  first->start();
  ASSERT_TRUE(waitFor([&] { return first->isFinished(); }));
  second->start();
  // exceptionOccurred turns true before the failure is stored. The second worker is then held in
  // store, because the slot has room for one, and it is not finished until the first failure is
  // taken.
  ASSERT_TRUE(waitFor([&] { return second->exceptionOccurred(); }));
  pause();
  EXPECT_FALSE(second->isFinished());

  EXPECT_EQ(takeMessage(slot), "first");
  ASSERT_TRUE(waitFor([&] { return second->isFinished(); }));
  EXPECT_EQ(takeMessage(slot), "second");
}

TEST(WorkerFailure, ClosingTheSlotReleasesWaitingFailuresAndLaterOnesNeverBlock) {
  ChildExceptionSlot slot;
  auto first = makeWorker("First", slot, failingTrace("first"));
  auto second = makeWorker("Second", slot, failingTrace("second"));
  auto third = makeWorker("Third", slot, failingTrace("third"));
  first->start();
  ASSERT_TRUE(waitFor([&] { return first->isFinished(); }));
  second->start();
  ASSERT_TRUE(waitFor([&] { return second->exceptionOccurred(); }));

  // Closing releases the waiting store and drops its failure, but keeps the one already pending.
  // That is why "first" can still be taken afterwards and "second" and "third" are gone.
  slot.close();
  ASSERT_TRUE(waitFor([&] { return second->isFinished(); }));
  third->start();
  ASSERT_TRUE(waitFor([&] { return third->isFinished(); }));
  EXPECT_EQ(takeMessage(slot), "first");
  EXPECT_EQ(takeMessage(slot), "<nothing>");
}

TEST(ExceptionSlot, StoreTakeAndClose) {
  ChildExceptionSlot slot;
  boost::exception_ptr out;
  EXPECT_FALSE(slot.take(out));
  EXPECT_NO_THROW(slot.rethrowPending());
  // An empty exception pointer is not a failure and leaves the slot free.
  slot.store(boost::exception_ptr());
  EXPECT_FALSE(slot.take(out));

  slot.store(boost::copy_exception(QVTimeoutException("kept")));
  slot.close();
  EXPECT_TRUE(slot.isClosed());
  // Would wait for the pending one if the slot were open.
  slot.store(boost::copy_exception(QVTimeoutException("dropped")));
  EXPECT_EQ(takeMessage(slot), "kept");
  // The slot is empty now but still closed, so the store is dropped; close is not undone by taking
  // the pending failure.
  slot.store(boost::copy_exception(QVTimeoutException("dropped")));
  EXPECT_EQ(takeMessage(slot), "<nothing>");

  slot.open();
  EXPECT_FALSE(slot.isClosed());
  slot.store(boost::copy_exception(QVTimeoutException("kept again")));
  EXPECT_EQ(takeMessage(slot), "kept again");
}

TEST(ExceptionSlot, AStoreWaitingBehindAPendingFailureEndsOnceItsThreadIsAbandoned) {
  ChildExceptionSlot slot;
  slot.store(boost::copy_exception(QVTimeoutException("pending")));
  std::atomic<bool> abandoned{false};
  std::atomic<bool> returned{false};
  // The store would block the test thread before it could set the flag, so it runs on a thread of
  // its own.
  std::thread waiting([&] {
    slot.store(boost::copy_exception(QVTimeoutException("dropped")), &abandoned);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned) << "the earlier failure is still pending";
  // As the exit does: nobody will take or close any more.
  abandoned = true;
  // The flag is set without waking anyone, so the join returns only because store looks at the
  // flag again by itself while it waits.
  waiting.join();
  EXPECT_EQ(takeMessage(slot), "pending");
  EXPECT_EQ(takeMessage(slot), "<nothing>");

  // An abandoned thread's store finds a free slot as before.
  slot.store(boost::copy_exception(QVTimeoutException("kept")), &abandoned);
  EXPECT_EQ(takeMessage(slot), "kept");
}

// A parent whose start hook adds one child, as modules add their saver.
struct Family {
  ChildExceptionSlot slot;
  std::shared_ptr<Trace> parentTrace = newTrace();
  std::shared_ptr<Trace> childTrace = newTrace();
  boost::shared_ptr<testing::TestWorker> parent;
  boost::shared_ptr<TestWorkerImpl> childImpl;

  Family() {
    childImpl = boost::make_shared<TestWorkerImpl>("Child", &slot, childTrace);
    // Handed over once, so that afterwards the parent alone owns the child.
    auto child =
        std::make_shared<boost::shared_ptr<QVBase>>(boost::make_shared<testing::TestWorker>(childImpl));
    parentTrace->startHook = [child](impl::QVBaseImpl& self) {
      self.addChild(*child);
      // The hook is copied into a std::function; the copies share one holder, so emptying it here
      // drops the extra reference to the child in all of them.
      child->reset();
    };
    parent = makeWorker("Parent", slot, parentTrace);
  }
  // The slot must outlive the workers that may store into it.
  ~Family() {
    parent->stop();
    // A test that ended early may have left the child held at its gate, and the parent does not
    // finish before its child.
    childTrace->gateOpen = true;
    EXPECT_TRUE(waitFor([&] { return parent->isFinished(); }));
  }
};

TEST(WorkerChildren, StopReachesTheChildAndTheParentWaitsForIt) {
  Family f;
  f.childTrace->gateAtStep = 2;
  f.parent->start();
  ASSERT_TRUE(waitFor([&] { return f.childTrace->stepsEntered == 2; }));

  f.parent->stop();
  EXPECT_FALSE(f.childImpl->isRunning());
  // The parent's exit hook runs before it waits for the child, so exits is 1 while isFinished
  // stays false.
  ASSERT_TRUE(waitFor([&] { return f.parentTrace->exits == 1; }));
  pause();
  EXPECT_FALSE(f.parent->isFinished());
  f.childTrace->gateOpen = true;
  ASSERT_TRUE(waitFor([&] { return f.parent->isFinished(); }));
  EXPECT_EQ(f.childTrace->exits, 1);
}

TEST(WorkerChildren, StartingARunningFamilyAgainReturnsAtOnceAndStartsNothing) {
  Family f;
  f.parent->start();
  ASSERT_TRUE(waitFor([&] { return f.childTrace->stepsDone >= 1; }));
  std::atomic<bool> returned{false};
  // On a thread of its own, so a start that blocks shows as a failed check after five seconds and
  // does not hang the test.
  std::thread again([&] {
    f.parent->start();
    returned = true;
  });
  const bool quick = waitFor([&] { return returned.load(); }, std::chrono::seconds(5));
  f.parent->stop();
  again.join();
  EXPECT_TRUE(quick);
  ASSERT_TRUE(waitFor([&] { return f.parent->isFinished(); }));
  EXPECT_EQ(f.parentTrace->starts, 1);
  EXPECT_EQ(f.childTrace->starts, 1);
}

TEST(WorkerChildren, FailedChildIsStoppedWithItsChildrenAndDroppedWhileTheParentRunsOn) {
  Family f;
  auto grandchildTrace = newTrace();
  // The test and the hook both hold the grandchild, so losing its parent does not destroy it. Its
  // exit hook can run because it was stopped along with the failed child.
  auto grandchild = makeWorker("Grandchild", f.slot, grandchildTrace);
  f.childTrace->startHook = [grandchild](impl::QVBaseImpl& self) { self.addChild(grandchild); };
  f.childTrace->stepHook = [](impl::QVBaseImpl&, int step) {
    if (step == 2) {
      QV_THROW(QVTimeoutException("child failed"));
    }
  };
  boost::weak_ptr<TestWorkerImpl> child = f.childImpl;
  // With the test's reference gone, the parent is the remaining owner, so the child is destroyed
  // once the parent drops it.
  f.childImpl.reset();

  f.parent->start();
  ASSERT_TRUE(waitFor([&] { return f.childTrace->destroyed.load(); }));
  EXPECT_EQ(grandchildTrace->exits, 1);
  EXPECT_EQ(takeMessage(f.slot), "child failed");
  const int steps = f.parentTrace->stepsDone;
  ASSERT_TRUE(waitFor([&] { return f.parentTrace->stepsDone > steps + 2; }));
  EXPECT_FALSE(f.parent->isFinished());
  EXPECT_FALSE(f.parent->exceptionOccurred());
}

TEST(WorkerLog, ClassDataOfParentThenChild) {
  Family f;
  f.parent->start();
  ASSERT_TRUE(waitFor([&] { return f.childTrace->stepsDone >= 1; }));
  testing::LogCapture cap(logging::trace);
  f.parent->logClassData();
  auto block = [](const std::string& name, int children) {
    return std::vector<std::string>{"-- Class Log Data Start -----------------------------",
                                    "Class name:     " + name,
                                    "Children:       " + std::to_string(children),
                                    "Flags: Illegal: 0",
                                    "       Stopped: 0",
                                    "       Running: 1",
                                    "-- Class Log Data End   -----------------------------"};
  };
  auto expected = block("Parent", 1);
  const auto child = block("Child", 0);
  expected.insert(expected.end(), child.begin(), child.end());
  EXPECT_EQ(cap.messages(), expected);
  for (const auto& r : cap.records()) {
    EXPECT_EQ(r.severity, logging::status);
  }
}

TEST(WorkerLog, ImplementationWithoutFacadeReportsUninitializedThread) {
  ChildExceptionSlot slot;
  // No facade and so no thread belongs to this object. isRunning answers false and logs one error
  // instead of failing.
  TestWorkerImpl lone("Lone", &slot, newTrace());
  testing::LogCapture cap(logging::trace);
  EXPECT_FALSE(lone.isRunning());
  ASSERT_EQ(cap.records().size(), 1u);
  EXPECT_EQ(cap.records()[0].message, "Warning: Tried to access an uninitialized thread.");
  EXPECT_EQ(cap.records()[0].severity, logging::error);
}

TEST(WorkerLog, MissingSlotOrImplementationIsRefused) {
  EXPECT_THROW(TestWorkerImpl("NoSlot", nullptr, newTrace()), QVInternalException);
  EXPECT_THROW(testing::TestWorker(nullptr), QVInternalException);
}

TEST(ThreadJoin, DefaultDeadlineIsTenSeconds) {
  EXPECT_EQ(ThreadClass::defaultJoinTimeout, boost::chrono::seconds(10));
}

TEST(ThreadJoin, DestroyingTheThreadStopsTheLoopAndJoinsIt) {
  ChildExceptionSlot slot;
  auto trace = newTrace();
  trace->gateAtStep = 2;
  auto impl = boost::make_shared<TestWorkerImpl>("Joined", &slot, trace);
  auto thread = boost::make_shared<ThreadClass>(impl, "Joined", &slot);
  thread->start();
  ASSERT_TRUE(waitFor([&] { return trace->stepsEntered == 2; }));
  // The destructor blocks the test thread until the step ends, so the gate has to be opened from
  // another thread; the pause gives the destructor time to start waiting.
  std::thread opener([&] {
    pause();
    trace->gateOpen = true;
  });
  testing::LogCapture cap(logging::trace);
  thread.reset();
  opener.join();
  EXPECT_EQ(trace->stepsEntered, 2);
  EXPECT_EQ(trace->exits, 1);
  EXPECT_TRUE(cap.messages().empty());
  EXPECT_EQ(impl.use_count(), 1);
}

TEST(ThreadJoin, AStuckStepMakesTheDestructorGiveUpAtTheDeadline) {
  ChildExceptionSlot slot;
  auto trace = newTrace();
  trace->gateAtStep = 1;
  auto impl = boost::make_shared<TestWorkerImpl>("Stuck", &slot, trace);
  // A deadline of 50 ms in place of the default ten seconds keeps the test short.
  auto thread = boost::make_shared<ThreadClass>(impl, "Stuck", &slot, boost::chrono::milliseconds(50));
  thread->start();
  ASSERT_TRUE(waitFor([&] { return trace->stepsEntered == 1; }));

  testing::LogCapture cap(logging::trace);
  thread.reset();
  ASSERT_EQ(cap.records().size(), 1u);
  EXPECT_EQ(cap.records()[0].severity, logging::error);
  EXPECT_TRUE(std::regex_match(
      cap.records()[0].message,
      std::regex(R"(Severe error: Could not join thread Stuck with id [0-9a-f]+\. Timeout\.)")))
      << cap.records()[0].message;

  // The detached thread still finds its state and ends after the step.
  trace->gateOpen = true;
  // The use count falls to 1 when the detached thread gives up its own reference, which is the
  // sign here that it has ended; there is no thread object left to ask.
  ASSERT_TRUE(waitFor([&] { return impl.use_count() == 1; }));
  EXPECT_EQ(trace->stepsEntered, 1);
  EXPECT_EQ(trace->exits, 1);
}

// Nobody joins a worker that let go of itself; one still held at exit is
// never stopped by its owner. The process exit asks both to stop and lets
// them finish their step and exit hook before the statics go.
TEST(WorkerAtProcessExit, ReleasedAndHeldWorkersFinishTheirStepAndExitHook) {
  // This style runs the death test in a freshly started process, so it does not inherit the state
  // of threads that the test program already has.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block uses statics because std::exit destroys those and not the locals. The three patterns
  // are the possible orders: the released worker's step comes before its exit hook, while the held
  // worker's exit hook may fall anywhere.
  EXPECT_EXIT(
      {
        static ChildExceptionSlot slot;
        static boost::shared_ptr<testing::TestWorker> held;
        auto releasedTrace = newTrace();
        releasedTrace->gateAtStep = 2;
        releasedTrace->stepHook = [](impl::QVBaseImpl&, int step) {
          // Stretches step 2 beyond the call to exit, so the text appears only if the exit waits
          // for the step.
          if (step == 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::fputs("released: step done\n", stderr);
          }
        };
        releasedTrace->exitHook = [] { std::fputs("released: exit hook\n", stderr); };
        auto heldTrace = newTrace();
        heldTrace->exitHook = [] { std::fputs("held: exit hook\n", stderr); };

        held = makeWorker("Held", slot, heldTrace);
        held->start();
        auto released = makeWorker("Released", slot, releasedTrace);
        released->start();
        waitFor([&] { return releasedTrace->stepsEntered == 2 && heldTrace->stepsDone > 0; });
        released.reset();
        releasedTrace->gateOpen = true;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "(released: step done.*released: exit hook.*held: exit hook)|"
      "(released: step done.*held: exit hook.*released: exit hook)|"
      "(held: exit hook.*released: step done.*released: exit hook)");
}

TEST(WorkerAtProcessExit, AStuckWorkerIsLoggedAndLeftAtTheJoinDeadline) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Logging goes to the console alone, which is stderr, where the pattern is looked for. The gate
  // is never opened, yet the process must end with code 0.
  EXPECT_EXIT(
      {
        logging::initLogging("WorkerAtProcessExit", "", false);
        static ChildExceptionSlot slot;
        auto trace = newTrace();
        trace->gateAtStep = 1;
        auto worker = makeWorker("Stuck", slot, trace);
        worker->start();
        waitFor([&] { return trace->stepsEntered == 1; });
        worker.reset();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "Severe error: Could not join thread Stuck with id [0-9a-f]+\\. Timeout\\.");
}

} // namespace
} // namespace vextro

