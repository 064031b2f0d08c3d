// Gets of node values against the data-server simulator.

#include "QVException.hpp"
#include "SimulatorConnection.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

using namespace vextro;
using namespace vextro::testing;
using nlohmann::json;

namespace {

class Gets : public ::testing::Test {
protected:
  SimulatorConnection sim;
  // A shorthand for the tests; it refers into `sim`, which therefore has to be declared first.
  ConnectionStateImpl& connection = sim.connection;
};

} // namespace

TEST_F(Gets, NumbersConvertBetweenDoubleAndInteger) {
  struct Case {
    std::string kind;
    json value;
    bool timestamped;
    double asDouble;
    int64_t asInteger;
  };
  // Reading a double as an integer cuts towards zero, so 2.9 gives 2 and -2.9 gives -2, and a
  // value out of range is clamped, so 1e300 gives INT64_MAX. INT64_MIN is a power of two and
  // converts to double exactly.
  const std::vector<Case> cases = {
      {"integer", -7, false, -7.0, -7},
      {"integer", -7, true, -7.0, -7},
      {"double", 2.9, false, 2.9, 2},
      {"double", -2.9, false, -2.9, -2},
      {"double", 2.9, true, 2.9, 2},
      {"double", 1e300, false, 1e300, INT64_MAX},
      {"integer", INT64_MIN, true, -9223372036854775808.0, INT64_MIN},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.kind + " " + c.value.dump() + (c.timestamped ? " timestamped" : ""));
    // Each case gets its own node, so no value or type of an earlier case can be read by mistake.
    const std::string path = "/dev8/test/value" + std::to_string(i);
    sim.simulator.addNode(path, c.kind, c.value, {{"timestamped", c.timestamped}});
    double d = 0;
    int64_t n = 0;
    connection.getDoubleData(path, d);
    connection.getIntegerData(path, n);
    EXPECT_EQ(d, c.asDouble);
    EXPECT_EQ(n, c.asInteger);
  }
  const json values = sim.simulator.call("sent", {{"type", MSG_DATA}, {"raw", false}});
  // Each case is read twice, so case i owns the blocks 2i and 2i + 1. Block 2 is therefore the
  // timestamped integer of case 1, and block 8 the timestamped double of case 4.
  ASSERT_EQ(values.size(), 2 * cases.size());
  EXPECT_EQ(values[0].at("fields").at("value_type"), VT_INTEGER);
  EXPECT_EQ(values[2].at("fields").at("value_type"), VT_INTEGER_TS);
  EXPECT_EQ(values[8].at("fields").at("value_type"), VT_DOUBLE_TS);
}

TEST_F(Gets, ComplexValuesOnlyFromComplexNodes) {
  sim.simulator.addNode("/dev8/test/z", "complex", json::array({1.5, -2.25}));
  std::complex<double> z;
  connection.getComplexData("/dev8/test/z", z);
  EXPECT_EQ(z, std::complex<double>(1.5, -2.25));

  // The types are refused in both directions: a real node is not widened to a complex value, and a
  // complex node is not reduced to its real part.
  EXPECT_EQ(
      thrownMessage([&] { connection.getComplexData("/dev8/oscs/0/freq", z); }),
      "Illegal data type during processing of complex get command data. Complex data is only supported for "
      "complex node types.");
  double d = 0;
  EXPECT_EQ(thrownMessage([&] { connection.getDoubleData("/dev8/test/z", d); }),
            "Illegal data type during processing of get command data.");
  EXPECT_EQ(z, std::complex<double>(1.5, -2.25)) << "outputs are written only on success";
}

TEST_F(Gets, ByteValueNeedsTwoBytesToSpare) {
  for (const bool timestamped : {true, false}) {
    SCOPED_TRACE(timestamped);
    const std::string path = timestamped ? "/dev8/test/text" : "/dev8/test/untimed";
    sim.simulator.addNode(path, "string", "abcdef", {{"timestamped", timestamped}});
    uint8_t buffer[8];
    // The fill character makes every byte written beyond the value visible.
    std::memset(buffer, 'x', sizeof buffer);
    uint32_t length = 0;
    // Six bytes of text need a buffer of 6 + 2 = 8, so a size of 8 is just enough and 7 is
    // refused.
    connection.getBinaryData(path, buffer, length, 8);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), "abcdefxx") << "no terminator is written";

    // Reset so that the 6 checked below can only come from the failing call, which reports the
    // length before it throws. A caller can use it to allocate a larger buffer and try again.
    length = 0;
    EXPECT_THROW(connection.getBinaryData(path, buffer, length, 7), QVAPILengthException);
    EXPECT_EQ(length, 6u) << "the size needed";
  }
  uint32_t length = 0;
  uint8_t buffer[8];
  EXPECT_EQ(thrownMessage([&] { connection.getBinaryData("/dev8/oscs/0/freq", buffer, length, 8); }),
            "Illegal data type of reply of binary get command.");
}

TEST_F(Gets, PathMustNameExactlyOneNode) {
  double d = 0;
  // The first path matches no node and the second matches two; both count as not found, since a
  // get has to yield exactly one value.
  for (const std::string path : {"/dev8/nothing/here", "/dev8/oscs/*/freq"}) {
    try {
      connection.getDoubleData(path, d);
      FAIL() << path;
    } catch (const QVAPINotFoundException& e) {
      const std::string message = e.what();
      EXPECT_EQ(e.getStatusCode(), 0x4003);
      // The 8 is the length of the fixed text around the path: 6 characters before it and 2 after
      // it.
      EXPECT_EQ(message.substr(message.size() - path.size() - 8), "Path '" + path + "'.");
    }
  }
  // The records of the two-node match are cleared by poll, never returned.
  connection.poll(sim.event.get(), 200);
  EXPECT_EQ(sim.event->valueType, VT_NONE);
  // The second match, /dev8/oscs/1/freq, was among the discarded records, so reading it now checks
  // that a fresh answer is used.
  connection.getDoubleData("/dev8/oscs/1/freq", d);
  EXPECT_EQ(d, 200e3);
}

TEST_F(Gets, SampleOfTheRequestedValueTypeOnly) {
  uint8_t demod[64] = {};
  connection.getSample("/dev8/demods/0/sample", demod, sizeof demod, VT_DEMOD_SAMPLE);
  uint64_t timestamp = 0;
  // The sample begins with its 64-bit timestamp; copying it out avoids reading the byte array
  // through a pointer of another type.
  std::memcpy(&timestamp, demod, sizeof timestamp);
  EXPECT_GT(timestamp, 0u);
  uint8_t aux[24] = {};
  connection.getSample("/dev8/auxins/0/sample", aux, sizeof aux, VT_AUXIN_SAMPLE);
  // The node exists but delivers auxin samples, so asking for a demod sample is answered as if
  // nothing had been found.
  EXPECT_THROW(connection.getSample("/dev8/auxins/0/sample", demod, sizeof demod, VT_DEMOD_SAMPLE),
               QVAPINotFoundException);
}

TEST_F(Gets, RefusedAndMalformedAnswers) {
  double d = 0;
  struct Case {
    json fault;
    std::string message;
  };
  // The status codes appear in decimal in the messages: 32787 is 0x8013, the injected code, and
  // 32782 is 0x800E, which stands for a reply of the wrong type. The cut-off answers all have to
  // end in the same corrupted-data message, wherever the cut falls.
  const std::vector<Case> cases = {
      {{{"action", "error"}, {"code", 0x8013}},
       "QVAPIServerException with status code: 32787. Attempt to set a read-only node."},
      {{{"action", "reply_type"}, {"type", MSG_LIST_NODES_REPLY}},
       "QVAPICommandException with status code: 32782. Command failed internally."},
      {{{"action", "short"}, {"block", 0}, {"length", 3}},
       "Corrupted data detected in the communication between an API session and the data server."},
      {{{"action", "short"}, {"block", 1}, {"length", 5}},
       "Corrupted data detected in the communication between an API session and the data server."},
      {{{"action", "short"}, {"block", 1}, {"length", 30}},
       "Corrupted data detected in the communication between an API session and the data server."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.dump());
    // The case is constant, so the message type is added to a copy.
    json fault = c.fault;
    fault["msg_type"] = MSG_GET;
    sim.simulator.call("inject", fault);
    EXPECT_EQ(thrownMessage([&] { connection.getDoubleData("/dev8/oscs/0/freq", d); }), c.message);
  }
  // Each fault spoils one get only. This last one succeeds only if no remains of the five bad
  // answers are taken for its own.
  connection.getDoubleData("/dev8/oscs/0/freq", d);
  EXPECT_EQ(d, 100e3) << "the connection stays usable";
}

TEST_F(Gets, ValueAsPollDataArrivesThroughPoll) {
  connection.getValueAsPollData("/dev8/oscs/0/freq");
  EXPECT_TRUE(connection.getValueAsPollDataAsync("/dev8/oscs/1/freq", 77));
  const json async = sim.simulator.waitBlock(MSG_GET_AS_POLL_DATA_ASYNC);
  // The asynchronous form sends tag 0 because nobody waits for the reply; the caller's 77 travels
  // in the payload and comes back in an event.
  EXPECT_EQ(async.at("tag"), 0);
  EXPECT_EQ(async.at("fields").at("caller_tag"), 77);

  const auto events =
      sim.pollAll(std::chrono::milliseconds(2000), [](const auto& out) { return out.size() >= 3; });
  // Two node values and one event that reports the asynchronous request as done.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].path, "/dev8/oscs/0/freq");
  EXPECT_EQ(events[0].valueType, VT_DOUBLE_TS);
  double value = 0;
  // The value type is a timestamped double, so 8 bytes of timestamp come before the value.
  std::memcpy(&value, events[0].data.data() + 8, sizeof value);
  EXPECT_EQ(value, 100e3);
  EXPECT_EQ(events[1].path, "/dev8/oscs/1/freq");
  EXPECT_EQ(events[2].valueType, VT_ASYNC_REPLY);
  uint32_t callerTag = 0;
  // The caller's tag lies at byte 20 of the reply event's data.
  std::memcpy(&callerTag, events[2].data.data() + 20, sizeof callerTag);
  EXPECT_EQ(callerTag, 77u);

  // The synchronous form waits for its answer, so an unknown path is reported by the call itself
  // and not through poll.
  EXPECT_THROW(connection.getValueAsPollData("/dev8/none"), QVAPINotFoundException);
}
