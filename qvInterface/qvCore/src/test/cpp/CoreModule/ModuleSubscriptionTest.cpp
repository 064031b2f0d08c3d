// Subscriptions of a module against the simulator: parameters marked for
// read, data-server nodes with user and internal origins, the module's hooks
// and what reaches the server.

#include "SweepLikeModule.hpp"

#include "ChildExceptionSlot.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"
#include "SimulatorProcess.hpp"

#include <gtest/gtest.h>

namespace vextro {
namespace testing {
namespace {

// Checks a module's subscription table, and what the module sends to the server, as a user or the
// module itself subscribes and unsubscribes. Parameter paths are settled inside the module. Other
// paths are subscribed at the server and then listed, and each node found gets an entry with one
// signal per suffix, whose state combines a user and an internal bit. The server is told to
// unsubscribe a node only when no signal of it is left. The simulator's record grows throughout a
// test, so tests note receivedCount before a step and look only at what came later.
constexpr int listNodesType = 2;
constexpr int subscribeType = 11;
constexpr int unsubscribeType = 13;

const std::string demod0 = "/dev1/demods/0/sample";
const std::string demod1 = "/dev1/demods/1/sample";
const std::string allDemods = "/dev1/demods/*/sample";

class ModuleSubscriptionTest : public ::testing::Test {
protected:
  ModuleSubscriptionTest() : sim(std::vector<std::string>{"--devices", "dev1"}) {
    module = std::make_unique<SweepLikeModule>(boost::make_shared<SweepLikeModuleImpl>(&slot, sim.port()));
    // The session can be waited for only once the module exists, as it is the module that
    // connects.
    session = sim.waitSession();
  }

  SweepLikeModuleImpl& impl() { return module->impl(); }

  /// The paths of the blocks of `type` the module sent from entry `since` on.
  std::vector<std::string> sentPaths(int type, size_t since = 0) {
    std::vector<std::string> paths;
    for (const auto& block : sim.received(session, type, since)) {
      paths.push_back(block["path"].get<std::string>());
    }
    return paths;
  }
  size_t receivedCount() { return sim.received(session).size(); }

  /// Nodes the module's session is subscribed to at the server.
  std::vector<std::string> serverSubscriptions() {
    for (const auto& entry : sim.call("sessions")) {
      if (entry["id"].get<int>() == session) {
        return entry["subscriptions"].get<std::vector<std::string>>();
      }
    }
    // A session the simulator does not list also gives an empty result, the same as one without
    // subscriptions.
    return {};
  }

  // Gives -1 both for a node without an entry and for an entry without this suffix; a refused
  // node, for example, keeps an entry with no signals. The empty suffix stands for the plain node.
  int32_t stateOf(const std::string& node, const std::string& suffix = "") {
    const auto& table = impl().subscriptions();
    const auto entry = table.find(node);
    if (entry == table.end()) {
      return -1;
    }
    const auto signal = entry->second.signals.find(suffix);
    return signal == entry->second.signals.end() ? -1 : signal->second.state;
  }

  SimulatorProcess sim;
  ChildExceptionSlot slot;
  // Declared after the simulator and the slot so that it is destroyed before them; the module
  // holds the slot's address and talks to the simulator.
  std::unique_ptr<SweepLikeModule> module;
  int session = 0;
};

bool holds(const CoreNodeTree& tree, const std::string& path) { return tree.count(path) != 0; }

TEST_F(ModuleSubscriptionTest, ParameterPathsMarkParametersAndNeverReachTheServer) {
  const size_t before = receivedCount();
  module->unsubscribe("sweep/save/directory");
  CoreNodeTree tree;
  module->read(tree);
  EXPECT_FALSE(holds(tree, "/save/directory"));
  EXPECT_TRUE(holds(tree, "/save/filename"));

  // The three spellings name one parameter, so each must be able to unsubscribe it and bring it
  // back.
  for (const std::string path : {"save/directory", "sweep/save/directory", "/sweep/save/directory"}) {
    module->unsubscribe(path);
    module->subscribe(path);
    module->set("save/directory", "/tmp/" + path);
    tree.clear();
    module->read(tree);
    EXPECT_TRUE(holds(tree, "/save/directory")) << path;
  }
  // A spelling not recognised as a parameter would have gone to the server as a node path and
  // raised this count.
  EXPECT_EQ(receivedCount(), before);
  EXPECT_TRUE(impl().subscriptions().empty());
}

TEST_F(ModuleSubscriptionTest, AWildcardSubscribesAtTheServerThenListsTheSubscribedNodes) {
  const size_t since = receivedCount();
  module->subscribe(allDemods);

  // Type -1 selects blocks of every type, so the check covers the order of the two requests and
  // shows that nothing else was sent.
  const auto blocks = sim.received(session, -1, since);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0]["type"], subscribeType);
  EXPECT_EQ(blocks[0]["path"], allDemods);
  EXPECT_EQ(blocks[1]["type"], listNodesType);
  EXPECT_EQ(blocks[1]["path"], allDemods);
  EXPECT_EQ(blocks[1]["fields"]["flags"], 0x22);

  const auto& table = impl().subscriptions();
  ASSERT_EQ(table.size(), 4u);
  std::vector<uint64_t> items;
  for (const auto& [path, node] : table) {
    EXPECT_EQ(node.path, path);
    EXPECT_EQ(node.device, "dev1");
    EXPECT_TRUE(node.anyUser);
    EXPECT_FALSE(node.anyInternal);
    ASSERT_EQ(node.signals.size(), 1u);
    EXPECT_EQ(node.signals.at("").state, impl::SignalSubscription::user);
    ASSERT_EQ(node.items.size(), 1u);
    items.push_back(node.items[0]);
  }
  // Each node got an item of its own, numbered from 1. Sorting keeps the check independent of
  // which node got which number.
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<uint64_t>{1, 2, 3, 4}));
  // The wildcard is prepared once as a whole, while the subscribed hook runs once for each of the
  // four nodes.
  EXPECT_EQ(impl().prepared, 1);
  EXPECT_EQ(impl().subscribed.size(), 4u);
  EXPECT_EQ(serverSubscriptions().size(), 4u);
}

TEST_F(ModuleSubscriptionTest, UserAndInternalOriginsKeepTheNodeForEachOther) {
  module->subscribe(demod0);
  impl().subscribeInternally(demod0);
  EXPECT_EQ(stateOf(demod0), impl::SignalSubscription::user | impl::SignalSubscription::internal);
  EXPECT_TRUE(impl().subscriptions().at(demod0).anyInternal);

  // Dropping the user origin only clears its bit. The internal one still needs the node, so the
  // server must hear nothing or the data would stop for both.
  size_t since = receivedCount();
  module->unsubscribe(demod0);
  EXPECT_EQ(stateOf(demod0), impl::SignalSubscription::internal);
  EXPECT_FALSE(impl().subscriptions().at(demod0).anyUser);
  EXPECT_TRUE(sentPaths(unsubscribeType, since).empty());
  EXPECT_EQ(serverSubscriptions(), std::vector<std::string>{demod0});
  EXPECT_EQ(impl().unsubscribed, (std::vector<HookCall>{{demod0, false, true}}));

  // With the last origin gone, the signal, the table entry and the server's subscription all go.
  since = receivedCount();
  impl().unsubscribeInternally(demod0);
  EXPECT_TRUE(impl().subscriptions().empty());
  // The internal origin goes without the second, bare-node notification.
  EXPECT_EQ(impl().unsubscribed, (std::vector<HookCall>{{demod0, false, true}, {demod0, true, true}}));
  EXPECT_EQ(sentPaths(unsubscribeType, since), std::vector<std::string>{demod0});
  EXPECT_TRUE(serverSubscriptions().empty());
}

TEST_F(ModuleSubscriptionTest, AUserUnsubscribeOfTheLastSignalNotifiesTheSignalThenTheNode) {
  module->subscribe(demod1);
  module->unsubscribe(demod1);
  // The first call is for the signal and the second for the bare node. They look alike only
  // because the suffix is empty; with a suffix the two paths differ.
  EXPECT_EQ(impl().unsubscribed, (std::vector<HookCall>{{demod1, false, true}, {demod1, false, true}}));
  EXPECT_TRUE(impl().subscriptions().empty());
  EXPECT_TRUE(serverSubscriptions().empty());
}

TEST_F(ModuleSubscriptionTest, OnlyChangesRestartARunningMeasurement) {
  module->execute();
  const int running = impl().resets;

  // The steps build on one another, so their order matters: each expected count depends on the
  // state the earlier rows left behind.
  const struct {
    std::function<void()> call;
    int restarts;
  } steps[] = {
      {[&] { module->subscribe(demod0); }, 1},
      // Same origin again: nothing changes, the first description stays.
      {[&] { module->subscribe(demod0); }, 0},
      {[&] { impl().subscribeInternally(demod0); }, 1},
      {[&] { impl().subscribeInternally(demod0); }, 0},
      // A suffix that was never requested changes no state, but the node was touched.
      {[&] { module->unsubscribe(demod0 + ".x"); }, 1},
      // Nodes without an entry are no change.
      {[&] { module->unsubscribe(demod1); }, 0},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const int before = impl().resets;
    steps[i].call();
    EXPECT_EQ(impl().resets - before, steps[i].restarts) << "step " << i;
  }
  // The internal subscription replaced the user's description of the signal.
  EXPECT_EQ(impl().subscriptions().at(demod0).items, std::vector<uint64_t>({3}));

  module->finish();
  const int finished = impl().resets;
  // A finished module takes the subscription without a reset, as there is no measurement to
  // restart.
  module->subscribe(demod1);
  EXPECT_EQ(impl().resets, finished);
  EXPECT_GT(finished, running);
}

TEST_F(ModuleSubscriptionTest, ASuffixIsASignalOfItsOwn) {
  module->subscribe(demod0 + ".R.avg");
  // Suffixes are stored in lower case, so ".R.avg" is found as "r.avg" and can be unsubscribed in
  // either form.
  EXPECT_EQ(stateOf(demod0, "r.avg"), impl::SignalSubscription::user);
  EXPECT_EQ(impl().subscribed.back().node, demod0 + ".r.avg");

  // The bare path means the signal with the empty suffix, which was never subscribed. The other
  // signal stays and no hook is called.
  module->unsubscribe(demod0);
  EXPECT_EQ(stateOf(demod0, "r.avg"), impl::SignalSubscription::user);
  EXPECT_TRUE(impl().unsubscribed.empty());

  module->unsubscribe(demod0 + ".r.avg");
  EXPECT_EQ(stateOf(demod0, "r.avg"), -1);
  EXPECT_EQ(impl().unsubscribed, (std::vector<HookCall>{{demod0 + ".r.avg", false, true}, {demod0, false, true}}));
}

TEST_F(ModuleSubscriptionTest, ARefusedNodeKeepsItsEntryButIsUnsubscribedAtTheServer) {
  module->execute();
  const int before = impl().resets;
  // The module will turn down this one node out of the four that the wildcard finds.
  impl().refused = {demod1};
  LogCapture log;
  const size_t since = receivedCount();
  module->subscribe(allDemods);

  // The message names the path as requested, not the refused node, and comes once.
  EXPECT_EQ(log.count("Subscription to /dev1/demods/*/sample rejected by the module."), 1u);
  const auto& table = impl().subscriptions();
  EXPECT_EQ(table.size(), 4u);
  EXPECT_TRUE(table.at(demod1).signals.empty());
  EXPECT_FALSE(table.at(demod1).anyUser);
  EXPECT_EQ(impl().resets - before, 1);
  // The wildcard had already subscribed all four nodes at the server, so the refused one has to be
  // taken back on its own.
  EXPECT_EQ(sentPaths(unsubscribeType, since), std::vector<std::string>{demod1});
  const auto server = serverSubscriptions();
  EXPECT_EQ(server.size(), 3u);
  EXPECT_EQ(std::count(server.begin(), server.end(), demod1), 0);

  // The signal of another suffix keeps a node that refuses the next one.
  impl().refused.clear();
  module->subscribe(demod1 + ".x");
  // Now the plain signal is refused while the one with suffix "x" exists. Unsubscribing the node
  // at the server would cut off that signal too, so all four stay.
  impl().refused = {demod1};
  module->subscribe(demod1);
  EXPECT_EQ(stateOf(demod1, "x"), impl::SignalSubscription::user);
  EXPECT_EQ(serverSubscriptions().size(), 4u);
}

TEST_F(ModuleSubscriptionTest, AUserUnsubscribeOfEverythingDropsWhatTheUserSubscribed) {
  module->subscribe(demod0);
  module->subscribe(demod1);
  impl().subscribeInternally(demod1);
  impl().subscribeInternally("/dev1/demods/2/sample");
  module->execute();
  const int before = impl().resets;

  const size_t since = receivedCount();
  // Each node has a different mix of origins: demod 0 has only the user and goes, demod 1 has both
  // and keeps the internal one, demod 2 is internal and is left alone.
  module->unsubscribe("*");
  const auto& table = impl().subscriptions();
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.count(demod0), 0u);
  EXPECT_EQ(stateOf(demod1), impl::SignalSubscription::internal);
  EXPECT_EQ(stateOf("/dev1/demods/2/sample"), impl::SignalSubscription::internal);
  // The server gets the single node rather than "*", which would also end the two internal
  // subscriptions.
  EXPECT_EQ(sentPaths(unsubscribeType, since), std::vector<std::string>{demod0});
  EXPECT_EQ(impl().resets - before, 1);
  EXPECT_EQ(serverSubscriptions(), (std::vector<std::string>{demod1, "/dev1/demods/2/sample"}));
}

TEST_F(ModuleSubscriptionTest, AnInternalUnsubscribeOfEverythingEmptiesTheTable) {
  module->subscribe(demod0);
  impl().subscribeInternally(demod1);
  const size_t since = receivedCount();
  // Unlike the user's "*", this also removes what the user subscribed. Since nothing is to remain,
  // the server gets one "*" and the hook is called once with "*", not once per node.
  impl().unsubscribeInternally("*");
  EXPECT_TRUE(impl().subscriptions().empty());
  EXPECT_EQ(sentPaths(unsubscribeType, since), std::vector<std::string>{"*"});
  EXPECT_EQ(impl().unsubscribed, (std::vector<HookCall>{{"*", true, false}}));
  EXPECT_TRUE(serverSubscriptions().empty());
}

TEST_F(ModuleSubscriptionTest, AServerRefusalReachesTheCallerAndChangesNothing) {
  module->execute();
  const int before = impl().resets;
  // Caught by hand rather than with EXPECT_THROW so that the server's text can be checked as well.
  try {
    module->subscribe("/dev1/nosuch/node");
    ADD_FAILURE() << "no error";
  } catch (const QVAPIServerException& e) {
    EXPECT_NE(std::string(e.what()).find("Value or Node not found."), std::string::npos) << e.what();
  }
  // The server is asked before the table is touched, so its refusal leaves no entry and no reset
  // behind.
  EXPECT_TRUE(impl().subscriptions().empty());
  EXPECT_EQ(impl().resets, before);
  // The module goes on serving requests.
  module->subscribe(demod0);
  EXPECT_EQ(stateOf(demod0), impl::SignalSubscription::user);
}

} // namespace
} // namespace testing
} // namespace vextro
