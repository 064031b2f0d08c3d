// The module base through its facade, against the simulator: the module's own
// connection, requests and their time-outs, failures of the module thread,
// queued parameter sets and reads.

#include "../CoreNode/NodeTestSupport.hpp"
#include "TestModule.hpp"

#include "ChildExceptionSlot.hpp"
#include "CoreModule/ModulePath.hpp"
#include "CoreModule/ResultHandOver.hpp"
#include "CoreNode/qvData.hpp"
#include "InterruptCheck.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"
#include "SimulatorProcess.hpp"
#include "ThrownMessage.hpp"
#include "VectorTransferItem.hpp"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <utility>

namespace vextro {
namespace testing {
namespace {

using namespace std::chrono_literals;

// Polls once per millisecond and returns false when the time is up, leaving it to the caller to
// fail the test. The condition is tested before the deadline, so one that already holds succeeds
// even with a time-out of zero.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Each test gets a fresh simulator and failure slot. The modules are locals of the tests and hold
// a pointer to the slot, so they are gone before the fixture's members are destroyed.
class CoreBaseTest : public ::testing::Test {
protected:
  // The default directory keeps the modules independent of HOME, which only the test of the base
  // directory changes.
  std::unique_ptr<TestModule> makeModule(const std::string& baseDirectory = "/tmp/testModule") {
    return std::make_unique<TestModule>(boost::make_shared<TestModuleImpl>(&slot, sim.port(), baseDirectory));
  }

  SimulatorProcess sim;
  ChildExceptionSlot slot;
};

// Gives the newest sample of the node's last chunk. A path that is not in the tree throws from
// at().
template <class T> T valueOf(const CoreNodeTree& tree, const std::string& path) {
  const auto node = qvData<T>::sameType(tree.at(path));
  EXPECT_TRUE(node) << path;
  return node->lastDataChunk()->samples.back();
}

// The session seen by the simulator is remembered while the module lives; after the facade is
// destroyed the simulator has to report that same session closed, which shows that the connection
// went with the module.
TEST_F(CoreBaseTest, AModuleHasItsOwnConnectionUntilItsFacadeGoes) {
  auto module = makeModule();
  const int session = sim.waitSession();
  EXPECT_TRUE(module->impl().connection().isConnected());
  // A module that has not been executed counts as finished.
  EXPECT_TRUE(module->finished());
  EXPECT_EQ(module->progress(), 0.25);
  module.reset();
  EXPECT_EQ(sim.call("wait_closed", {{"session", session}, {"timeout", 10.0}}).get<int>(), session);
}

TEST_F(CoreBaseTest, NoServerNoModule) {
  const uint16_t port = sim.port();
  sim.refuse(true);
  // The constructor itself connects, so the failure appears here and no module is left behind.
  try {
    TestModuleImpl module(&slot, port);
    ADD_FAILURE() << "constructed without a server";
  } catch (const QVAPIException& e) {
    EXPECT_NE(std::string(e.what()).find("Could not connect to a Valtor Instruments data server on host '127.0.0.1' "
                                         "and port " +
                                         std::to_string(port)),
              std::string::npos)
        << e.what();
  }
}

// Without a given directory the path is built from HOME. The short form is used only where HOME is
// exactly /data or /settings; /data/x gets the long form, so a comparison of prefixes would be
// wrong.
TEST_F(CoreBaseTest, TheBaseDirectoryFollowsHome) {
  const struct {
    const char* home;
    const char* directory;
  } cases[] = {
      {"/home/u", "/home/u/Valtor Instruments/Corvane/WebServer"},
      {"/data", "/data/Corvane/WebServer"},
      {"/settings", "/settings/Corvane/WebServer"},
      {"/data/x", "/data/x/Valtor Instruments/Corvane/WebServer"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(setenv("HOME", c.home, 1), 0);
    EXPECT_EQ(TestModuleImpl(&slot, sim.port(), "").baseDirectory(), c.directory);
  }
  // A given directory wins, although HOME still holds the last case's value.
  EXPECT_EQ(TestModuleImpl(&slot, sim.port(), "/given/dir").baseDirectory(), "/given/dir");
}

// The counters are read directly after each call without polling, because execute and finish
// return only once the module thread has served them. A finish on a module that is not running
// does nothing.
TEST_F(CoreBaseTest, ExecuteAndFinishServedByTheModuleThread) {
  auto module = makeModule();
  module->finish();
  EXPECT_EQ(module->impl().finishes, 0);
  module->execute();
  EXPECT_EQ(module->impl().resets, 1);
  EXPECT_FALSE(module->finished());
  module->finish();
  EXPECT_EQ(module->impl().finishes, 1);
  EXPECT_TRUE(module->finished());

  module->impl().failReset = true;
  // The exception is thrown on the module thread and raised again in the caller; the module is
  // left finished.
  QV_EXPECT_THROW_MESSAGE(module->execute(), QVAPIException, "reset failed");
  EXPECT_TRUE(module->finished());
}

TEST_F(CoreBaseTest, ARunStepLongerThanTheDeadlineTimesOutAndTheRequestIsServedLater) {
  auto module = makeModule();
  module->impl().blockStep = true;
  const int before = module->impl().steps;
  // A step that counts after this has served its requests and now blocks.
  ASSERT_TRUE(waitFor([&] { return module->impl().steps > before; }));
  // The time-out ends only the caller's wait. The request stays posted, so the reset happens as
  // soon as the blocked step returns.
  QV_EXPECT_THROW_MESSAGE(module->execute(), QVAPIException, "Timeout during execute in testModule module.");
  EXPECT_EQ(module->impl().resets, 0);
  module->impl().blockStep = false;
  EXPECT_TRUE(waitFor([&] { return module->impl().resets == 1; }));
  EXPECT_TRUE(waitFor([&] { return !module->finished(); }));
}

// The module thread takes up the set by itself and is held inside the change callback while the
// get posts its request. The get has to return when the sets are done; waiting for the following
// step as well would run into the time-out.
TEST_F(CoreBaseTest, AGetWhileItsSetsAreAppliedReturnsOnceTheyAreAndNotAfterTheNextStep) {
  auto module = makeModule();
  TestModuleImpl& impl = module->impl();
  std::atomic<bool> applying{false};
  std::atomic<bool> release{false};
  // Runs on the module thread while it applies the set: it reports that it has started, then holds
  // the thread until released.
  impl.duringChange = [&] {
    applying = true;
    while (!release) {
      std::this_thread::sleep_for(1ms);
    }
  };
  // Taken up by the thread itself, with no caller waiting for it.
  module->set("rate", 20.0);
  ASSERT_TRUE(waitFor([&] { return applying.load(); }));
  // The step after these sets outlasts the request's time-out.
  impl.blockStep = true;
  std::string failure;
  double rate = 0.0;
  const auto start = std::chrono::steady_clock::now();
  {
    // Runs while the get waits for its request: the sets end then.
    const ScopedInterruptCheck letGo([&] {
      release = true;
      // The check serves only as a hook here; false lets the get go on waiting.
      return false;
    });
    try {
      rate = module->getDouble("rate");
    } catch (const std::exception& e) {
      // The failure is kept and compared later, so that the step is unblocked first whatever the
      // get did.
      failure = e.what();
    }
  }
  using std::chrono::duration_cast;
  const auto waited = duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // From here on the module thread can run again, which the module's destruction at the end of the
  // test needs.
  impl.blockStep = false;
  EXPECT_EQ(failure, "");
  EXPECT_EQ(rate, 20.0);
  EXPECT_LT(waited.count(), duration_cast<std::chrono::milliseconds>(impl::CoreBaseImpl::requestTimeout).count())
      << "waited for the step after the sets";
}

// Each kind of call is made once against an ended thread. None of them may hang, time out or raise
// the thread's failure, which remains in the slot.
TEST_F(CoreBaseTest, RequestsToAModuleWhoseThreadDiedReturnAndLeaveTheFailureToTheSlot) {
  auto module = makeModule();
  module->impl().failStep = true;
  ASSERT_TRUE(waitFor([&] { return module->isFinished(); }));
  // Nothing is posted to the ended thread, and its failure is not raised
  // here: the slot holds it for the server's next lookup.
  module->set("rate", 20.0);
  module->execute();
  module->subscribe("/dev8/demods/0/sample");
  module->unsubscribe("*");
  // The set was queued but no thread applied it, so the get answers with the initial value.
  EXPECT_EQ(module->getDouble("rate"), 10.0) << "the set waits for a thread that is gone";
  boost::exception_ptr failure;
  ASSERT_TRUE(slot.take(failure));
  EXPECT_EQ(thrownMessage([&] { boost::rethrow_exception(failure); }), "run step failed");
  // Taking the failure empties the slot, so it can be raised only once.
  EXPECT_FALSE(slot.take(failure));
}

// Covers the three moments at which the thread can end relative to a request. A log warning is
// expected only where it ends while the caller is waiting.
TEST_F(CoreBaseTest, ARequestReturnsWithoutWaitingOnceTheModuleThreadHasEnded) {
  // Whenever the thread ends, a request returns normally, well before its
  // deadline; the failure that ended the thread waits in the slot.
  enum class End { beforeTheRequest, whileServingIt, afterIt };
  const struct {
    const char* name;
    End end;
    // The reset counts as soon as it is entered: it is 1 even where serving it ended the thread,
    // and 0 where the thread was gone before.
    int resets;
    size_t warnings;
  } cases[] = {
      {"ended before", End::beforeTheRequest, 0, 0},
      {"ended while serving", End::whileServingIt, 1, 1},
      {"ended after", End::afterIt, 1, 0},
  };
  for (const auto& c : cases) {
    LogCapture log;
    auto module = makeModule();
    if (c.end == End::beforeTheRequest) {
      module->impl().failStep = true;
      ASSERT_TRUE(waitFor([&] { return module->isFinished(); })) << c.name;
    }
    // Outside the standard family: leaves the serving and ends the thread.
    module->impl().interruptReset = c.end == End::whileServingIt;
    // The request runs on a thread of its own so that the test can limit the wait to half the
    // time-out and tell a prompt return from one at the deadline.
    auto request = std::async(std::launch::async, [&] { module->execute(); });
    ASSERT_EQ(request.wait_for(impl::CoreBaseImpl::requestTimeout / 2), std::future_status::ready) << c.name;
    EXPECT_EQ(thrownMessage([&] { request.get(); }), "no exception") << c.name;
    // Only after the request has been served is the step made to fail.
    if (c.end == End::afterIt) {
      module->impl().failStep = true;
    }
    ASSERT_TRUE(waitFor([&] { return module->isFinished(); })) << c.name;
    EXPECT_EQ(thrownMessage([&] { module->finish(); }), "no exception") << c.name;
    EXPECT_EQ(module->impl().resets, c.resets) << c.name;
    EXPECT_EQ(log.count("Thread exited during locked execute of testModule module."), c.warnings) << c.name;
    boost::exception_ptr failure;
    ASSERT_TRUE(slot.take(failure)) << c.name;
    // What leaves the reset here is not a standard exception, so only its presence in the slot is
    // checked.
    if (c.end != End::whileServingIt) {
      EXPECT_EQ(thrownMessage([&] { boost::rethrow_exception(failure); }), "run step failed") << c.name;
    }
    EXPECT_FALSE(slot.take(failure)) << c.name;
  }
  // The slot is shared by all modules of the test; with the failures taken out, a new module works
  // normally.
  auto next = makeModule();
  next->execute();
  EXPECT_EQ(next->impl().resets, 1);
  EXPECT_FALSE(next->finished());
}

// The read either finds the thread gone or is woken from its wait. The two cases differ in the
// warning: only a read that was already waiting logs one.
TEST_F(CoreBaseTest, AReadHandOverEndsAtOnceWhenTheModuleThreadFails) {
  // A failure ends the thread without its exit hook: a read, waiting or
  // about to wait, still returns at once, not after its 8 s deadline.
  const struct {
    const char* name;
    bool readerWaitsFirst;
    size_t warnings;
  } cases[] = {{"failed before the read", false, 0}, {"failed while the read waits", true, 1}};
  for (const auto& c : cases) {
    LogCapture log;
    auto module = makeModule();
    // A blocked step keeps the thread from handing anything over, so the read has to wait.
    module->impl().blockStep = c.readerWaitsFirst;
    if (!c.readerWaitsFirst) {
      module->impl().failStep = true;
      ASSERT_TRUE(waitFor([&] { return module->isFinished(); })) << c.name;
    }
    CoreNodeTree tree;
    CoreNodeTree readBuffer;
    auto read = std::async(std::launch::async, [&] {
      waitForHandOver(module->impl().resultTransfer(), tree, readBuffer, "testModule");
    });
    if (c.readerWaitsFirst) {
      // Still not done after 50 ms: the read is waiting before the thread is made to fail.
      ASSERT_EQ(read.wait_for(50ms), std::future_status::timeout) << c.name;
      // The failure is armed before the step is released; the other way round the thread could
      // finish the step and serve the read.
      module->impl().failStep = true;
      module->impl().blockStep = false;
    }
    // A quarter of the 8 s deadline, 2 s, separates being woken from running into the deadline.
    ASSERT_EQ(read.wait_for(readHandOverTimeout / 4), std::future_status::ready) << c.name;
    EXPECT_EQ(thrownMessage([&] { read.get(); }), "no exception") << c.name;
    EXPECT_EQ(log.count("Thread exited during transfer lock of testModule."), c.warnings) << c.name;
    boost::exception_ptr failure;
    ASSERT_TRUE(slot.take(failure)) << c.name;
    EXPECT_EQ(thrownMessage([&] { boost::rethrow_exception(failure); }), "run step failed") << c.name;
  }
}

// A failure stored by the module thread belongs to whichever call comes next. For each call the
// first attempt raises the failure in place of doing its work, and the second works normally.
TEST_F(CoreBaseTest, AStoredFailureIsRaisedOnceByTheNextCallWhicheverItIs) {
  auto module = makeModule();
  module->execute();
  CoreNodeTree tree;
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"progress", [&] { module->progress(); }},
      {"finished", [&] { module->finished(); }},
      {"trigger", [&] { module->trigger(); }},
      {"getInt", [&] { module->getInt("status"); }},
      {"set", [&] { module->set("offset", 1.5); }},
      {"listNodes", [&] { module->listNodes("*", 0); }},
      {"read", [&] { module->read(tree); }},
      {"subscribe", [&] { module->subscribe("rate"); }},
      {"execute", [&] { module->execute(); }},
      {"finish", [&] { module->finish(); }},
  };
  for (const auto& [name, call] : calls) {
    // The text is set before the flag, since the module thread may act on the flag at once.
    module->impl().stepFailure = std::string("stored before ") + name;
    module->impl().storeStepFailure = true;
    // The thread takes the flag back when it has stored the failure, so the next call is sure to
    // find it.
    ASSERT_TRUE(waitFor([&] { return !module->impl().storeStepFailure; })) << name;
    EXPECT_EQ(thrownMessage(call), std::string("stored before ") + name);
    EXPECT_EQ(thrownMessage(call), "no exception") << name;
    // A different call checks that no copy of the failure was left behind.
    EXPECT_EQ(thrownMessage([&] { module->getInt("status"); }), "no exception") << name;
  }
  // One reset comes from the execute before the loop and one from the second attempt inside it.
  EXPECT_EQ(module->impl().resets, 2) << "the raising execute did not reset";
  EXPECT_EQ(module->impl().finishes, 1) << "the raising finish did not finish";
  EXPECT_EQ(module->getDouble("offset"), 1.5);
}

// Each message repeats the path as the caller wrote it, with or without the module name and the
// leading slash. The type is checked before the access: status is read-only, yet setting it to a
// string complains about the type.
TEST_F(CoreBaseTest, SetErrorsNameThePathAsGiven) {
  auto module = makeModule();
  const struct {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { module->set("sweep/nosuch", 1.0); }, "Path sweep/nosuch not found."},
      {[&] { module->set("testModule/nosuch", int64_t{1}); }, "Path testModule/nosuch not found."},
      {[&] { module->set("historylength", std::string("x")); }, "Path historylength is not a string parameter."},
      {[&] { module->set("/testModule/status", 1.0); }, "Path /testModule/status is read-only."},
      {[&] { module->set("status", std::string("x")); }, "Path status is not a string parameter."},
      {[&] { module->set("rate", std::complex<double>(1.0, 2.0)); }, "Path rate is not a complex parameter."},
      {[&] { module->set("rate", CoreVectorData()); }, "Path rate is not a vector parameter."},
  };
  for (const auto& c : cases) {
    QV_EXPECT_THROW_MESSAGE(c.call(), QVAPIException, c.message);
  }
  // Nothing was queued: execute posts no set request.
  module->execute();
  EXPECT_EQ(module->getDouble("rate"), 10.0);
}

// A parameter can be named with the module name, with a leading slash or plainly. The get waits
// until the queued sets are applied, so it sees the later value.
TEST_F(CoreBaseTest, SetsAreAppliedInOrderBeforeAGet) {
  auto module = makeModule();
  module->set("testModule/historylength", int64_t{3});
  module->set("/historylength", int64_t{5});
  EXPECT_EQ(module->getInt("historylength"), 5);
  // Two changes: queued sets of the same parameter are applied one by one and not merged into the
  // last.
  EXPECT_EQ(module->impl().changes, 2);
  // A number set to a string parameter is stored as its text, in short form: 1e6 becomes "1e+06".
  module->set("save/filename", 0.1);
  EXPECT_EQ(module->getString("save/filename"), "0.1");
  module->set("save/filename", 1e6);
  EXPECT_EQ(module->getString("testModule/save/filename"), "1e+06");
  EXPECT_EQ(module->impl().fileNames, (std::vector<std::string>{"0.1", "1e+06"}));
}

// Values outside a parameter's limits are accepted and moved to the nearest limit: a file format
// of 7 becomes 4, a history length of -1 becomes 0.
TEST_F(CoreBaseTest, ClampedSetsAreLoggedAndReadBackClamped) {
  LogCapture log;
  auto module = makeModule();
  module->set("save/fileformat", int64_t{7});
  EXPECT_EQ(module->getInt("save/fileformat"), 4);
  EXPECT_EQ(log.count("Module parameter /save/fileformat clamped from 7 to 4"), 1u);
  module->set("historylength", -1.0);
  EXPECT_EQ(module->getInt("historylength"), 0);
  // 5e9 is above 4294967295, so a 32-bit step anywhere between the double and the member would
  // change it.
  module->set("historylength", 5e9);
  EXPECT_EQ(module->getInt("historylength"), 5000000000);
  EXPECT_EQ(module->impl().historyLength, 5000000000u);
}

TEST_F(CoreBaseTest, AFailingCallbackInAQueueIsRaisedAndTheOtherSetsAreApplied) {
  auto module = makeModule();
  module->impl().blockStep = true;
  const int before = module->impl().steps;
  // A step that counts after this has served its requests and now blocks.
  ASSERT_TRUE(waitFor([&] { return module->impl().steps > before; }));
  // All three sets queue up behind the blocked step and are applied as one batch.
  module->set("save/filename", std::string("first"));
  module->set("save/filename", std::string("bad"));
  module->set("save/filename", std::string("third"));
  module->impl().blockStep = false;
  QV_EXPECT_THROW_MESSAGE(module->execute(), QVAPIException, "Illegal file name bad.");
  // The failing callback does not stop the batch: the third set still reaches its callback, and
  // the failure is raised only afterwards.
  EXPECT_EQ(module->impl().fileNames, (std::vector<std::string>{"first", "bad", "third"}));
  EXPECT_EQ(module->getString("save/filename"), "third");
}

TEST_F(CoreBaseTest, AFailureOfTheAlwaysRunSetsIsReportedOnceByTheNextCall) {
  auto module = makeModule();
  module->impl().blockStep = true;
  const int before = module->impl().steps;
  // A step that counts after this has served its requests and now blocks.
  ASSERT_TRUE(waitFor([&] { return module->impl().steps > before; }));
  const int steps = module->impl().steps;
  module->set("save/filename", std::string("bad"));
  module->impl().blockStep = false;
  // The step after the blocked one has applied the set without a waiting caller.
  ASSERT_TRUE(waitFor([&] { return module->impl().steps > steps; }));
  // The set was applied while no caller waited, so its failure was stored and comes out of this
  // unrelated call.
  QV_EXPECT_THROW_MESSAGE(module->getString("save/filename"), QVAPIException, "Illegal file name bad.");
  // The value is kept although its callback threw, and the failure is not raised a second time.
  EXPECT_EQ(module->getString("save/filename"), "bad");
}

// The doubles are converted to bytes by cutting off the fraction, not by rounding: 1.9 gives 1 and
// 200.7 gives 200.
TEST_F(CoreBaseTest, VectorSetsConvertToTheParametersElementType) {
  auto module = makeModule();
  CoreVectorData record;
  record.elementType = VECTOR_ELEMENT_DOUBLE;
  const double values[] = {1.9, 200.7};
  // The vector holds raw bytes, so its size is that of the two doubles, 16, and not their number.
  record.vector->resize(sizeof values);
  std::memcpy(record.vector->data(), values, sizeof values);
  module->set("bytes", record);
  const CoreVectorData read = module->getVector("bytes");
  EXPECT_EQ(read.elementType, VECTOR_ELEMENT_UINT8);
  EXPECT_EQ(*read.vector, (std::vector<uint8_t>{1, 200}));
  // This element type raises no error; the waveform simply reads back empty.
  record.elementType = 7;
  module->set("waveform", record);
  EXPECT_TRUE(module->getVector("waveform").vector->empty());
}

// The first read delivers all parameters because each counts as changed since its creation. After
// that only new changes come out, and two sets between reads give one entry with the last value.
TEST_F(CoreBaseTest, AReadExportsEachChangedParameterOnce) {
  auto module = makeModule();
  CoreNodeTree first;
  module->read(first);
  EXPECT_EQ(first.size(), module->impl().parameters().size());
  EXPECT_EQ(valueOf<CoreDouble>(first, "/rate").timestamp, 1u);
  EXPECT_EQ(first.at("/save/filename")->lastChunkHeader()->changedtimestamp, 1u);
  CoreNodeTree second;
  module->read(second);
  EXPECT_TRUE(second.empty());
  module->set("save/filename", std::string("next"));
  module->set("save/filename", std::string("last"));
  CoreNodeTree third;
  // An entry that is already in the tree stays; the read adds the parameters beside it.
  third["/results"] = std::make_shared<qvData<CoreDouble>>(true);
  module->read(third);
  ASSERT_EQ(third.size(), 2u);
  EXPECT_EQ(valueOf<std::string>(third, "/save/filename"), "last");
  // The change stamp was 1 at the start and went up with each of the two sets, also with the one
  // whose value was overwritten.
  EXPECT_EQ(third.at("/save/filename")->lastChunkHeader()->changedtimestamp, 3u);
  EXPECT_EQ(third.count("/results"), 1u);
  uint64_t seen = 0;
  EXPECT_TRUE(module->changedSince(seen));
}

// Three reads show the order: the one during which value and failure are stored delivers neither,
// the next raises the failure, and the one after that delivers the value.
TEST_F(CoreBaseTest, AFailureStoredWithTheValuesItConcernsIsRaisedBeforeAReadExportsThem) {
  auto module = makeModule();
  CoreNodeTree tree;
  // Takes out the initial values, so that status can appear later only through the new change.
  module->read(tree);
  auto& impl = module->impl();
  // Stored while the read gathers the module's results, together with the
  // value it concerns, as a finished save stores its failure.
  bool stored = false;
  impl.duringRead = [&impl, &stored] {
    // The hook runs in each read but stores only in the first; the flag is set before anything
    // else happens.
    if (std::exchange(stored, true)) {
      return;
    }
    std::exception_ptr failure;
    // Throwing and catching turns the exception into a pointer with the location details that
    // QV_THROW adds.
    try {
      QV_THROW(QVAPIException("save failed"));
    } catch (const QVAPIException&) {
      failure = std::current_exception();
    }
    // One lock covers both the failure and the value, so no other thread sees one without the
    // other. The hook must be called without this lock, since the mutex is not recursive.
    boost::lock_guard<boost::mutex> lock(impl.parameterMutex());
    impl.storeFailure(std::move(failure));
    impl.readOnly->setDirect(7, lock);
  };
  // Cleared so that the count below speaks for this read alone.
  tree.clear();
  module->read(tree);
  EXPECT_EQ(tree.count("/status"), 0u) << "the value went out before its failure";
  EXPECT_EQ(thrownMessage([&] { module->read(tree); }), "save failed");
  tree.clear();
  module->read(tree);
  EXPECT_EQ(valueOf<CoreInteger>(tree, "/status").value, 7);
}

TEST_F(CoreBaseTest, GetsByPathAndPattern) {
  auto module = makeModule();
  CoreNodeTree tree;
  module->get("*", tree);
  EXPECT_EQ(tree.size(), module->impl().parameters().size());
  // The get replaces what the tree held: two entries remain of the many from the previous call.
  module->get("testModule/save/*", tree);
  EXPECT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree.count("/save/fileformat"), 1u);
  // A pattern without a match gives an empty tree and no error, while the typed gets further down
  // throw for a missing path.
  module->get("nosuch", tree);
  EXPECT_TRUE(tree.empty());
  // Paths are matched without regard to case.
  module->get("/SAVE/FILE*", tree);
  EXPECT_EQ(tree.size(), 2u);

  module->set("offset", 2.7);
  module->set("save/fileformat", int64_t{3});
  const struct {
    std::function<void()> call;
    const char* message;
  } failures[] = {
      {[&] { module->getString("rate"); }, "Illegal data type during processsing of get command."},
      {[&] { module->getComplex("rate"); }, "Illegal data type during processsing of get command."},
      {[&] { module->getInt("waveform"); }, "Illegal data type during processsing of get command."},
      {[&] { module->getVector("rate"); }, "Illegal data type during processsing of get command."},
  };
  for (const auto& f : failures) {
    QV_EXPECT_THROW_MESSAGE(f.call(), QVAPIException, f.message);
  }
  // Reading a double as an integer cuts towards zero: 2.7 gives 2, and -2.7 below gives -2, not
  // -3.
  EXPECT_EQ(module->getInt("offset"), 2);
  EXPECT_EQ(module->getDouble("save/fileformat"), 3.0);
  module->set("offset", -2.7);
  EXPECT_EQ(module->getInt("offset"), -2);
  // A typed get needs exactly one parameter; this pattern matches two and counts as not found.
  EXPECT_THROW(module->getString("save/*"), QVAPINotFoundException);
  try {
    module->getDouble("testModule/nosuch");
    ADD_FAILURE() << "no exception";
  } catch (const QVAPINotFoundException& e) {
    EXPECT_EQ(e.getStatusCode(), 0x4003);
    EXPECT_NE(std::string(e.what()).find("testModule/nosuch"), std::string::npos) << e.what();
  }
  EXPECT_EQ(module->getDouble("offset"), -2.7);
}

TEST_F(CoreBaseTest, IterationWalksTheLoadedTreeAndThrowsPastItsEnd) {
  auto module = makeModule();
  std::string path = "given";
  QVValueType_enum type = VT_NONE;
  size_t chunks = 0;
  // Nothing has been loaded yet, so there is neither a next nor a current node.
  EXPECT_THROW(module->selectNextNode(path, type, chunks), QVAPINotFoundException);
  EXPECT_THROW(module->getCurrentNode(), QVAPINotFoundException);

  module->readForIteration("save/*");
  // Loading places the iteration before the first node; one has to be selected before it can be
  // read.
  EXPECT_THROW(module->getCurrentNode(), QVAPINotFoundException);
  const struct {
    const char* path;
    QVValueType_enum type;
  } expected[] = {{"/save/fileformat", VT_INTEGER}, {"/save/filename", VT_BYTE_ARRAY}};
  for (const auto& e : expected) {
    module->selectNextNode(path, type, chunks);
    EXPECT_EQ(path, e.path);
    EXPECT_EQ(type, e.type);
    EXPECT_EQ(chunks, 1u);
    EXPECT_EQ(module->getCurrentNode().first, e.path);
  }
  // The path is both input and output: on success it receives the node's path, on failure the
  // exception names what the caller passed in.
  path = "asked";
  try {
    module->selectNextNode(path, type, chunks);
    ADD_FAILURE() << "no exception past the end";
  } catch (const QVAPINotFoundException& e) {
    EXPECT_NE(std::string(e.what()).find("'asked'"), std::string::npos) << e.what();
  }

  // A read reloads the whole tree: nothing of the earlier load stays current.
  module->readForIteration("rate");
  module->readForIteration("");
  module->selectNextNode(path, type, chunks);
  EXPECT_EQ(path, "/bytes");
  // An empty path reads only what has changed since the last such read. Nothing has, so the tree
  // is empty and there is no node to select.
  module->readForIteration("");
  EXPECT_THROW(module->selectNextNode(path, type, chunks), QVAPINotFoundException);
}

TEST_F(CoreBaseTest, TwoThreadsReadOneAfterTheOther) {
  auto module = makeModule();
  // Sized beforehand, so each thread writes to its own element and needs no lock.
  std::vector<size_t> sizes(2);
  std::thread a([&] {
    CoreNodeTree tree;
    module->read(tree);
    sizes[0] = tree.size();
  });
  std::thread b([&] {
    CoreNodeTree tree;
    module->read(tree);
    sizes[1] = tree.size();
  });
  a.join();
  b.join();
  // Each parameter went to exactly one of the two reads.
  EXPECT_EQ(sizes[0] + sizes[1], module->impl().parameters().size());
  // The reads are serialised: whichever comes first takes all parameters, and the other finds
  // nothing changed.
  EXPECT_TRUE(sizes[0] == 0 || sizes[1] == 0);
}

TEST_F(CoreBaseTest, BuffersLeftInTheRepositoryAreFreedWithTheModule) {
  LogCapture log(logging::error);
  {
    // The inner block ends the module's life before the log is examined, since the message is
    // written on destruction.
    TestModuleImpl module(&slot, sim.port());
    module.pointerRepository().allocate(8);
    module.pointerRepository().allocate(8);
  }
  EXPECT_EQ(log.count("Memory leak detected: 2 pointers are still in repository on lifecycle end. Will be freed "
                      "forcibly."),
            1u);
}

TEST_F(CoreBaseTest, EverySetRaisesTheInterruptFlagAndTheNextBatchClearsIt) {
  auto module = makeModule();
  module->impl().blockStep = true;
  const int before = module->impl().steps;
  // A step that counts after this has served its requests and now blocks.
  ASSERT_TRUE(waitFor([&] { return module->impl().steps > before; }));
  EXPECT_FALSE(module->impl().interrupted());
  // The set returns at once although the module thread is blocked, so the raised flag seen next
  // comes from the caller's side.
  module->set("rate", 1.0);
  EXPECT_TRUE(module->impl().interrupted());
  module->impl().blockStep = false;
  // The get returns only after the batch with the set has been applied, and that batch has taken
  // the flag back.
  EXPECT_EQ(module->getDouble("rate"), 1.0);
  EXPECT_FALSE(module->impl().interrupted());
}

} // namespace
} // namespace testing
} // namespace vextro
