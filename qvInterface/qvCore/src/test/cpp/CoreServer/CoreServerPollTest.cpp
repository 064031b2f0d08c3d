// The core server's poll into node trees against the simulator: one node
// per lower-cased path with the poll's flags and the time base, untimed
// values on the demodulator clock, equisampled streams, vectors completed
// across polls, and record types without container.

#include "SimulatedCoreServer.hpp"

#include "../CoreConnection/SimulatedCoreConnection.hpp"
#include "CoreNode/qvData.hpp"
#include "InterruptCheck.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

namespace vextro {
namespace testing {
namespace {

const std::string polledDemodPath = "/dev8/demods/0/sample";
const std::string wavePath = "/dev8/awgs/0/waveform/waves/0";
// Long enough to read every settled event even on a loaded machine: a poll
// ends at its deadline, however many events are still waiting.
constexpr double settledPoll = 0.5;

std::string demodHex(uint64_t timestamp) {
  qvDemodSample sample;
  sample.timestamp = timestamp;
  sample.x = 1.5;
  return hexOf(sample);
}

struct PolledServer : SimulatedCoreServer {
  using SimulatedCoreServer::SimulatedCoreServer;

  /// A streamed record; with a tag, a reply to a request.
  void send(const std::string& path, uint32_t valueType, const std::string& hex, uint32_t count = 1,
            uint32_t tag = 0) {
    simulator.call("send_record", {{"path", path},
                                   {"value_type", valueType},
                                   {"hex", hex},
                                   {"count", count},
                                   {"tag", tag},
                                   {"session", serverSession}});
  }
  /// Sends frames [first, last) of a vector of doubles in frames of 2048
  /// bytes: of `values`, or without them of the vector sent last.
  void sendVector(int first, int last, const std::vector<double>* values = nullptr) {
    nlohmann::json args = {{"path", wavePath},   {"elem_type", 5},          {"frame_bytes", 2048},
                           {"frames", {first, last}}, {"session", serverSession}};
    if (values) {
      args["values"] = *values;
    }
    simulator.call("send_vector", args);
  }
  /// Makes sure that what was sent before has arrived: a get's reply comes
  /// after it.
  void settle() {
    double value = 0;
    server.getDouble("/dev8/oscs/0/freq", value);
  }
  /// One poll long enough to read every event that has arrived.
  CoreNodeTree poll(uint32_t flags = 0) {
    CoreNodeTree tree;
    settle();
    server.poll(settledPoll, 10, tree, flags, 1);
    return tree;
  }
};

template <class T> std::shared_ptr<qvData<T>> nodeOf(const CoreNodeTree& tree, const std::string& path) {
  const auto node = qvData<T>::sameType(tree.at(path));
  EXPECT_TRUE(node) << path;
  return node;
}

std::vector<double> vectorValues(const CoreVectorData& vector) {
  std::vector<double> values(vector.vector->size() / sizeof(double));
  std::memcpy(values.data(), vector.vector->data(), vector.vector->size());
  return values;
}

TEST(CoreServerPoll, QuietPollsAndDurations) {
  PolledServer s;
  CoreNodeTree tree;
  const auto start = std::chrono::steady_clock::now();
  s.server.poll(0.5, 100, tree, 0, 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(tree.empty());
  for (double duration : {0.0, -1.0, std::nan("")}) {
    EXPECT_EQ(thrownMessage([&] { s.server.poll(duration, 10, tree, 0, 1); }), "Recording time must be positive.");
  }
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodHex(1000));
  s.settle();
  s.server.poll(5e-7, 10, tree, 0, 1);
  EXPECT_TRUE(tree.empty()) << "below a microsecond nothing is read";
  EXPECT_EQ(s.poll().count(polledDemodPath), 1u);
}

TEST(CoreServerPoll, BothSpellingsOfAPathLandInOneNodeWithFlagsChunksAndTimeBase) {
  PolledServer s;
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodHex(1000));
  s.send("/DEV8/DEMODS/0/SAMPLE", VT_DEMOD_SAMPLE, demodHex(2000));
  CoreNodeTree tree;
  s.settle();
  s.server.poll(settledPoll, 10, tree, 13, 3);
  ASSERT_EQ(tree.size(), 1u);
  const auto demod = nodeOf<qvDemodSample>(tree, polledDemodPath);
  EXPECT_EQ(demod->chunkCount(), 3u);
  EXPECT_EQ(demod->lastDataChunk()->samples.size(), 2u);
  EXPECT_EQ(demod->lastTimestamp(), 2000u);
  EXPECT_DOUBLE_EQ(demod->timeBase(), 1.0 / 60e6);
  for (const auto& chunk : demod->chunks()) {
    EXPECT_TRUE(chunk->fill_holes && chunk->detect_loss && chunk->throw_on_loss);
  }

  // A node the tree holds keeps its flags; new nodes take the poll's.
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodHex(3000));
  s.send("/dev8/demods/1/sample", VT_DEMOD_SAMPLE, demodHex(3000));
  s.settle();
  s.server.poll(settledPoll, 10, tree, 0, 1);
  EXPECT_EQ(demod->lastTimestamp(), 3000u);
  EXPECT_TRUE(demod->lastDataChunk()->fill_holes);
  const auto& chunk = nodeOf<qvDemodSample>(tree, "/dev8/demods/1/sample")->lastDataChunk();
  EXPECT_FALSE(chunk->fill_holes || chunk->detect_loss || chunk->throw_on_loss);
}

// The poll appends data from where the session received it: the samples
// are the sent bytes, of a small record in a receive buffer and of a large
// one gathered from several, also when the record makes a new node, which
// asks for its time base first.
TEST(CoreServerPoll, PolledSamplesAreTheSentBytesOfSmallAndGatheredRecords) {
  for (const uint32_t count : {1u, 65536u}) {
    SCOPED_TRACE(count);
    PolledServer s;
    std::vector<qvDemodSample> sent(count);
    for (uint32_t i = 0; i < count; ++i) {
      sent[i].timestamp = 1000 + 10 * i;
      sent[i].x = 0.25 * i;
      sent[i].y = -1.0 - i;
    }
    std::string hex;
    for (const qvDemodSample& sample : sent) {
      hex += hexOf(sample);
    }
    s.send(polledDemodPath, VT_DEMOD_SAMPLE, hex, count);
    const CoreNodeTree tree = s.poll();
    const auto& samples = nodeOf<qvDemodSample>(tree, polledDemodPath)->lastDataChunk()->samples;
    ASSERT_EQ(samples.size(), sent.size());
    EXPECT_EQ(std::memcmp(samples.data(), sent.data(), sent.size() * sizeof(qvDemodSample)), 0);
  }
}

TEST(CoreServerPoll, UntimedValuesCarryTheLatestDemodulatorTimestamp) {
  PolledServer s;
  const std::string rate = "/dev8/demods/0/rate";
  s.send(rate, VT_DOUBLE, hexOf(1.0));
  CoreNodeTree first = s.poll();
  EXPECT_EQ(nodeOf<CoreDouble>(first, rate)->lastDataChunk()->samples.back().timestamp, 1u);
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodHex(7000));
  s.send(rate, VT_DOUBLE, hexOf(2.0));
  s.send("/dev8/sigouts/0/on", VT_INTEGER, hexOf(int64_t(1)));
  CoreNodeTree second = s.poll();
  EXPECT_EQ(nodeOf<CoreDouble>(second, rate)->lastDataChunk()->samples.back().timestamp, 7000u);
  EXPECT_EQ(nodeOf<CoreInteger>(second, "/dev8/sigouts/0/on")->lastTimestamp(), 7000u);
  s.send(rate, VT_DOUBLE, hexOf(3.0));
  EXPECT_EQ(nodeOf<CoreDouble>(s.poll(), rate)->lastTimestamp(), 7000u) << "kept from poll to poll";
}

// Queued records of one stream are taken as a run: the run ends at another
// stream's record, every sample lands in its own node in order, and an
// untimed value after a run carries the run's last timestamp.
TEST(CoreServerPoll, RunsOfOneStreamKeepOrderAndStamping) {
  PolledServer s;
  const std::string rate = "/dev8/demods/0/rate";
  const std::string other = "/dev8/demods/1/sample";
  for (uint64_t t : {1000, 2000, 3000}) {
    s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodHex(t));
  }
  s.send(rate, VT_DOUBLE, hexOf(1.0));
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodHex(4000));
  s.send(other, VT_DEMOD_SAMPLE, demodHex(5000));
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodHex(6000));
  s.send(rate, VT_DOUBLE, hexOf(2.0));
  s.send(rate, VT_DOUBLE, hexOf(3.0));
  const CoreNodeTree tree = s.poll();
  const auto timestamps = [](const auto& node) {
    std::vector<uint64_t> t;
    for (const auto& chunk : node->chunks()) {
      for (const auto& sample : chunk->samples) {
        t.push_back(sample.timestamp);
      }
    }
    return t;
  };
  EXPECT_EQ(timestamps(nodeOf<qvDemodSample>(tree, polledDemodPath)),
            (std::vector<uint64_t>{1000, 2000, 3000, 4000, 6000}));
  EXPECT_EQ(timestamps(nodeOf<qvDemodSample>(tree, other)), std::vector<uint64_t>{5000});
  const auto values = nodeOf<CoreDouble>(tree, rate);
  EXPECT_EQ(timestamps(values), (std::vector<uint64_t>{3000, 6000, 6000}));
  std::vector<double> polled;
  for (const auto& sample : values->lastDataChunk()->samples) {
    polled.push_back(sample.value);
  }
  EXPECT_EQ(polled, (std::vector<double>{1.0, 2.0, 3.0}));
}

// Runs of small records are gathered into their node: every sample arrives
// once and in order when the path changes between records, when a path
// comes again after another, when a large record sits within a run, and
// when the value type on one path changes.
TEST(CoreServerPoll, GatheredRunsKeepEverySampleOnceAndInOrder) {
  struct Record {
    std::string path;
    uint32_t count;
  };
  const std::string a = polledDemodPath;
  const std::string b = "/dev8/demods/1/sample";
  const auto repeated = [](const std::string& path, size_t n, uint32_t count = 1) {
    return std::vector<Record>(n, Record{path, count});
  };
  const auto joined = [](std::initializer_list<std::vector<Record>> parts) {
    std::vector<Record> all;
    for (const auto& part : parts) {
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  };
  std::vector<Record> alternating;
  for (int i = 0; i < 40; ++i) {
    alternating.push_back({i % 2 ? b : a, 1});
  }
  const std::vector<std::pair<std::string, std::vector<Record>>> cases = {
      {"one stream past a run of 64", repeated(a, 150)},
      {"one stream past the longest run", repeated(a, 600)},
      {"the gathering buffer fills within a run",
       joined({repeated(a, 1), repeated(a, 80, 16), repeated(a, 300)})},
      {"the path changes between records", alternating},
      {"a path again after another", joined({repeated(a, 5), repeated(b, 3), repeated(a, 5)})},
      {"a large record within a run",
       joined({repeated(a, 3), repeated(a, 1, 40), repeated(a, 3), repeated(a, 1, 2)})},
  };
  using Samples = std::vector<std::pair<uint64_t, double>>;
  for (const auto& [name, records] : cases) {
    PolledServer s;
    std::map<std::string, Samples> expected;
    uint64_t tick = 0;
    for (const Record& r : records) {
      std::string hex;
      for (uint32_t i = 0; i < r.count; ++i) {
        tick += 10;
        qvDemodSample sample;
        sample.timestamp = tick;
        sample.x = double(tick) / 10;
        hex += hexOf(sample);
        expected[r.path].emplace_back(tick, sample.x);
      }
      s.send(r.path, VT_DEMOD_SAMPLE, hex, r.count);
    }
    const CoreNodeTree tree = s.poll();
    EXPECT_EQ(tree.size(), expected.size()) << name;
    for (const auto& [path, samples] : expected) {
      Samples got;
      for (const auto& chunk : nodeOf<qvDemodSample>(tree, path)->chunks()) {
        for (const auto& sample : chunk->samples) {
          got.emplace_back(sample.timestamp, sample.x);
        }
      }
      EXPECT_EQ(got, samples) << name << ": " << path;
    }
  }

  // A record shorter than its samples fails the poll once the records of
  // the run before it were filed.
  {
    PolledServer s;
    for (uint64_t t : {1000, 2000, 3000}) {
      s.send(a, VT_DEMOD_SAMPLE, demodHex(t));
    }
    s.send(a, VT_DEMOD_SAMPLE, demodHex(4000), 2);
    CoreNodeTree tree;
    s.settle();
    EXPECT_EQ(thrownMessage([&] { s.server.poll(settledPoll, 10, tree, 0, 1); }),
              "Corrupted data detected in the communication between an API session and the data server.");
    std::vector<uint64_t> filed;
    for (const auto& sample : nodeOf<qvDemodSample>(tree, a)->lastDataChunk()->samples) {
      filed.push_back(sample.timestamp);
    }
    EXPECT_EQ(filed, (std::vector<uint64_t>{1000, 2000, 3000}));
  }

  // Timestamped doubles, then untimed ones, then timestamped ones again on
  // one path: one node, each value where it was sent.
  PolledServer s;
  const std::string value = "/dev8/pids/0/value";
  const auto timed = [](uint64_t timestamp, double v) {
    CoreDouble sample;
    sample.timestamp = timestamp;
    sample.value = v;
    return hexOf(sample);
  };
  for (int i = 1; i <= 3; ++i) {
    s.send(value, VT_DOUBLE_TS, timed(100 * i, i));
  }
  s.send(value, VT_DOUBLE, hexOf(4.0));
  s.send(value, VT_DOUBLE, hexOf(5.0));
  for (int i = 6; i <= 8; ++i) {
    s.send(value, VT_DOUBLE_TS, timed(100 * i, i));
  }
  const CoreNodeTree tree = s.poll();
  Samples got;
  for (const auto& sample : nodeOf<CoreDouble>(tree, value)->lastDataChunk()->samples) {
    got.emplace_back(sample.timestamp, sample.value);
  }
  EXPECT_EQ(got, (Samples{{100, 1}, {200, 2}, {300, 3}, {0, 4}, {0, 5}, {600, 6}, {700, 7}, {800, 8}}));
}

// Records sent in one go, and the (timestamp, value) pairs that each untimed
// node gets when every record is polled alone: the timestamp of the latest
// demodulator sample before it, 1 before any.
class StampScript {
public:
  using Stamped = std::vector<std::pair<uint64_t, double>>;

  StampScript& demod(const std::string& path, uint64_t timestamp) {
    m_steps.push_back(
        [path, timestamp](PolledServer& s) { s.send(path, VT_DEMOD_SAMPLE, demodHex(timestamp)); });
    m_latestDemod = timestamp;
    return *this;
  }
  /// `n` untimed doubles, numbered on from the path's last.
  StampScript& doubles(const std::string& path, size_t n) { return untimed(path, n, VT_DOUBLE); }
  StampScript& integers(const std::string& path, size_t n) { return untimed(path, n, VT_INTEGER); }
  /// `n` doubles with timestamps of their own: on a node that an untimed
  /// value made, each still takes the latest demodulator timestamp.
  StampScript& timedDoubles(const std::string& path, size_t n) {
    Stamped& values = m_expected[path];
    for (size_t i = 0; i < n; ++i) {
      CoreDouble sample;
      sample.value = double(values.size());
      sample.timestamp = 100 + values.size();
      values.emplace_back(m_latestDemod, sample.value);
      m_steps.push_back([path, sample](PolledServer& s) { s.send(path, VT_DOUBLE_TS, hexOf(sample)); });
    }
    return *this;
  }
  /// A reply that no request waits for: the session's own tags stay far
  /// below its tag.
  StampScript& reply(const std::string& path) {
    m_steps.push_back([path](PolledServer& s) { s.send(path, VT_DOUBLE, hexOf(-1.0), 1, 60000); });
    return *this;
  }
  void sendTo(PolledServer& s) const {
    for (const auto& step : m_steps) {
      step(s);
    }
  }
  const std::map<std::string, Stamped>& expected() const { return m_expected; }

private:
  StampScript& untimed(const std::string& path, size_t n, uint32_t valueType) {
    Stamped& values = m_expected[path];
    for (size_t i = 0; i < n; ++i) {
      const auto value = static_cast<int64_t>(values.size());
      values.emplace_back(m_latestDemod, double(value));
      m_steps.push_back([path, valueType, value](PolledServer& s) {
        s.send(path, valueType, valueType == VT_DOUBLE ? hexOf(double(value)) : hexOf(value));
      });
    }
    return *this;
  }

  std::vector<std::function<void(PolledServer&)>> m_steps;
  std::map<std::string, Stamped> m_expected;
  uint64_t m_latestDemod = 1;
};

template <class T> StampScript::Stamped stampedValues(const CoreNodeTree& tree, const std::string& path) {
  StampScript::Stamped stamped;
  for (const auto& chunk : nodeOf<T>(tree, path)->chunks()) {
    for (const auto& sample : chunk->samples) {
      stamped.emplace_back(sample.timestamp, double(sample.value));
    }
  }
  return stamped;
}

// A queued run of untimed values is stamped value by value, as each record
// polled alone would be, wherever the run starts and whatever ends it.
TEST(CoreServerPoll, EveryValueOfAQueuedRunCarriesItsOwnTimestamp) {
  const std::string demod0 = polledDemodPath;
  const std::string demod1 = "/dev8/demods/1/sample";
  const std::string rate = "/dev8/demods/0/rate";
  const std::string on = "/dev8/sigouts/0/on";
  StampScript afterTimed;
  afterTimed.demod(demod0, 1000).demod(demod0, 2000).demod(demod0, 3000).doubles(rate, 5);
  afterTimed.demod(demod0, 4000).doubles(rate, 5);
  StampScript interleaved;
  interleaved.demod(demod0, 1000).doubles(rate, 3).integers(on, 4).demod(demod1, 2000).doubles(rate, 5);
  interleaved.integers(on, 2).demod(demod0, 3000).integers(on, 3).doubles(rate, 1).integers(on, 1);
  interleaved.doubles(rate, 6);
  StampScript cut;
  cut.demod(demod0, 4000).doubles(rate, 4).reply(rate).doubles(rate, 4);
  cut.demod(demod0, 5000).doubles(rate, 3).reply(on).integers(on, 3).reply(on).integers(on, 3);
  const std::vector<std::pair<std::string, StampScript>> cases = {
      // A new node's first value is polled on its own; the run follows it.
      {"a run of 1", StampScript().demod(demod0, 6000).doubles(rate, 2)},
      {"a run of 2", StampScript().demod(demod0, 6000).doubles(rate, 3)},
      {"a run of 5", StampScript().demod(demod0, 6000).doubles(rate, 6)},
      {"a run of 64", StampScript().demod(demod0, 6000).doubles(rate, 65)},
      {"runs of 64 and more", StampScript().demod(demod0, 6000).doubles(rate, 140)},
      {"a run of 256, the longest", StampScript().demod(demod0, 6000).doubles(rate, 257)},
      {"runs past the longest", StampScript().demod(demod0, 6000).doubles(rate, 600)},
      {"runs after a run of timed records", afterTimed},
      {"integers", StampScript().demod(demod1, 2500).integers(on, 6)},
      {"before any demodulator sample", StampScript().doubles(rate, 4)},
      {"two interleaved streams", interleaved},
      {"a run cut by a reply", cut},
      {"timed records on a node an untimed value made",
       StampScript().demod(demod0, 6000).doubles(rate, 1).timedDoubles(rate, 6)},
  };
  for (const auto& [name, script] : cases) {
    PolledServer s;
    script.sendTo(s);
    const CoreNodeTree tree = s.poll();
    for (const auto& [path, expected] : script.expected()) {
      const auto got =
          path == on ? stampedValues<CoreInteger>(tree, path) : stampedValues<CoreDouble>(tree, path);
      EXPECT_EQ(got, expected) << name << ": " << path;
    }
  }
}

TEST(CoreServerPoll, ContainersByValueTypeAndEquisampledStreams) {
  for (uint32_t level : {5u, 6u}) {
    PolledServer s({}, level);
    const std::string timed = hexOf(uint64_t(5)) + hexOf(0.5);
    s.send("/dev8/boxcars/1/sample", VT_DOUBLE_TS, timed);
    s.send("/dev8/boxcars/1/value", VT_DOUBLE_TS, timed);
    s.send("/dev8/pids/0/stream/error", VT_DOUBLE_TS, timed);
    s.send("/dev8/pids/0/stream/other", VT_DOUBLE_TS, timed);
    s.send("/dev8/features/code", VT_BYTE_ARRAY_TS, hexOf(uint64_t(5)) + hexOf(uint32_t(2)) + "6869");
    const CoreNodeTree tree = s.poll();
    EXPECT_TRUE(tree.at("/dev8/boxcars/1/sample")->equisampled());
    EXPECT_FALSE(tree.at("/dev8/boxcars/1/value")->equisampled());
    EXPECT_TRUE(tree.at("/dev8/pids/0/stream/error")->equisampled());
    EXPECT_FALSE(tree.at("/dev8/pids/0/stream/other")->equisampled());
    const qvNode::Ptr_t& text = tree.at("/dev8/features/code");
    EXPECT_EQ(qvData<CoreString>::sameType(text) != nullptr, level == 6) << level;
    EXPECT_EQ(qvData<std::string>::sameType(text) != nullptr, level == 5) << level;
  }
}

TEST(CoreServerPoll, RecordTypesWithoutContainerAreLoggedOnceAndSkipped) {
  PolledServer s;
  LogCapture log;
  s.send("/dev8/demods/0/rate", VT_DOUBLE, hexOf(1.0));
  for (uint32_t type : {64u, 64u, 65u, 99u}) {
    s.send("/dev8/x", type, "00");
  }
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodHex(1000));
  CoreNodeTree tree = s.poll();
  EXPECT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree.count("/dev8/x"), 0u);
  s.send("/dev8/x", 64, "00");
  s.poll();
  for (const char* type : {"64", "65", "99"}) {
    EXPECT_EQ(log.count(std::string("Unknown event type ") + type + " (path /dev8/x) skipped by poll."), 1u);
  }
}

TEST(CoreServerPoll, SampleLossEndsThePollKeepingWhatWasFiled) {
  PolledServer s;
  const auto twoSamples = [](uint64_t first) { return demodHex(first) + demodHex(first + 100); };
  s.send("/dev8/demods/0/rate", VT_DOUBLE, hexOf(1.0));
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, twoSamples(1000), 2);
  // A gap counts as loss once the regular spacing resumes after it.
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, twoSamples(5000), 2);
  CoreNodeTree tree;
  s.settle();
  EXPECT_THROW(s.server.poll(settledPoll, 10, tree, 0x4 | 0x8, 1), QVAPISampleLoss);
  EXPECT_EQ(tree.count("/dev8/demods/0/rate"), 1u);
  EXPECT_EQ(tree.count(polledDemodPath), 1u);
}

// The first record of a path waits for its device's time base: an interrupt
// of that wait leaves the record to the next poll, ahead of those after it.
TEST(CoreServerPoll, AnInterruptWhileANewNodeAsksForItsTimeBaseLeavesTheRecordToTheNextPoll) {
  PolledServer s;
  s.simulator.call("inject", {{"action", "delay"}, {"path", "/dev8/system/properties/timebase"}, {"delay", 1.0}});
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodHex(1000));
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodHex(1100));
  s.settle();
  {
    const auto interruptAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    const ScopedInterruptCheck check([&] { return std::chrono::steady_clock::now() >= interruptAt; });
    CoreNodeTree tree;
    EXPECT_THROW(s.server.poll(10, 100, tree, 0, 1), QVInterruptException);
    EXPECT_TRUE(tree.empty());
  }
  const auto demod = nodeOf<qvDemodSample>(s.poll(), polledDemodPath);
  ASSERT_TRUE(demod);
  const auto& samples = demod->lastDataChunk()->samples;
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].timestamp, 1000u);
  EXPECT_EQ(samples[1].timestamp, 1100u);
  EXPECT_DOUBLE_EQ(demod->timeBase(), 1.0 / 60e6);
}

// A time base that never comes ends the poll with the reply time-out rather
// than a hang; the connection asks again for the records after it.
TEST(CoreServerPoll, ATimeBaseThatNeverComesEndsThePollWithTheReplyTimeOut) {
  PolledServer s;
  s.simulator.call("inject", {{"action", "drop"}, {"path", "/dev8/system/properties/timebase"}});
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodHex(1000));
  s.settle();
  CoreNodeTree tree;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(thrownMessage([&] { s.server.poll(60, 100, tree, 0, 1); }),
            "QVAPITimeoutException with status code: 32781. Command timed out.");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(15));
  EXPECT_LT(waited, std::chrono::seconds(30));
  EXPECT_TRUE(tree.empty());
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodHex(1100));
  const auto demod = nodeOf<qvDemodSample>(s.poll(), polledDemodPath);
  ASSERT_TRUE(demod);
  const auto& samples = demod->lastDataChunk()->samples;
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].timestamp, 1100u);
  EXPECT_DOUBLE_EQ(demod->timeBase(), 1.0 / 60e6);
}

// The record that reveals a loss ends the poll before its stamp, also when
// it comes queued behind the records before it: the next poll's untimed
// values carry the demodulator timestamp of the records before.
TEST(CoreServerPoll, ARecordThatEndsThePollWithALossLeavesTheStampOfTheRecordsBefore) {
  const auto twoSamples = [](uint64_t first) { return demodHex(first) + demodHex(first + 100); };
  struct LossCase {
    const char* name;
    std::vector<uint64_t> regularRecords;
    uint64_t expected;
  };
  const std::vector<LossCase> cases = {
      {"right behind the first record", {1000}, 1100},
      {"behind a run of regular records", {1000, 1200, 1400}, 1500},
  };
  for (const LossCase& c : cases) {
    PolledServer s;
    for (uint64_t first : c.regularRecords) {
      s.send(polledDemodPath, VT_DEMOD_SAMPLE, twoSamples(first), 2);
    }
    s.send(polledDemodPath, VT_DEMOD_SAMPLE, twoSamples(9000), 2);
    CoreNodeTree tree;
    s.settle();
    EXPECT_THROW(s.server.poll(settledPoll, 10, tree, 0x4 | 0x8, 1), QVAPISampleLoss) << c.name;
    s.send("/dev8/demods/0/rate", VT_DOUBLE, hexOf(1.0));
    EXPECT_EQ(nodeOf<CoreDouble>(s.poll(), "/dev8/demods/0/rate")->lastTimestamp(), c.expected) << c.name;
  }
}

TEST(CoreServerPoll, ANewNodeHasRoomForWhatThePathHeldAtTheEndOfThePreviousPoll) {
  PolledServer s;
  const auto samples = [](uint64_t first, size_t count) {
    std::string hex;
    for (size_t i = 0; i < count; ++i) {
      hex += demodHex(first + 100 * i);
    }
    return hex;
  };
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, samples(1000, 200), 200);
  CoreNodeTree tree = s.poll();
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, samples(21000, 100), 100);
  s.settle();
  s.server.poll(settledPoll, 10, tree, 0, 1);
  ASSERT_EQ(nodeOf<qvDemodSample>(tree, polledDemodPath)->lastDataChunk()->samples.size(), 300u);

  s.send(polledDemodPath, VT_DEMOD_SAMPLE, samples(31000, 1));
  const auto grown = nodeOf<qvDemodSample>(s.poll(), polledDemodPath)->lastDataChunk();
  ASSERT_EQ(grown->samples.size(), 1u);
  EXPECT_EQ(grown->samples[0].timestamp, 31000u);
  EXPECT_DOUBLE_EQ(grown->samples[0].x, 1.5);
  EXPECT_GE(grown->samples.capacity(), 300u) << "what the tree's node held over both polls";

  s.send(polledDemodPath, VT_DEMOD_SAMPLE, samples(31100, 1));
  EXPECT_LT(nodeOf<qvDemodSample>(s.poll(), polledDemodPath)->lastDataChunk()->samples.capacity(), 300u)
      << "the previous poll's one sample, not the largest ever";
}

/// `count` demodulator samples 100 ticks apart from `first` on, as hex.
std::string demodRunHex(uint64_t first, size_t count) {
  std::string hex;
  for (size_t i = 0; i < count; ++i) {
    hex += demodHex(first + 100 * i);
  }
  return hex;
}

/// The timestamps of a node's newest chunk.
std::vector<uint64_t> polledTimestamps(const qvDataChunk<qvDemodSample>& chunk) {
  std::vector<uint64_t> timestamps;
  for (const auto& sample : chunk.samples) {
    timestamps.push_back(sample.timestamp);
  }
  return timestamps;
}

std::vector<uint64_t> timestampRun(uint64_t first, size_t count) {
  std::vector<uint64_t> timestamps(count);
  for (size_t i = 0; i < count; ++i) {
    timestamps[i] = first + 100 * i;
  }
  return timestamps;
}

TEST(CoreServerPoll, APollTakesOverTheStorageOfATreeGivenBack) {
  PolledServer s;
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodRunHex(1000, 200), 200);
  s.poll();
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodRunHex(50000, 100), 100);
  CoreNodeTree given = s.poll();
  const auto& givenSamples = nodeOf<qvDemodSample>(given, polledDemodPath)->lastDataChunk()->samples;
  EXPECT_GE(givenSamples.capacity(), 200u) << "the 200 samples of the previous poll";
  // Fresh storage half again larger pushed a 32 MiB node past the
  // allocator's mapping threshold: a mapping faulted in and unmapped per poll.
  EXPECT_LT(givenSamples.capacity(), 300u) << "fresh storage is not padded";
  const qvDemodSample* storage = givenSamples.data();
  s.server.recyclePolled(given);
  EXPECT_TRUE(given.empty());

  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodRunHex(70000, 150), 150);
  CoreNodeTree taking = s.poll();
  const auto chunk = nodeOf<qvDemodSample>(taking, polledDemodPath)->lastDataChunk();
  EXPECT_EQ(chunk->samples.data(), storage);
  EXPECT_EQ(polledTimestamps(*chunk), timestampRun(70000, 150)) << "nothing left of the tree given back";
  EXPECT_GE(chunk->samples.capacity(), 150u) << "half again the 100 samples of the previous poll";

  // A node held elsewhere keeps its samples.
  const qvNode::Ptr_t held = taking.at(polledDemodPath);
  s.server.recyclePolled(taking);
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodRunHex(90000, 10), 10);
  CoreNodeTree small = s.poll();
  EXPECT_NE(nodeOf<qvDemodSample>(small, polledDemodPath)->lastDataChunk()->samples.data(), storage);
  EXPECT_EQ(polledTimestamps(*qvData<qvDemodSample>::sameType(held)->lastDataChunk()), timestampRun(70000, 150));
  EXPECT_EQ(polledTimestamps(*nodeOf<qvDemodSample>(small, polledDemodPath)->lastDataChunk()),
            timestampRun(90000, 10));
}

TEST(CoreServerPoll, StorageGivenBackWithFarMoreRoomThanWantedGoes) {
  PolledServer s;
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodRunHex(1000, 1000), 1000);
  CoreNodeTree tree = s.poll();
  // Gives the tree back, then polls ten samples from `start`.
  const auto tenAfterGivingBack = [&](uint64_t start) {
    s.server.recyclePolled(tree);
    s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodRunHex(start, 10), 10);
    tree = s.poll();
    const auto chunk = nodeOf<qvDemodSample>(tree, polledDemodPath)->lastDataChunk();
    EXPECT_EQ(polledTimestamps(*chunk), timestampRun(start, 10));
    return chunk;
  };
  EXPECT_GE(tenAfterGivingBack(200000)->samples.capacity(), 1000u)
      << "within four times the room wanted after 1000 samples";
  EXPECT_LT(tenAfterGivingBack(300000)->samples.capacity(), 1000u) << "room for the 10 samples of the previous poll";
}

TEST(CoreServerPoll, StorageIsGivenBackFromAnotherThreadWhileAPollRuns) {
  PolledServer s;
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodRunHex(1000, 100), 100);
  CoreNodeTree given = s.poll();
  s.send(polledDemodPath, VT_DEMOD_SAMPLE, demodRunHex(20000, 100), 100);
  s.settle();
  CoreNodeTree tree;
  std::thread giver([&] { s.server.recyclePolled(given); });
  s.server.poll(settledPoll, 10, tree, 0, 1);
  giver.join();
  EXPECT_EQ(polledTimestamps(*nodeOf<qvDemodSample>(tree, polledDemodPath)->lastDataChunk()),
            timestampRun(20000, 100));
  EXPECT_TRUE(given.empty());
}

TEST(CoreServerPoll, VectorsArriveCompleteInThePollThatCompletesThem) {
  PolledServer s;
  std::vector<double> first(600);
  std::iota(first.begin(), first.end(), 0.0);
  std::vector<double> second(300, -2.5);

  s.sendVector(0, 2, &first);
  CoreNodeTree partial = s.poll();
  EXPECT_EQ(partial.count(wavePath), 0u) << "two of three frames";
  s.sendVector(2, 3);
  s.sendVector(0, 1, &second);
  CoreNodeTree done = s.poll();
  const auto node = nodeOf<CoreVectorData>(done, wavePath);
  ASSERT_EQ(node->chunkCount(), 1u);
  ASSERT_EQ(node->lastDataChunk()->samples.size(), 1u);
  EXPECT_EQ(vectorValues(node->lastDataChunk()->samples[0]), first);
  EXPECT_DOUBLE_EQ(node->timeBase(), 1.0 / 60e6);
  EXPECT_EQ(node->origin(), wavePath);

  // The vector that straddled the polls completes in the next one; a poll
  // shorter than a microsecond still hands it over.
  s.sendVector(1, 2);
  s.settle();
  CoreNodeTree next;
  s.server.poll(settledPoll, 10, next, 0, 1);
  EXPECT_EQ(vectorValues(nodeOf<CoreVectorData>(next, wavePath)->lastDataChunk()->samples.at(0)), second);

  s.sendVector(0, 3, &first);
  s.settle();
  CoreNodeTree pending;
  s.server.poll(settledPoll, 10, pending, 0, 1);
  s.server.poll(5e-7, 10, next, 0, 1);
  EXPECT_EQ(pending.count(wavePath), 1u);
  EXPECT_EQ(nodeOf<CoreVectorData>(next, wavePath)->chunkCount(), 1u) << "nothing new for the second tree";
}

TEST(CoreServerPoll, VectorsPolledTwiceIntoOneTreeAreAllKept) {
  PolledServer s;
  const std::vector<double> a(10, 1.0);
  const std::vector<double> b(10, 2.0);
  CoreNodeTree tree;
  for (const auto* values : {&a, &b}) {
    s.sendVector(0, 1, values);
    s.settle();
    s.server.poll(settledPoll, 10, tree, 0, 1);
  }
  const auto node = nodeOf<CoreVectorData>(tree, wavePath);
  ASSERT_EQ(node->chunkCount(), 2u);
  EXPECT_EQ(vectorValues(node->chunks().front()->samples.at(0)), a);
  EXPECT_EQ(vectorValues(node->chunks().back()->samples.at(0)), b);
}

} // namespace
} // namespace testing
} // namespace vextro
