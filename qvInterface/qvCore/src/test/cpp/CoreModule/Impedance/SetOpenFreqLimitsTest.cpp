// The open-measurement frequency limits against the simulator: what is read
// and written in which order, the restore, and failures on either side.

#include "CoreModule/Impedance/SetOpenFreqLimits.hpp"

#include "../../CoreConnection/SimulatedCoreConnection.hpp"
#include "LogCapture.hpp"
#include "MessageCatalogue.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vextro {
namespace testing {
namespace {

// A limit node below "/dev8/<branch>/freqlimit<...>" and a value.
using LimitWrite = std::pair<std::string, double>;

// The device's limits in force: non-zero everywhere, indices 4 to 7 included.
double systemLimit(const std::string& node) {
  // The branch and index are picked out by character position, so names must look like "4T/3/freq"
  // with a one-digit index. Frequencies grow with the index and ranges shrink: "4T/1/freq" gives
  // 1000.5 * 2 = 2001, "2T/3/range" gives 2e-3 / 4 = 5e-4.
  const bool twoTerminal = node[0] == '2';
  const int index = node[3] - '0';
  const bool range = node.find("range") != std::string::npos;
  return range ? (twoTerminal ? 2e-3 : 1e-3) / (index + 1) : (twoTerminal ? 2000.25 : 1000.5) * (index + 1);
}

// Yields 32 names, 4T before 2T within an index and freq before range: "4T/0/freq", "4T/0/range",
// "2T/0/freq", "2T/0/range", "4T/1/freq" and so on. The tests take this as the exact order of
// reads and of the destructor's restore writes, so reordering the loops changes what they expect.
std::vector<std::string> limitNodesByIndex() {
  std::vector<std::string> nodes;
  for (char i = '0'; i < '8'; ++i) {
    for (const char* table : {"4T/", "2T/"}) {
      nodes.push_back(table + std::string(1, i) + "/freq");
      nodes.push_back(table + std::string(1, i) + "/range");
    }
  }
  return nodes;
}

// The open limits, in the order they are written.
const std::vector<LimitWrite> kOpenWrites = {
    {"4T/0/freq", 10e6},  {"4T/0/range", 0.01},     {"4T/1/freq", 300e3}, {"4T/1/range", 0.001},
    {"4T/2/freq", 2000},  {"4T/2/range", 0.00001},  {"2T/0/freq", 10e6},  {"2T/0/range", 0.01},
    {"2T/1/freq", 300e3}, {"2T/1/range", 0.001},    {"2T/2/freq", 50000}, {"2T/2/range", 0.0001},
    {"2T/3/freq", 2000},  {"2T/3/range", 0.00001},  {"4T/3/freq", 0},     {"4T/3/range", 0},
    {"4T/4/freq", 0},     {"4T/4/range", 0},        {"2T/4/freq", 0},     {"2T/4/range", 0},
    {"4T/5/freq", 0},     {"4T/5/range", 0},        {"2T/5/freq", 0},     {"2T/5/range", 0},
    {"4T/6/freq", 0},     {"4T/6/range", 0},        {"2T/6/freq", 0},     {"2T/6/range", 0},
    {"4T/7/freq", 0},     {"4T/7/range", 0},        {"2T/7/freq", 0},     {"2T/7/range", 0},
};

// Limits are read from the system branch but written to the raw calib branch. The name follows
// "freqlimit" without a slash, giving for example "/dev8/system/impedance/freqlimit4T/0/freq".
std::string limitSystemPath(const std::string& node) {
  return "/dev8/system/impedance/freqlimit" + node;
}
std::string limitRawPath(const std::string& node) {
  return "/dev8/raw/impedance/calib/freqlimit" + node;
}

class OpenFreqLimits : public ::testing::Test {
protected:
  OpenFreqLimits() {
    // Runs before a test builds its guard, so initialRaw holds what the raw nodes contained before
    // any open limit was written.
    for (const std::string& node : limitNodesByIndex()) {
      sim.simulator.setNode(limitSystemPath(node), systemLimit(node));
      initialRaw[node] = sim.simulator.getNode(limitRawPath(node)).get<double>();
    }
  }

  // The gets and double sets the simulator received, from entry `since` on,
  // as lower-cased paths with the value set (0 for gets).
  std::vector<LimitWrite> requests(int type, size_t since = 0) {
    std::vector<LimitWrite> out;
    const nlohmann::json blocks = sim.simulator.received(-1, type, since);
    for (const auto& b : blocks) {
      const auto& fields = b.at("fields");
      out.emplace_back(boost::algorithm::to_lower_copy(b.at("path").get<std::string>()),
                       fields.contains("value") ? fields.at("value").get<double>() : 0.0);
    }
    return out;
  }

  // Take this count just before the action under test and pass it as `since`; that leaves the
  // fixture's own connection traffic out of the comparison.
  size_t receivedCount() { return sim.simulator.received().size(); }

  double raw(const std::string& node) { return sim.simulator.getNode(limitRawPath(node)).get<double>(); }

  // Expected paths contain an upper-case "T" while requests() lower-cases what was received, so
  // both sides must pass through the same folding before they are compared.
  static std::vector<LimitWrite> lowered(std::vector<LimitWrite> writes) {
    for (auto& w : writes) {
      boost::algorithm::to_lower(w.first);
    }
    return writes;
  }

  // The saved limits written back in index order.
  static std::vector<LimitWrite> restoreWrites() {
    // The restore puts the values read from the system nodes into the raw nodes. Afterwards a raw
    // node holds systemLimit(node), not its earlier content in initialRaw.
    std::vector<LimitWrite> writes;
    for (const std::string& node : limitNodesByIndex()) {
      writes.emplace_back(limitRawPath(node), systemLimit(node));
    }
    return lowered(writes);
  }

  static std::vector<LimitWrite> openWrites() {
    std::vector<LimitWrite> writes;
    for (const auto& w : kOpenWrites) {
      writes.emplace_back(limitRawPath(w.first), w.second);
    }
    return lowered(writes);
  }

  SimulatedCoreConnection sim;
  std::map<std::string, double> initialRaw;
};

TEST_F(OpenFreqLimits, ReadsTheLimitsInForceWritesTheOpenLimitsAndRestores) {
  LogCapture log(logging::debug);
  const size_t start = receivedCount();
  // Held by pointer so that the test decides when the destructor, and with it the restore, runs.
  auto guard = std::make_unique<SetOpenFreqLimits>("dev8", sim.connection);

  std::vector<LimitWrite> reads;
  for (const std::string& node : limitNodesByIndex()) {
    reads.emplace_back(limitSystemPath(node), 0.0);
  }
  EXPECT_EQ(requests(MSG_GET, start), lowered(reads));
  EXPECT_EQ(requests(MSG_SET_DOUBLE, start), openWrites());
  // Every read came before the first write.
  const nlohmann::json all = sim.simulator.received(-1, -1, start);
  // all.size() stands for "no write seen yet", so only the first write sets firstSet, while
  // lastGet moves on with each read.
  size_t lastGet = 0, firstSet = all.size();
  for (size_t k = 0; k < all.size(); ++k) {
    if (all[k].at("type") == MSG_GET) {
      lastGet = k;
    } else if (all[k].at("type") == MSG_SET_DOUBLE && firstSet == all.size()) {
      firstSet = k;
    }
  }
  EXPECT_LT(lastGet, firstSet);
  for (const auto& w : kOpenWrites) {
    EXPECT_EQ(raw(w.first), w.second) << w.first;
  }
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"SetOpenFreqLimits: Successfully set frequency limits for open measurement."});

  log.clear();
  const size_t beforeRestore = receivedCount();
  guard.reset();
  EXPECT_EQ(requests(MSG_SET_DOUBLE, beforeRestore), restoreWrites());
  for (const std::string& node : limitNodesByIndex()) {
    EXPECT_EQ(raw(node), systemLimit(node)) << node;
  }
  EXPECT_EQ(log.messages(), std::vector<std::string>{"SetOpenFreqLimits: Restored original Frequency limits."});
  EXPECT_EQ(log.records().at(0).severity, logging::debug);
}

TEST_F(OpenFreqLimits, FailedReadWritesNothing) {
  // The seventh read is "2T/1/freq". Seven gets and no set are expected, so construction stops at
  // the failing read with the raw nodes untouched.
  sim.simulator.inject("error", {{"msg_type", MSG_GET}, {"nth", 7}, {"code", 0x8000}});
  const size_t start = receivedCount();
  EXPECT_THROW(SetOpenFreqLimits("dev8", sim.connection), QVException);
  EXPECT_EQ(requests(MSG_GET, start).size(), 7u);
  EXPECT_TRUE(requests(MSG_SET_DOUBLE, start).empty());
}

TEST_F(OpenFreqLimits, FailedWritePutsBackWhatItChanged) {
  // The first, a middle and the last of the 32 writes. The numbers must ascend: the put-back
  // leaves system values in the raw nodes, and a smaller number after a larger one would find
  // those where initialRaw is expected.
  for (size_t failing : {1u, 10u, 32u}) {
    SCOPED_TRACE("write " + std::to_string(failing) + " fails");
    sim.simulator.clearFaults();
    sim.simulator.inject("error", {{"msg_type", MSG_SET_DOUBLE}, {"nth", failing}, {"code", 0x8000}});
    LogCapture log(logging::debug);
    const size_t start = receivedCount();
    EXPECT_THROW(SetOpenFreqLimits("dev8", sim.connection), QVException);

    // The open writes up to the failing one, then the saved values of the
    // nodes changed before it.
    const std::vector<LimitWrite> open = openWrites();
    // The failing write is itself received, so it is counted here. With 10 failing, ten open
    // writes are followed by nine put-backs, 19 in all; with 1 failing, there is nothing to put
    // back.
    std::vector<LimitWrite> expected(open.begin(), open.begin() + failing);
    for (size_t k = 0; k + 1 < failing; ++k) {
      // Put-backs follow the order of kOpenWrites, unlike the destructor's restore, which goes by
      // index.
      expected.emplace_back(expected[k].first, systemLimit(kOpenWrites[k].first));
    }
    EXPECT_EQ(requests(MSG_SET_DOUBLE, start), expected);
    for (size_t k = 0; k < kOpenWrites.size(); ++k) {
      const std::string& node = kOpenWrites[k].first;
      // The rejected write leaves its node unchanged, so that node and those after it still show
      // their initial raw value.
      EXPECT_EQ(raw(node), k + 1 < failing ? systemLimit(node) : initialRaw[node]) << node;
    }
    EXPECT_EQ(log.count("SetOpenFreqLimits: Could not restore original Frequency Limits to nodes."), 0u);
    EXPECT_EQ(log.count("SetOpenFreqLimits: Successfully set frequency limits for open measurement."), 0u);
  }
}

TEST_F(OpenFreqLimits, FailedRestoreWritesTheRestAndWarnsOnce) {
  struct Case {
    const char* name;
    nlohmann::json fault;
    // Zero-based positions in limitNodesByIndex() whose restore fails, one less than the fault's
    // `nth`: 17 with two times gives 16 and 17. An empty list means that all of them fail.
    std::vector<size_t> failing;
  };
  const std::vector<Case> cases = {
      {"first restore write", {{"msg_type", MSG_SET_DOUBLE}, {"nth", 1}, {"code", 0x8000}}, {0}},
      {"two in the middle", {{"msg_type", MSG_SET_DOUBLE}, {"nth", 17}, {"times", 2}, {"code", 0x8000}}, {16, 17}},
      {"every restore write", {{"msg_type", MSG_SET_DOUBLE}, {"times", nullptr}, {"code", 0x8000}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.simulator.clearFaults();
    auto guard = std::make_unique<SetOpenFreqLimits>("dev8", sim.connection);
    // Injected after the guard is built, so that the open writes succeed and `nth` counts restore
    // writes.
    sim.simulator.inject("error", c.fault);
    LogCapture log(logging::debug);
    const size_t start = receivedCount();
    // A failed write must not escape the destructor, nor keep it from trying the remaining nodes.
    EXPECT_NO_THROW(guard.reset());
    EXPECT_EQ(requests(MSG_SET_DOUBLE, start), restoreWrites()) << "every restore write is made";

    const std::vector<std::string> nodes = limitNodesByIndex();
    for (size_t k = 0; k < nodes.size(); ++k) {
      const bool failed = c.failing.empty() || std::find(c.failing.begin(), c.failing.end(), k) != c.failing.end();
      // The open value is looked up by name because kOpenWrites and limitNodesByIndex() are
      // ordered differently. A node whose restore failed keeps it: "4T/0/freq" stays at 10e6 in
      // the first case.
      double open = 0;
      for (const auto& w : kOpenWrites) {
        if (w.first == nodes[k]) {
          open = w.second;
        }
      }
      EXPECT_EQ(raw(nodes[k]), failed ? open : systemLimit(nodes[k])) << nodes[k];
    }
    // Comparing the whole log shows that several failures give a single warning and that the
    // "Restored" message is not logged as well.
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"SetOpenFreqLimits: Could not restore original Frequency Limits to nodes."});
    EXPECT_EQ(log.records().at(0).severity, logging::warning);
  }
}

} // namespace
} // namespace testing
} // namespace vextro
