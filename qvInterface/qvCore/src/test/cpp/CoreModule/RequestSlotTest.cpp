// Request slots between API threads and a module thread, the leak check of
// handed-out buffers, and the value types of nodes.

#include "../CoreNode/NodeTestSupport.hpp"
#include "CoreModule/AsymmetricLock.hpp"
#include "CoreModule/CoreNodeTypeVisitor.hpp"
#include "CoreModule/PointerRepository.hpp"
#include "LogCapture.hpp"
#include "ThrownMessage.hpp"

#include "CoreNode/qvNodeNone.hpp"
#include "InterruptCheck.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using impl::AsymmetricLock;
using namespace std::chrono_literals;

// Exercises the handover of requests from a calling thread to a module thread, then the leak check
// of handed-out buffers and the mapping of nodes to value types. A caller's post() stores a
// payload and blocks; the module thread polls pending() and runs the request through serve(). The
// wait ends when the request is served, the time-out passes, an interrupt check asks to stop or
// the slot is closed, and post() returns true for a time-out. A failure inside serve() goes to the
// waiting caller, or to the slot's last constructor argument when no caller takes it.
TEST(AsymmetricLock, ServesThePayloadAndWakesTheCaller) {
  int hooks = 0;
  AsymmetricLock<std::string> slot("subscribe", 5s, [&] { ++hooks; });
  std::string served;
  std::thread module([&] {
    while (!slot.pending()) {
      std::this_thread::sleep_for(1ms);
    }
    slot.serve([&](const std::string& path) { served = path; });
  });
  EXPECT_FALSE(slot.post("/dev8/demods/0/sample"));
  module.join();
  EXPECT_EQ(served, "/dev8/demods/0/sample");
  EXPECT_FALSE(slot.pending());
  EXPECT_EQ(hooks, 1);
}

TEST(AsymmetricLock, ATimedOutRequestStaysPostedAndIsServedLater) {
  AsymmetricLock<impl::NoType> slot("execute", 20ms);
  // No thread serves this slot, so the wait can end only by the time-out, which post() reports as
  // true.
  EXPECT_TRUE(slot.post({}));
  EXPECT_TRUE(slot.pending());
  int served = 0;
  slot.serve([&](impl::NoType) { ++served; });
  // The first call took the request, so this one finds nothing and does not run its callback.
  slot.serve([&](impl::NoType) { ++served; });
  EXPECT_EQ(served, 1);
  EXPECT_FALSE(slot.pending());
}

TEST(AsymmetricLock, AFailureOfTheServingReachesTheCallerWithItsType) {
  AsymmetricLock<impl::NoType> slot("set", 5s);
  std::thread module([&] {
    while (!slot.pending()) {
      std::this_thread::sleep_for(1ms);
    }
    // serve() keeps this exception for the caller instead of letting it out. Escaping the thread
    // function would end the process through std::terminate.
    slot.serve([](impl::NoType) { QV_THROW(QVAPIException("callback failed")); });
  });
  QV_EXPECT_THROW_MESSAGE(slot.post({}), QVAPIException, "callback failed");
  module.join();
  EXPECT_FALSE(slot.pending());
}

TEST(AsymmetricLock, AFailingPostWaitHookGoesFirstAndTheServingsFailureIsKept) {
  std::vector<std::string> kept;
  // Two failures meet here, but post() can throw just one. The hook's goes to the caller, and the
  // serving's is passed to the handler, which rethrows it to read its text.
  AsymmetricLock<impl::NoType> slot(
      "set", 5s, [] { QV_THROW(QVAPIException("stored earlier")); },
      [&](std::exception_ptr failure) { kept.push_back(thrownMessage([&] { std::rethrow_exception(failure); })); });
  std::thread module([&] {
    while (!slot.pending()) {
      std::this_thread::sleep_for(1ms);
    }
    slot.serve([](impl::NoType) { QV_THROW(QVAPIException("callback failed")); });
  });
  QV_EXPECT_THROW_MESSAGE(slot.post({}), QVAPIException, "stored earlier");
  module.join();
  EXPECT_EQ(kept, std::vector<std::string>{"callback failed"});
}

TEST(AsymmetricLock, AServingBeyondTheTimeOutReleasesItsCallerAndHandsItsFailureOn) {
  std::vector<std::string> unclaimed;
  AsymmetricLock<impl::NoType> slot("execute", 50ms, {}, [&](std::exception_ptr failure) {
    unclaimed.push_back(thrownMessage([&] { std::rethrow_exception(failure); }));
  });
  std::atomic<bool> release{false};
  std::thread module([&] {
    while (!slot.pending()) {
      std::this_thread::sleep_for(1ms);
    }
    slot.serve([&](impl::NoType) {
      while (!release) {
        std::this_thread::sleep_for(1ms);
      }
      QV_THROW(QVAPIException("reset failed"));
    });
  });
  const auto start = std::chrono::steady_clock::now();
  // The serving spins until release is set below, so post() can come back only through its 50 ms
  // time-out.
  EXPECT_TRUE(slot.post({}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // A request nobody took up stays pending after a time-out; this one was taken up and does not.
  EXPECT_FALSE(slot.pending()) << "taken up, still being served";
  // Must come before the join, since the module thread loops until it sees the flag.
  release = true;
  module.join();
  // The caller had gone by the time the serving failed, so the failure reaches the handler. The
  // join makes the vector complete before it is read.
  EXPECT_EQ(unclaimed, std::vector<std::string>{"reset failed"});
}

TEST(AsymmetricLock, ARequestPostedWhileAnotherIsServedWaitsForItsOwnServing) {
  AsymmetricLock<int> slot("set", 500ms);
  std::vector<int> served;
  std::atomic<bool> release{false};
  std::thread module([&] {
    // Two servings, one for each post. Once release is set it stays set, so the second callback
    // does not block.
    for (int n = 0; n < 2; ++n) {
      while (!slot.pending()) {
        std::this_thread::sleep_for(1ms);
      }
      slot.serve([&](int value) {
        while (!release) {
          std::this_thread::sleep_for(1ms);
        }
        served.push_back(value);
      });
    }
  });
  // Times out after 500 ms because release is still false, and leaves the module thread inside the
  // serving of 1.
  EXPECT_TRUE(slot.post(1));
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    release = true;
  });
  // Posted while 1 is still being served. After about 50 ms the releaser lets that serving finish,
  // which must not count as the answer to this request: post() returns once 2 has been served.
  EXPECT_FALSE(slot.post(2));
  // Read before the joins on purpose: if the end of the first serving had woken the second caller,
  // the 2 could still be missing here.
  EXPECT_EQ(served, (std::vector<int>{1, 2}));
  releaser.join();
  module.join();
}

/// An interrupt check that asks to stop on its `stopAt`th run.
class CountedInterrupt {
public:
  // The check holds a pointer to this object, so the object has to stay where it was built. It
  // answers true on exactly the stopAt-th run and false on later ones.
  explicit CountedInterrupt(int stopAt) : m_check([this, stopAt] { return ++runs == stopAt; }) {}
  // Declared before m_check, so it is initialised before the check can run and is destroyed after
  // it.
  int runs = 0;

private:
  ScopedInterruptCheck m_check;
};

TEST(AsymmetricLock, AnInterruptedCallerWithdrawsARequestNotYetTakenUp) {
  AsymmetricLock<impl::NoType> slot("execute", 60s);
  {
    // The first two runs let the wait go on and the third ends it, which shows that the check is
    // run repeatedly during a wait.
    const CountedInterrupt interrupt(3);
    QV_EXPECT_THROW_MESSAGE(slot.post({}), QVInterruptException, "Wait interrupted.");
    EXPECT_EQ(interrupt.runs, 3);
  }
  // An interrupt takes the request back, unlike a time-out, which leaves it posted for a later
  // serving.
  EXPECT_FALSE(slot.pending());
  int served = 0;
  slot.serve([&](impl::NoType) { ++served; });
  EXPECT_EQ(served, 0);
  // The slot is as good as new for the next caller.
  std::thread module([&] {
    while (!slot.pending()) {
      std::this_thread::sleep_for(1ms);
    }
    slot.serve([&](impl::NoType) { ++served; });
  });
  EXPECT_FALSE(slot.post({}));
  module.join();
  EXPECT_EQ(served, 1);
}

TEST(AsymmetricLock, AnInterruptedCallerLeavesAServingUnderWayItsFailureUnclaimed) {
  std::vector<std::string> unclaimed;
  AsymmetricLock<impl::NoType> slot("execute", 60s, {}, [&](std::exception_ptr failure) {
    unclaimed.push_back(thrownMessage([&] { std::rethrow_exception(failure); }));
  });
  std::atomic<bool> takenUp{false};
  std::atomic<bool> release{false};
  std::thread module([&] {
    while (!slot.pending()) {
      std::this_thread::sleep_for(1ms);
    }
    slot.serve([&](impl::NoType) {
      takenUp = true;
      while (!release) {
        std::this_thread::sleep_for(1ms);
      }
      QV_THROW(QVAPIException("reset failed"));
    });
  });
  {
    // Asks to stop only once the callback is running, so the request is past the point where it
    // could be withdrawn.
    const ScopedInterruptCheck interrupt([&] { return takenUp.load(); });
    EXPECT_THROW(slot.post({}), QVInterruptException);
  }
  // The caller has left already; letting the callback go on now makes it fail with nobody waiting.
  release = true;
  module.join();
  EXPECT_EQ(unclaimed, std::vector<std::string>{"reset failed"});
}

TEST(AsymmetricLock, AServingEndedByTheModulesStopReachesNoCallerAndLeavesTheRequestPosted) {
  std::vector<std::string> unclaimed;
  AsymmetricLock<impl::NoType> slot("subscribe", 5s, {}, [&](std::exception_ptr) { unclaimed.push_back("kept"); });
  std::atomic<bool> leftTheStep{false};
  std::thread module([&] {
    while (!slot.pending()) {
      std::this_thread::sleep_for(1ms);
    }
    try {
      // An interrupt exception does leave serve(), unlike the other failures, so that the module
      // thread can end. It has to be caught here, or it would escape the thread function.
      slot.serve([](impl::NoType) { QV_THROW(QVInterruptException("Wait interrupted.")); });
    } catch (const QVInterruptException&) {
      leftTheStep = true;
    }
    // The module thread ends: the caller hears of it by the close.
    slot.close();
  });
  // The close wakes the caller with neither an exception nor a time-out. A false return therefore
  // does not prove that the request was served.
  EXPECT_NO_THROW(EXPECT_FALSE(slot.post({})));
  module.join();
  EXPECT_TRUE(leftTheStep);
  EXPECT_TRUE(slot.pending()) << "nobody served it";
  // The interrupt is the module's own stop and not a failure of the request, so the handler is not
  // called.
  EXPECT_TRUE(unclaimed.empty());
}

TEST(AsymmetricLock, ClosingWakesTheWaitingCallerAndLaterPostsReturnAtOnce) {
  // A time-out no test outlives: only the closing can end these waits.
  AsymmetricLock<impl::NoType> slot("execute", 24h);
  std::thread module([&] {
    while (!slot.pending()) {
      std::this_thread::sleep_for(1ms);
    }
    slot.close();
  });
  // Nothing serves the request before the close, so this return comes from close() alone.
  EXPECT_FALSE(slot.post({}));
  module.join();
  EXPECT_TRUE(slot.closed());
  EXPECT_FALSE(slot.post({}));
  int served = 0;
  // Closing ends the waits but does not drop a request already posted, so it can still be served.
  slot.serve([&](impl::NoType) { ++served; });
  EXPECT_EQ(served, 1) << "the request posted before the closing stays posted";
  EXPECT_FALSE(slot.post({}));
  EXPECT_FALSE(slot.pending()) << "a closed slot posts nothing";
}

TEST(PointerRepository, LeftBuffersAreLoggedAndFreed) {
  // Declared outside the inner block, so that it still captures when the repository's destructor
  // logs at the end of that block.
  LogCapture log(logging::error);
  {
    PointerRepository repository;
    void* kept = repository.allocate(16);
    void* released = repository.allocate(0);
    repository.allocate(32);
    repository.release(released);
    // Releasing null changes nothing: the 16-byte and 32-byte buffers are the two that remain.
    repository.release(nullptr);
    EXPECT_NE(kept, nullptr);
    EXPECT_EQ(repository.size(), 2u);
  }
  EXPECT_EQ(log.count("Memory leak detected: 2 pointers are still in repository on lifecycle end. Will be freed "
                      "forcibly."),
            1u);
  // Drops the first message, so that the next check sees only what an empty repository logs on
  // destruction, which is nothing.
  log.clear();
  { PointerRepository empty; }
  EXPECT_TRUE(log.messages().empty());
}

TEST(CoreNodeTypeVisitor, ValueTypesFollowTheElementTypeAndTimestamps) {
  // The constructor argument of qvData says whether the node carries timestamps, and it separates
  // pairs such as VT_DOUBLE and VT_DOUBLE_TS. std::string and CoreString both map to the byte
  // array types, and an element type without a value type of its own, such as unsigned long, gives
  // VT_NONE.
  const struct {
    qvNode::Ptr_t node;
    QVValueType_enum valueType;
  } cases[] = {
      {std::make_shared<qvNodeNone>(), VT_NONE},
      {std::make_shared<qvData<CoreDouble>>(false), VT_DOUBLE},
      {std::make_shared<qvData<CoreDouble>>(true), VT_DOUBLE_TS},
      {std::make_shared<qvData<CoreInteger>>(false), VT_INTEGER},
      {std::make_shared<qvData<CoreInteger>>(true), VT_INTEGER_TS},
      {std::make_shared<qvData<std::string>>(false), VT_BYTE_ARRAY},
      {std::make_shared<qvData<CoreString>>(true), VT_BYTE_ARRAY_TS},
      {std::make_shared<qvData<unsigned long>>(true), VT_NONE},
      {std::make_shared<qvData<qvScopeWave>>(false), VT_SCOPE_WAVE_OLD},
      {std::make_shared<qvData<qvScopeWave>>(true), VT_SCOPE_WAVE_EX},
      {std::make_shared<qvData<qvTreeChanged>>(false), VT_TREE_CHANGE_OLD},
      {std::make_shared<qvData<qvTreeChanged>>(true), VT_TREE_CHANGE},
      {std::make_shared<qvData<CoreComplex>>(false), VT_COMPLEX},
      {std::make_shared<qvData<qvDemodSample>>(true), VT_DEMOD_SAMPLE},
      {std::make_shared<qvData<qvAuxInSample>>(true), VT_AUXIN_SAMPLE},
      {std::make_shared<qvData<qvDioSample>>(true), VT_DIO_SAMPLE},
      {std::make_shared<qvData<qvPwaWave>>(true), VT_PWA_WAVE},
      {std::make_shared<qvData<CoreSweeperWave>>(true), VT_SWEEPER_WAVE},
      {std::make_shared<qvData<CoreSpectrumWave>>(true), VT_SPECTRUM_WAVE},
      {std::make_shared<qvData<CoreAdvisorWave>>(true), VT_ADVISOR_WAVE},
      {std::make_shared<qvData<CoreAsyncReply>>(true), VT_ASYNC_REPLY},
      {std::make_shared<qvData<CoreVectorData>>(false), VT_VECTOR_DATA},
      {std::make_shared<qvData<CoreImpedanceSample>>(true), VT_IMPEDANCE_SAMPLE},
      {std::make_shared<qvData<CoreCounterSample>>(true), VT_COUNTER_SAMPLE},
      {std::make_shared<qvData<CoreTriggerSample>>(true), VT_TRIGGER_SAMPLE},
  };
  for (const auto& c : cases) {
    CoreNodeTypeVisitor visitor;
    // Starts from a value other than VT_NONE, so the rows expecting VT_NONE show that the visitor
    // writes it and does not just leave the field alone.
    visitor.valueType = VT_VECTOR_DATA;
    c.node->accept(visitor);
    EXPECT_EQ(visitor.valueType, c.valueType) << visitorPosition(*c.node);
  }
}

} // namespace
} // namespace testing
} // namespace vextro
