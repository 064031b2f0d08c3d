// Modules of a core server against the simulator: creation by name, the
// arguments every module receives, handles, failures of module threads
// reaching the caller, module sets and vectors, clearing.

#include "SimulatedCoreServer.hpp"

#include "SaveTestSupport.hpp"
#include "TempDir.hpp"

#include "CoreNode/qvData.hpp"
#include "QVException.hpp"
#include "ThrownMessage.hpp"

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using namespace std::chrono_literals;

// Drives modules through a CoreServer connected to a simulated data server. Modules are created by
// name or by creator call and then addressed by handle. Module threads run on their own, so the
// tests set flags on the test module and use this polling wait, which gives up after ten seconds,
// to learn when a thread has reacted. A failure in such a thread is kept by the server and raised
// once by a later call, whichever module that call names. Many tests therefore depend on the order
// of flag, wait and call.
bool waitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

/// Creates a module by `name`, then by its creator: two handles, each of
/// which passes `check`.
void expectMadeByNameAndByCreator(SimulatedCoreServer& s, const char* name,
                                  const std::function<CoreServer::handle_t()>& create,
                                  const std::function<void(CoreServer::handle_t)>& check) {
  // moduleCreate() hands the handle back through its first argument, while the creator returns it.
  QVModuleHandle byName = 0;
  s.server.moduleCreate(byName, name);
  const CoreServer::handle_t byCreator = create();
  // Asking twice for the same kind of module must give two modules, not one that is shared.
  EXPECT_NE(byName, byCreator);
  for (const CoreServer::handle_t handle : {byName, byCreator}) {
    check(handle);
  }
}

/// A server with two test modules, the first of whose threads has ended
/// with a failure that nobody has taken yet.
struct FailedAndHealthyModules : SimulatedCoreServer {
  // The failing module's reference is taken before the healthy module exists, because
  // newestModule() refers to the latest one. The constructor returns only after the thread has
  // ended or the wait has failed, so the failure is already pending when a test starts.
  FailedAndHealthyModules() {
    failing = createTestModule();
    TestModuleImpl& module = newestModule();
    healthy = createTestModule();
    module.failStep = true;
    EXPECT_TRUE(waitFor([&] { return module.isFinished(); }));
  }
  // Default member initializers run before the constructor body, so these zeros do not overwrite
  // the handles assigned there.
  CoreServer::handle_t failing = 0;
  CoreServer::handle_t healthy = 0;
};

TEST(CoreServerModules, ModuleTypesWithoutModuleAreUnknownByTheirExactName) {
  SimulatedCoreServer s;
  const std::string prefix = "QVAPINotFoundException with status code: 16387 - Value or Node not found. "
                             "Extended information: Path '";
  // A recognisable start value shows below that a failed creation leaves the caller's handle
  // untouched.
  QVModuleHandle handle = 7;
  // Several names differ from a valid one only in case, such as "Sweep" and "sweep"; the lookup
  // takes the exact spelling, and the empty name is refused in the same way.
  for (const char* name : {"Sweep", "ZoomFFT", "DeviceSettings", "Record", "PllAdvisor", "PidAdvisor",
                           "PrecompensationAdvisor", "AwgModule", "ImpedanceModule", "testmodule", ""}) {
    EXPECT_EQ(thrownMessage([&] { s.server.moduleCreate(handle, name); }), prefix + name + "'.");
  }
  EXPECT_EQ(handle, 7u);
  // Eleven refused creations leave the count at one.
  EXPECT_EQ(s.usageEvents().size(), 1u) << "no module, no usage event";
}

TEST(CoreServerModules, TheSweeperIsCreatedByNameAndByItsCreator) {
  SimulatedCoreServer s;
  expectMadeByNameAndByCreator(
      s, "sweep", [&] { return s.server.sweep(); },
      [&](CoreServer::handle_t handle) {
        // A default value serves as the mark of the module type: another kind of module would not
        // answer this path with this text.
        std::string gridNode;
        s.server.modGetString(handle, "sweep/gridnode", gridNode);
        EXPECT_EQ(gridNode, "oscs/0/freq");
      });
}

TEST(CoreServerModules, TheAwgModuleIsCreatedByNameAndByItsCreator) {
  // The module makes its folders below HOME.
  TempDir home;
  // Set before the server exists, and destroyed after it because locals go in reverse order, so
  // the module works below the temporary folder for its whole life.
  ScopedHome scopedHome(home.path().string());
  SimulatedCoreServer s;
  expectMadeByNameAndByCreator(
      s, "awgModule", [&] { return s.server.awgModule(); },
      [&](CoreServer::handle_t handle) {
        // Starts at 0, so the expected 1 must have been written by the call.
        int64_t upload = 0;
        s.server.modGetInt(handle, "awgModule/compiler/upload", upload);
        EXPECT_EQ(upload, 1);
      });
}

TEST(CoreServerModules, ThePidAdvisorIsCreatedByNameAndByItsCreator) {
  SimulatedCoreServer s;
  expectMadeByNameAndByCreator(
      s, "pidAdvisor", [&] { return s.server.pidAdvisor(); },
      [&](CoreServer::handle_t handle) {
        std::string type;
        s.server.modGetString(handle, "pidAdvisor/pid/type", type);
        EXPECT_EQ(type, "pid");
      });
}

TEST(CoreServerModules, ThePllAdvisorIsCreatedByNameAndByItsCreator) {
  SimulatedCoreServer s;
  expectMadeByNameAndByCreator(
      s, "pllAdvisor", [&] { return s.server.pllAdvisor(); },
      [&](CoreServer::handle_t handle) {
        // The start value differs from the expected default, so a call that wrote nothing would
        // fail the check.
        double q = 0.0;
        s.server.modGetDouble(handle, "pllAdvisor/q", q);
        EXPECT_EQ(q, 1000.0);
      });
}

TEST(CoreServerModules, TheZoomFFTIsCreatedByNameAndByItsCreator) {
  SimulatedCoreServer s;
  expectMadeByNameAndByCreator(
      s, "zoomFFT", [&] { return s.server.zoomFFT(); },
      [&](CoreServer::handle_t handle) {
        int64_t bit = 0;
        s.server.modGetInt(handle, "zoomFFT/bit", bit);
        EXPECT_EQ(bit, 15);
      });
}

TEST(CoreServerModules, TheImpedanceModuleIsCreatedByNameAndByItsCreator) {
  SimulatedCoreServer s;
  expectMadeByNameAndByCreator(
      s, "impedanceModule", [&] { return s.server.impedanceModule(); },
      [&](CoreServer::handle_t handle) {
        int64_t count = 0;
        s.server.modGetInt(handle, "impedanceModule/freq/samplecount", count);
        EXPECT_EQ(count, 201);
      });
}

TEST(CoreServerModules, ThePrecompensationAdvisorIsCreatedByNameAndByItsCreator) {
  SimulatedCoreServer s;
  expectMadeByNameAndByCreator(
      s, "precompensationAdvisor", [&] { return s.server.precompensationAdvisor(); },
      [&](CoreServer::handle_t handle) {
        // The progress is already 0.5 straight after creation, before anything has been executed.
        double progress = 0.0;
        s.server.modProgress(handle, progress);
        EXPECT_EQ(progress, 0.5);
        int64_t length = 0;
        s.server.modGetInt(handle, "precompensationAdvisor/wave/input/length", length);
        EXPECT_EQ(length, 1500);
      });
}

TEST(CoreServerModules, TheRecorderTakesTheRecordCallsFlagsAndRecordingTime) {
  SimulatedCoreServer s;
  QVModuleHandle byName = 0;
  s.server.moduleCreate(byName, "record");
  // Each row holds a handle, the expected buffer size and the expected flags. Creation by name
  // gives the same values as record() without arguments. A recording time of 2.0 becomes the
  // buffer size, whereas 0.5 leaves it at 1.0.
  const std::vector<std::tuple<CoreServer::handle_t, double, int64_t>> cases = {
      {byName, 1.0, 1}, {s.server.record(), 1.0, 1}, {s.server.record(3, 2.0), 2.0, 3},
      {s.server.record(8, 0.5), 1.0, 8}};
  for (const auto& [handle, bufferSize, flags] : cases) {
    double seconds = 0.0;
    // The paths start with "trigger", although the module was created as "record".
    s.server.modGetDouble(handle, "trigger/buffersize", seconds);
    int64_t pollFlags = 0;
    s.server.modGetInt(handle, "trigger/flags", pollFlags);
    // Comparing pairs makes a failure print buffer size and flags together, which identifies the
    // row.
    EXPECT_EQ(std::make_pair(seconds, pollFlags), std::make_pair(bufferSize, flags));
  }
}

TEST(CoreServerModules, TheSaveEngineWritesBelowTheSessionDirectory) {
  SimulatedCoreServer s;
  const CoreServer::handle_t engine = s.server.saveEngine();
  std::string directory;
  s.server.modGetString(engine, "saveEngine/directory", directory);
  // rfind() with position 0 can match only at the start, so a result of 0 means the folder name
  // begins with "session_".
  EXPECT_EQ(boost::filesystem::path(directory).filename().string().rfind("session_", 0), 0u) << directory;
  // Starts at -1, so that a zero must come from the module.
  int64_t savedBytes = -1;
  s.server.modGetInt(engine, "savedbytes", savedBytes);
  EXPECT_EQ(savedBytes, 0);
}

TEST(CoreServerModules, AModuleGetsTheServersConnectionSettingsAndItsOwnConnection) {
  SimulatedCoreServer s({}, 0);
  s.createTestModule();
  // Modules are numbered in order of creation, so the last index belongs to the one just made.
  const ModuleArguments& a = TestModules::instance().created(TestModules::instance().count() - 1)->arguments;
  EXPECT_EQ(a.host, "127.0.0.1");
  EXPECT_EQ(a.port, s.simulator.port());
  EXPECT_EQ(a.apiLevel, 1u);
  EXPECT_EQ(a.baseDirectory, "");
  EXPECT_NE(a.failures, nullptr);
  // The module opens a second session of its own, numbered directly after the server's.
  EXPECT_EQ(s.simulator.waitSession(5.0, 2), s.serverSession + 1);
}

TEST(CoreServerModules, HandlesAreNeverReusedAndClearedHandlesAreIllegal) {
  SimulatedCoreServer s;
  const auto first = s.createTestModule();
  const auto second = s.createTestModule();
  EXPECT_NE(first, second);
  // Cleared before the third module is made, since a reused handle would show up at that moment.
  s.server.modClear(first);
  const auto third = s.createTestModule();
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  int64_t value = 0;
  // A cleared handle, the value 0 and a handle not yet issued must all be refused with the same
  // text, for reading, setting and clearing.
  for (const auto handle : {first, CoreServer::handle_t(0), third + 1000}) {
    EXPECT_EQ(thrownMessage([&] { s.server.modGetInt(handle, "status", value); }), "Illegal handle.");
    EXPECT_EQ(thrownMessage([&] { s.server.set(handle, "rate", 1.0); }), "Illegal handle.");
    EXPECT_EQ(thrownMessage([&] { s.server.modClear(handle); }), "Illegal handle.");
  }
  // The refused calls above must not have disturbed the module that is still registered.
  s.server.modGetInt(third, "status", value);
  EXPECT_EQ(value, 3);
}

TEST(CoreServerModules, OperationsByHandleReachTheModule) {
  SimulatedCoreServer s;
  const auto handle = s.createTestModule();
  TestModuleImpl& module = s.newestModule();
  s.server.set(handle, "rate", 20.0);
  // A path may carry the module's name in front or leave it out, as the neighbouring calls do.
  s.server.set(handle, "testModule/save/filename", std::string("results"));
  s.server.set(handle, "save/fileformat", int64_t(2));
  // The node accepts a double, but a complex value is refused, and the read below still finds
  // 20.0.
  EXPECT_THROW(s.server.set(handle, "rate", std::complex<double>(1, 2)), QVAPIException);
  s.server.modExecute(handle);
  double rate = 0;
  s.server.modGetDouble(handle, "rate", rate);
  EXPECT_EQ(rate, 20.0);
  std::string name;
  s.server.modGetString(handle, "save/filename", name);
  EXPECT_EQ(name, "results");
  // Starts as true, so the false below must have been written by modFinished().
  bool finished = true;
  s.server.modFinished(handle, finished);
  EXPECT_FALSE(finished);
  s.server.modFinish(handle);
  s.server.modFinished(handle, finished);
  EXPECT_TRUE(finished);
  // Counts the calls that arrived in the module: one modFinish() gives exactly one finish.
  EXPECT_EQ(module.finishes.load(), 1);
  double progress = 0;
  s.server.modProgress(handle, progress);
  EXPECT_EQ(progress, 0.25);
  s.server.modTrigger(handle);
  s.server.modSave(handle, "ignored");
  CoreNodeTree tree;
  s.server.modGet(handle, "save/*", tree);
  EXPECT_EQ(tree.count("/save/fileformat"), 1u);
  CoreNodeTree results;
  s.server.modRead(handle, results);
  EXPECT_EQ(results.count("/rate"), 1u);
  // Iteration goes in steps: the read collects the nodes, modSelectNextNode() moves on and fills
  // in the path, and modGetCurrentNode() must then name that same path.
  s.server.modReadForIteration(handle, "rate");
  std::string path;
  QVValueType_enum type = VT_NONE;
  size_t chunks = 0;
  s.server.modSelectNextNode(handle, path, type, chunks);
  EXPECT_EQ(s.server.modGetCurrentNode(handle).first, path);
  // Comparing addresses shows that the caller gets the module's own repository and not a copy.
  EXPECT_EQ(&s.server.modPointerRepository(handle), &module.pointerRepository());
}

TEST(CoreServerModules, AFailedModuleThreadIsReportedOnceByTheNextModuleCall) {
  FailedAndHealthyModules s;
  int64_t value = 0;
  // The call names the healthy module, yet raises the other one's failure: a pending failure goes
  // to the next module call whatever its handle. Raising it also removes it, so the same call
  // succeeds below.
  EXPECT_EQ(thrownMessage([&] { s.server.modGetInt(s.healthy, "status", value); }), "run step failed");
  s.server.modGetInt(s.healthy, "status", value);
  EXPECT_EQ(value, 3);

  // The ended module stays registered; execute starts no new loop in it
  // (a worker runs once) and does not raise the taken failure again.
  EXPECT_EQ(thrownMessage([&] { s.server.modExecute(s.failing); }), "no exception");
  bool finished = false;
  EXPECT_EQ(thrownMessage([&] { s.server.modFinished(s.failing, finished); }), "no exception");
  // A module whose thread has ended can still be cleared by its handle.
  s.server.modClear(s.failing);
}

/// The calls by handle that a caller polling a module makes.
std::vector<std::pair<const char*, std::function<void(CoreServer&, CoreServer::handle_t)>>> pollingCalls() {
  // The entries take server and handle as arguments and capture nothing, so one list serves
  // different servers and modules. Values read by the calls are dropped; the callers look only at
  // what is thrown.
  return {
      {"modProgress", [](CoreServer& server, CoreServer::handle_t h) { double p = 0; server.modProgress(h, p); }},
      {"modFinished", [](CoreServer& server, CoreServer::handle_t h) { bool f = false; server.modFinished(h, f); }},
      {"modFinish", [](CoreServer& server, CoreServer::handle_t h) { server.modFinish(h); }},
      {"modTrigger", [](CoreServer& server, CoreServer::handle_t h) { server.modTrigger(h); }},
      {"modSubscribe", [](CoreServer& server, CoreServer::handle_t h) { server.modSubscribe(h, "*"); }},
      {"modGetInt", [](CoreServer& server, CoreServer::handle_t h) { int64_t v = 0; server.modGetInt(h, "status", v); }},
      {"modExecute", [](CoreServer& server, CoreServer::handle_t h) { server.modExecute(h); }},
  };
}

/// Every polling call, each of which must return normally.
void expectNoFailureLeft(CoreServer& server, CoreServer::handle_t handle, const std::string& context) {
  for (const auto& entry : pollingCalls()) {
    // Plain references are used here because lambdas cannot capture structured bindings before
    // C++20.
    const char* name = entry.first;
    const auto& call = entry.second;
    EXPECT_EQ(thrownMessage([&] { call(server, handle); }), "no exception") << name << ", " << context;
  }
}

TEST(CoreServerModules, AStoredFailureIsRaisedOnceByTheModulesNextCallByHandle) {
  SimulatedCoreServer s;
  const auto handle = s.createTestModule();
  TestModuleImpl& module = s.newestModule();
  s.server.modExecute(handle);
  for (const auto& entry : pollingCalls()) {
    const char* name = entry.first;
    const auto& call = entry.second;
    // The text is written before the flag is raised, so the module thread finds the new text when
    // it acts on the flag.
    module.stepFailure = std::string("stored before ") + name;
    module.storeStepFailure = true;
    // The thread resets the flag once it has acted, so waiting for that ensures the failure is
    // stored before the call is made.
    ASSERT_TRUE(waitFor([&] { return !module.storeStepFailure; })) << name;
    // The text contains the name of the call, so a failure left over from an earlier round could
    // not pass for this one.
    EXPECT_EQ(thrownMessage([&] { call(s.server, handle); }), std::string("stored before ") + name);
    expectNoFailureLeft(s.server, handle, name);
  }
}

TEST(CoreServerModules, AnEndedThreadsFailureIsRaisedByTheFirstCallAfterItWhicheverItIs) {
  SimulatedCoreServer s;
  for (const auto& entry : pollingCalls()) {
    const char* name = entry.first;
    const auto& call = entry.second;
    // A new module for each kind of call, because the failure ends the thread and an ended thread
    // is not started again.
    const auto handle = s.createTestModule();
    TestModuleImpl& module = s.newestModule();
    module.failStep = true;
    ASSERT_TRUE(waitFor([&] { return module.isFinished(); })) << name;
    EXPECT_EQ(thrownMessage([&] { call(s.server, handle); }), "run step failed") << name;
    expectNoFailureLeft(s.server, handle, name);
    s.server.modClear(handle);
  }
}

TEST(CoreServerModules, AThreadEndingAfterAnExecuteLetsTheExecuteReturnAndFailsOneLaterCall) {
  SimulatedCoreServer s;
  const auto calls = pollingCalls();
  // The thread ends while the execute returns or just after: many times, so
  // both orders are met.
  for (int run = 0; run < 30; ++run) {
    const auto handle = s.createTestModule();
    TestModuleImpl& module = s.newestModule();
    // Set before the execute, so the failure comes once measuring starts and falls close to the
    // return of modExecute().
    module.failWhileMeasuring = true;
    EXPECT_EQ(thrownMessage([&] { s.server.modExecute(handle); }), "no exception") << "run " << run;
    std::string raised = "no exception";
    size_t n = 0;
    ASSERT_TRUE(waitFor([&] {
      // Each attempt uses the next call of the list and starts over at its end: with seven calls,
      // attempt number eight has n = 7 and is modProgress again. The counter lives outside the
      // lambda, so it survives between attempts.
      raised = thrownMessage([&] { calls[n++ % calls.size()].second(s.server, handle); });
      return raised != "no exception";
    })) << "run " << run << ": no failure raised";
    EXPECT_EQ(raised, "run step failed") << "run " << run;
    // The failure can be raised before the thread has ended, so its end is awaited before checking
    // that nothing is left.
    ASSERT_TRUE(waitFor([&] { return module.isFinished(); }));
    expectNoFailureLeft(s.server, handle, "run " + std::to_string(run));
    s.server.modClear(handle);
  }
}

TEST(CoreServerModules, FailuresOfTwoModulesPolledFromTwoThreadsAreEachRaisedOnce) {
  SimulatedCoreServer s;
  const CoreServer::handle_t handles[] = {s.createTestModule(), s.createTestModule()};
  // Two modules have just been made, so count minus two is the older one, belonging to handles[0],
  // and newestModule() gives the other.
  TestModuleImpl& first = TestModules::instance().created(TestModules::instance().count() - 2)->impl();
  TestModuleImpl& second = s.newestModule();
  first.stepFailure = "first failed";
  second.stepFailure = "second failed";
  std::mutex mutex;
  std::vector<std::string> raised;
  std::atomic<bool> done{false};
  const auto poll = [&](CoreServer::handle_t handle) {
    // The deadline lets a poller end when a failure never arrives; without it the joins below
    // would hang.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      bool finished = false;
      const std::string message = thrownMessage([&] { s.server.modFinished(handle, finished); });
      if (message != "no exception") {
        // Both pollers append to the vector, and the count that sets done must be read under the
        // same lock.
        std::lock_guard<std::mutex> lock(mutex);
        raised.push_back(message);
        done = raised.size() >= 2;
      }
    }
  };
  std::thread a(poll, handles[0]);
  std::thread b(poll, handles[1]);
  // Both measure before either fails: a failure already waiting would be
  // raised by the second execute, which names any handle.
  s.server.modExecute(handles[0]);
  s.server.modExecute(handles[1]);
  first.failWhileMeasuring = true;
  second.failWhileMeasuring = true;
  // Both threads must be joined before the vector is read without the lock.
  a.join();
  b.join();
  // Which failure is raised first depends on timing, so the texts are sorted before the
  // comparison.
  std::sort(raised.begin(), raised.end());
  EXPECT_EQ(raised, (std::vector<std::string>{"first failed", "second failed"}));
  for (const auto handle : handles) {
    expectNoFailureLeft(s.server, handle, "after both");
  }
}

TEST(CoreServerModules, ASetIsMadeBeforeAPendingFailureIsRaised) {
  FailedAndHealthyModules s;
  // The call throws although the value has been set, so an exception from set() does not mean that
  // nothing was changed. The read below finds 4.5, and succeeds because this call already took the
  // failure.
  EXPECT_EQ(thrownMessage([&] { s.server.set(s.healthy, "offset", 4.5); }), "run step failed");
  double offset = 0;
  s.server.modGetDouble(s.healthy, "offset", offset);
  EXPECT_EQ(offset, 4.5);
  EXPECT_EQ(thrownMessage([&] { s.server.set(s.failing + 1000, "offset", 1.0); }), "Illegal handle.");
}

TEST(CoreServerModules, ASecondFailureWaitsUntilTheFirstIsTaken) {
  SimulatedCoreServer s;
  s.createTestModule();
  // Each reference is taken directly after its creation, before another module becomes the newest.
  TestModuleImpl& a = s.newestModule();
  s.createTestModule();
  TestModuleImpl& b = s.newestModule();
  const auto healthy = s.createTestModule();
  // The first module fails and ends, which leaves its failure waiting; the second can then not
  // hand over its own.
  a.failStep = true;
  ASSERT_TRUE(waitFor([&] { return a.isFinished(); }));
  b.failStep = true;
  ASSERT_TRUE(waitFor([&] { return b.exceptionOccurred(); }));
  // Gives the second thread time to end if it were not held back; without the pause the check
  // below could pass too early.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(b.isFinished()) << "its thread waits in the failure slot";
  int64_t value = 0;
  // Takes the first failure and so makes room. The second thread can then store its own and end,
  // the next call raises that one, and the last call finds nothing.
  EXPECT_THROW(s.server.modGetInt(healthy, "status", value), QVAPIException);
  ASSERT_TRUE(waitFor([&] { return b.isFinished(); }));
  EXPECT_THROW(s.server.modGetInt(healthy, "status", value), QVAPIException);
  EXPECT_NO_THROW(s.server.modGetInt(healthy, "status", value));
}

TEST(CoreServerModules, VectorSetsCopyTheElementsAndTextBecomesBytes) {
  SimulatedCoreServer s;
  const auto handle = s.createTestModule();
  EXPECT_EQ(thrownMessage([&] {
              // Both the handle and the element type are wrong here; the message names the type,
              // so that is checked before the handle is looked up.
              s.server.setVector(handle + 1000, "bytes", "abc", static_cast<QVVectorElementType_enum>(7), 3);
            }),
            "Illegal data type during processsing of set command.");
  // Passed as text with a length of 3 and read back below as three UINT8 elements.
  s.server.setVector(handle, "bytes", "abc", VECTOR_ELEMENT_ASCIIZ, 3);
  const std::vector<double> wave = {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5};
  s.server.setVector(handle, "waveform", wave.data(), VECTOR_ELEMENT_DOUBLE, wave.size());
  s.server.modExecute(handle);

  // 80 bytes are exactly the ten doubles of the waveform at 8 bytes each.
  std::vector<uint8_t> buffer(80, 0xEE);
  // The size is in bytes and goes both ways: the room offered on entry and, as the short buffer
  // below shows, the room needed on return.
  uint64_t size = 8;
  QVVectorElementType_enum type = VECTOR_ELEMENT_DOUBLE;
  uint64_t count = 99;
  s.server.modGetVector(handle, "bytes", buffer.data(), size, type, count);
  EXPECT_EQ(type, VECTOR_ELEMENT_UINT8);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "abc");

  // Half of the 80 bytes needed. The call throws, sets the size to 80 and the count to 0, so the
  // caller can repeat it with the size it just received.
  size = 40;
  count = 99;
  EXPECT_THROW(s.server.modGetVector(handle, "waveform", buffer.data(), size, type, count), QVAPILengthException);
  EXPECT_EQ(size, 80u);
  EXPECT_EQ(count, 0u);
  s.server.modGetVector(handle, "waveform", buffer.data(), size, type, count);
  EXPECT_EQ(type, VECTOR_ELEMENT_DOUBLE);
  EXPECT_EQ(count, 10u);
  std::vector<double> got(10);
  // Copying the bytes turns them into doubles without reading the byte buffer through a double
  // pointer.
  std::memcpy(got.data(), buffer.data(), 80);
  EXPECT_EQ(got, wave);
}

TEST(CoreServerModules, DisconnectReleasesEveryModuleAndReconnectAcceptsNewOnes) {
  SimulatedCoreServer s;
  const auto before = s.createTestModule();
  // Noted before the disconnect, because the index still finds the entry when the handle has
  // become illegal.
  const size_t index = TestModules::instance().count() - 1;
  s.server.disconnect();
  // A null entry shows that the module object itself is gone, not just its handle.
  EXPECT_EQ(TestModules::instance().created(index), nullptr);
  int64_t value = 0;
  EXPECT_EQ(thrownMessage([&] { s.server.modGetInt(before, "status", value); }), "Illegal handle.");
  s.server.connect();
  const auto after = s.createTestModule();
  TestModuleImpl& module = s.newestModule();
  module.failStep = true;
  ASSERT_TRUE(waitFor([&] { return module.isFinished(); }));
  EXPECT_EQ(thrownMessage([&] { s.server.modGetInt(after, "status", value); }), "run step failed")
      << "failures are stored again after connect";
}

TEST(CoreServerModules, CallsByHandleRunBesideCreationClearsPollsAndDisconnect) {
  SimulatedCoreServer s;
  // This module lives until the disconnect and must answer throughout, while the passing ones come
  // and go each round.
  const auto kept = s.createTestModule();
  std::atomic<CoreServer::handle_t> passing{0};
  std::atomic<bool> stop{false};
  std::atomic<int> keptAnswers{0};
  std::atomic<int> passingAnswers{0};
  std::atomic<int> unexpected{0};
  std::thread caller([&] {
    while (!stop) {
      int64_t status = 0;
      try {
        s.server.set(kept, "rate", 2.0);
        s.server.modGetInt(kept, "status", status);
        // An answer counts only if the status is the expected 3, so a call that returns without
        // writing it is not counted.
        keptAnswers += status == 3 ? 1 : 0;
      } catch (const QVException& failure) {
        // Only the disconnect at the end takes the module away.
        unexpected += std::string(failure.what()) == "Illegal handle." ? 0 : 1;
      }
      // Copied once, so that the test for 0 and the call use the same handle while the main thread
      // may replace it. The copy may name a module already cleared, hence the tolerated "Illegal
      // handle." below.
      const CoreServer::handle_t other = passing;
      if (other != 0) {
        try {
          s.server.modGetInt(other, "status", status);
          passingAnswers += status == 3 ? 1 : 0;
        } catch (const QVException& failure) {
          unexpected += std::string(failure.what()) == "Illegal handle." ? 0 : 1;
        }
      }
    }
  });
  for (int round = 0; round < 20; ++round) {
    passing = s.createTestModule();
    CoreNodeTree tree;
    // The poll between creation and clear gives the other thread a span of time in which the
    // passing module exists.
    s.server.poll(0.02, 10, tree, 0, 1);
    s.server.modClear(passing);
  }
  // Taken before the disconnect, so the check at the end proves that the kept module answered
  // while others were created and cleared.
  const int answersBeforeDisconnect = keptAnswers;
  s.server.disconnect();
  int64_t status = 0;
  EXPECT_EQ(thrownMessage([&] { s.server.modGetInt(kept, "status", status); }), "Illegal handle.");
  // Set only after the disconnect, so the other thread can also make calls while the modules are
  // being released and afterwards.
  stop = true;
  // The thread uses locals of this test by reference and must end before they go; its counters are
  // final from here on.
  caller.join();
  EXPECT_GT(answersBeforeDisconnect, 0);
  EXPECT_GT(passingAnswers.load(), 0);
  EXPECT_EQ(unexpected.load(), 0);
}

} // namespace
} // namespace testing
} // namespace vextro
