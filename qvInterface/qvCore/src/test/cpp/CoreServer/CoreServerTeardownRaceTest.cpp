// Calls by module handle on one thread while another thread disconnects the
// core server, clears the module or shuts the server down: each call either
// works or finds the handle illegal, none hangs, no module thread outlives
// the teardown, and the server answers normally afterwards.

#include "SimulatedCoreServer.hpp"

#include "QVException.hpp"

#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using namespace std::chrono_literals;
using Handle = CoreServer::handle_t;

struct HandleCall {
  const char* name;
  std::function<void(CoreServer&, Handle)> call;
};

/// The module calls that raced; each checks what it got.
const std::vector<HandleCall>& racedCalls() {
  static const std::vector<HandleCall> calls = {
      {"execute", [](CoreServer& c, Handle h) { c.modExecute(h); }},
      {"read", [](CoreServer& c, Handle h) {
         CoreNodeTree tree;
         c.modRead(h, tree);
       }},
      {"set", [](CoreServer& c, Handle h) { c.set(h, "rate", 2.0); }},
      {"finish", [](CoreServer& c, Handle h) { c.modFinish(h); }},
      {"finished", [](CoreServer& c, Handle h) {
         bool finished = false;
         c.modFinished(h, finished);
       }},
      {"progress", [](CoreServer& c, Handle h) {
         double progress = 0.0;
         c.modProgress(h, progress);
         if (progress != 0.25) {
           throw std::runtime_error("progress " + std::to_string(progress));
         }
       }},
      {"getInt", [](CoreServer& c, Handle h) {
         int64_t status = 0;
         c.modGetInt(h, "status", status);
         if (status != 3) {
           throw std::runtime_error("status " + std::to_string(status));
         }
       }},
  };
  return calls;
}

/// Outcomes of the raced calls, over every round.
struct Outcomes {
  std::atomic<int> worked{0};
  std::atomic<int> illegal{0};
  std::mutex mutex;
  std::vector<std::string> unexpected;

  void record(const std::string& name, const std::function<void()>& call) {
    try {
      call();
      ++worked;
    } catch (const QVException& e) {
      if (std::string(e.what()) == "Illegal handle.") {
        ++illegal;
        return;
      }
      const std::lock_guard<std::mutex> lock(mutex);
      unexpected.push_back(name + ": " + e.what());
    } catch (const std::exception& e) {
      const std::lock_guard<std::mutex> lock(mutex);
      unexpected.push_back(name + ": " + e.what());
    }
  }
};

/// On a thread of its own: clears `cleared`, then makes every raced call on
/// `kept` again and again until stopped or the server is gone. Each
/// call holds the server as the Python binding does.
class Racer {
public:
  Racer(std::weak_ptr<CoreServer> server, Handle kept, Handle cleared, Outcomes& outcomes)
      : m_thread([=, &outcomes] {
          if (const std::shared_ptr<CoreServer> core = server.lock()) {
            outcomes.record("clear", [&] { core->modClear(cleared); });
          }
          while (!m_stop) {
            const std::shared_ptr<CoreServer> core = server.lock();
            if (!core) {
              return;
            }
            for (const HandleCall& call : racedCalls()) {
              outcomes.record(call.name, [&] { call.call(*core, kept); });
            }
          }
        }) {}
  ~Racer() {
    m_stop = true;
    m_thread.join();
  }

private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

bool expiresSoon(const boost::weak_ptr<TestModuleImpl>& module) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!module.expired()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

constexpr int teardownRounds = 20;

/// `teardown(server, kept)` on this thread a little after the racer started,
/// round after round, each on a new server with two new test modules.
/// Afterwards no module thread of the round runs; `afterwards(server, kept)`
/// then checks the server when it is still there. Calls met the illegal
/// handle when the teardown `leavesHandles`.
void raceTeardown(const std::function<void(std::shared_ptr<CoreServer>&, Handle)>& teardown,
                  const std::function<void(CoreServer&, Handle)>& afterwards, bool leavesHandles = true) {
  TestModules::instance();
  SimulatorProcess simulator;
  Outcomes outcomes;
  for (int round = 0; round < teardownRounds; ++round) {
    auto server = std::make_shared<CoreServer>();
    server->createImpl("127.0.0.1", simulator.port(), 6);
    std::vector<Handle> handles(2);
    std::vector<boost::weak_ptr<TestModuleImpl>> modules;
    for (Handle& handle : handles) {
      server->moduleCreate(handle, "testModule");
      modules.push_back(TestModules::instance().created(TestModules::instance().count() - 1)->lifetime());
    }
    {
      const Racer racer(server, handles[0], handles[1], outcomes);
      std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
      teardown(server, handles[0]);
    }
    for (const auto& module : modules) {
      EXPECT_TRUE(expiresSoon(module)) << "round " << round;
    }
    if (server) {
      afterwards(*server, handles[0]);
    }
  }
  EXPECT_EQ(outcomes.unexpected, std::vector<std::string>());
  EXPECT_GT(outcomes.worked.load(), 0);
  EXPECT_EQ(outcomes.illegal.load() > 0, leavesHandles);
}

void expectIllegalThenFreshModuleAnswers(CoreServer& server, Handle gone) {
  int64_t status = 0;
  try {
    server.modGetInt(gone, "status", status);
    ADD_FAILURE() << "the torn-down module answered";
  } catch (const QVException& e) {
    EXPECT_STREQ(e.what(), "Illegal handle.");
  }
  QVModuleHandle fresh = 0;
  server.moduleCreate(fresh, "testModule");
  server.modGetInt(fresh, "status", status);
  EXPECT_EQ(status, 3);
}

TEST(CoreServerTeardownRace, ModuleCallsBesideADisconnectWorkOrFindTheHandleIllegal) {
  raceTeardown([](std::shared_ptr<CoreServer>& server, Handle) { server->disconnect(); },
               [](CoreServer& server, Handle kept) {
                 EXPECT_TRUE(server.checkChildThreads());
                 server.connect();
                 expectIllegalThenFreshModuleAnswers(server, kept);
               });
}

TEST(CoreServerTeardownRace, ModuleCallsBesideAClearOfTheirModuleWorkOrFindTheHandleIllegal) {
  raceTeardown([](std::shared_ptr<CoreServer>& server, Handle kept) { server->modClear(kept); },
               [](CoreServer& server, Handle kept) { expectIllegalThenFreshModuleAnswers(server, kept); });
}

TEST(CoreServerTeardownRace, ModuleCallsBesideAShutdownWorkOrFindTheHandleIllegal) {
  raceTeardown([](std::shared_ptr<CoreServer>& server, Handle) { server.reset(); },
               [](CoreServer&, Handle) { FAIL() << "the server is gone"; }, false);
}

} // namespace
} // namespace testing
} // namespace vextro
