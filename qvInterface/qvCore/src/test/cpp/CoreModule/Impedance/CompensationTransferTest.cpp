// The transfer of a measured compensation to the simulator's impedance
// analysers: the record it completes, the one blob it writes and to which
// node, the switches it sets after, and every way it fails. The products of
// three sources are compared with numpy from pytest.

#include "ImpedanceCompensationFixture.hpp"

#include "LogCapture.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using Messages = std::vector<StatusMessages::Entry>;

// Both nodes belong to dev2, the device each test here connects to. A transfer writes one of them
// and must leave the other untouched.
const char* const userBlobNode = "/dev2/raw/impedance/calib/user/binarydata";
const char* const internalBlobNode = "/dev2/raw/impedance/calib/internal/binarydata";
const StatusMessages::Entry transferStarts{StatusMessages::information, "Transfer to device ..."};
const StatusMessages::Entry transferSucceeded{StatusMessages::information, "Transfer to device succeeded."};

// The integer sets that follow a successful transfer, in the order sent. Tests compare whole
// lists, so a switch that is missing, extra or out of order fails. Internal and user together give
// five sets, one of them gives four.
std::vector<IntegerSet> switchesOn(bool internal, bool user) {
  std::vector<IntegerSet> sets = {{"/dev2/imps/0/enable", 1}};
  if (internal) {
    sets.emplace_back("/dev2/imps/0/calib/internal/enable", 1);
  }
  if (user) {
    sets.emplace_back("/dev2/imps/0/calib/user/enable", 1);
  }
  sets.emplace_back("/dev2/imps/0/auto/inputrange", 1);
  sets.emplace_back("/dev2/imps/0/auto/bw", 1);
  return sets;
}

/// The vector writes among blocks: one per block at offset 0.
size_t writesIn(const nlohmann::json& blocks) {
  size_t writes = 0;
  for (const auto& b : blocks) {
    // A large blob arrives as several blocks with rising offsets, so counting blocks would not
    // count writes. Each write has one block at offset 0, and a second write would start there
    // again.
    writes += b.at("fields").at("offset").get<uint64_t>() == 0 ? 1 : 0;
  }
  return writes;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class CompensationTransfer : public ImpedanceCompensationFixture {};

TEST_F(CompensationTransfer, SolOnOndraWritesTheCompletedRecordOnceThenSwitchesTheChannel) {
  auto module = makeModule("dev2", CALIB_MODE_SOL);
  apply(*module, "comment", "bench 3");
  fillRecord(*module, CALIB_MODE_SOL, 3);
  // A copy, not a reference: the transfer completes the module's record in place, and the checks
  // below need the values from before it.
  const CalibTraces measured = module->calibTraces();
  // Marks the end of the setup traffic. The queries that take this count see what the transfer
  // itself sent.
  const size_t since = receivedCount();

  ASSERT_TRUE(module->transferToDevice());

  // Now the completed record. Serialised again below, it gives the bytes the node must hold.
  const CalibTraces& calib = module->calibTraces();
  std::vector<uint8_t> blob;
  calib.writeCalibTraceBlob(blob);
  const nlohmann::json blocks = vectorBlocks(userBlobNode, since);
  EXPECT_EQ(writesIn(blocks), 1u);
  EXPECT_EQ(blocks.at(0).at("fields").at("total").get<size_t>(), blob.size());
  EXPECT_EQ(vectorNode(userBlobNode), blob);
  EXPECT_TRUE(vectorBlocks(internalBlobNode, since).empty());
  EXPECT_TRUE(vectorNode(internalBlobNode).empty());

  // The sequence numbers order messages of different types. The first switch must come after the
  // last block, or the device would enable a compensation it has not fully received.
  const nlohmann::json sets = simulator.received(session, MSG_SET_INTEGER, since);
  ASSERT_FALSE(sets.empty());
  EXPECT_GT(sets.at(0).at("seq").get<size_t>(), blocks.back().at("seq").get<size_t>())
      << "switched after the write";
  EXPECT_EQ(integerSets(since), switchesOn(true, true));
  EXPECT_EQ(module->calibMessages().entries(), (Messages{transferStarts, transferSucceeded}));

  // Entries 1 and 2 copy the short and open of entry 0.
  EXPECT_EQ(calib.traces[0].flags, 0u);
  // The common mode travels with the short and open, while each entry keeps the load it was
  // measured with. The flags 0x30 mark the entries with copied data; entry 0, the source, has 0.
  for (size_t i : {1, 2}) {
    SCOPED_TRACE(i);
    const CalibTrace& trace = calib.traces[i];
    EXPECT_EQ(trace.flags, 0x30u);
    EXPECT_EQ(trace.data[CALIB_DATA_SHORT], measured.traces[0].data[CALIB_DATA_SHORT]);
    EXPECT_EQ(trace.data[CALIB_DATA_COMMONMODE], measured.traces[0].data[CALIB_DATA_COMMONMODE]);
    EXPECT_EQ(trace.data[CALIB_DATA_OPEN], measured.traces[0].data[CALIB_DATA_OPEN]);
    EXPECT_EQ(trace.data[CALIB_DATA_LOAD], measured.traces[i].data[CALIB_DATA_LOAD]);
  }
  // 10 mA, 100 uA and 1 uA for the three user entries. Single precision throughout, so the
  // comparison can be exact.
  const std::vector<float> currentRanges = {0.01f, 1e-4f, 1e-6f};
  for (size_t i = 0; i < 3; ++i) {
    const CalibTrace& trace = calib.traces[i];
    EXPECT_EQ(trace.currentRanges, std::vector<float>{currentRanges[i]}) << i;
    EXPECT_EQ(trace.voltageRanges, std::vector<float>{3.0f}) << i;
    EXPECT_EQ(trace.extCurrentGain, 1.0f);
    EXPECT_EQ(trace.extVoltageGain, 1.0f);
  }
  EXPECT_EQ(calib.comment, "bench 3");
  // The time is taken during the transfer, so its format is what can be checked.
  EXPECT_TRUE(std::regex_match(calib.time, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)"))) << calib.time;
  EXPECT_EQ(calib.start, 80);
  EXPECT_EQ(calib.stop, 1e7);
  EXPECT_EQ(calib.points, 201);
  EXPECT_EQ(calib.mode, CALIB_MODE_SOL);
}

// Completing a record that is already complete must change nothing but its time. A second transfer
// that appended ranges or worked from its own first results would show up in the bytes.
TEST_F(CompensationTransfer, ARepeatedTransferWritesTheSameRecord) {
  auto module = makeModule("dev2", CALIB_MODE_SOL);
  fillRecord(*module, CALIB_MODE_SOL, 3);
  // The 10 mA load falls away at 3 MHz: the limit of 10 mA comes down.
  CalibTrace& strong = module->calibTraces().traces[0];
  // Halving the load above 3 MHz gives the limits search something to find, so the repeat is tried
  // on a limit that has moved.
  for (size_t k = 0; k < strong.frequency.size(); ++k) {
    if (strong.frequency[k] > 3e6) {
      strong.data[CALIB_DATA_LOAD][k] *= 0.5;
    }
  }
  ASSERT_TRUE(module->transferToDevice());
  const CalibTraces first = module->calibTraces();
  // Confirms that the change above really lowered the limit; otherwise the comparison would pass
  // without testing it.
  EXPECT_LT(first.freqLimit4T[0].freq, 3e6);
  ASSERT_TRUE(module->transferToDevice());

  CalibTraces second = module->calibTraces();
  // The ranges are replaced, not appended: one value each after two transfers.
  for (const CalibTrace& trace : second.traces) {
    EXPECT_EQ(trace.currentRanges.size(), 1u);
    EXPECT_EQ(trace.voltageRanges.size(), 1u);
  }
  // The clock may have moved on between the transfers, so the time is made equal before the blobs
  // are compared.
  second.time = first.time;
  std::vector<uint8_t> once;
  std::vector<uint8_t> twice;
  first.writeCalibTraceBlob(once);
  second.writeCalibTraceBlob(twice);
  EXPECT_EQ(twice, once);
}

TEST_F(CompensationTransfer, InternalOnOndraFillsTheOpenFromTheReferenceAndUsesTheInternalNode) {
  auto module = makeModule("dev2", CALIB_MODE_INTERNAL);
  fillRecord(*module, CALIB_MODE_INTERNAL, 36);
  // A different resistance per entry, so that a result divided by another entry's load cannot
  // match by chance.
  for (size_t i = 0; i < 36; ++i) {
    module->calibTraces().traces[i].loadRC = {1000.0 + double(i), 1e-12};
  }
  const size_t since = receivedCount();
  ASSERT_TRUE(module->transferToDevice());

  const CalibTraces& calib = module->calibTraces();
  const std::vector<std::complex<double>>& reference = module->openReference();
  ASSERT_EQ(reference.size(), 201u);
  // The first and last entry, one from the middle, and entry 3, whose load condition is replaced.
  for (size_t i : {0, 3, 18, 35}) {
    const CalibTrace& trace = calib.traces[i];
    const auto& load = trace.data[CALIB_DATA_LOAD];
    ASSERT_EQ(trace.data[CALIB_DATA_OPEN].size(), 201u);
    for (size_t j : {0, 100, 200}) {
      // The reference open is scaled by how far the measured load is off its nominal resistance: a
      // load reading exactly its nominal value leaves the reference as it is. The comparison is
      // exact, so the order of multiplication and division matters.
      EXPECT_EQ(trace.data[CALIB_DATA_OPEN][j], reference[j] * load[j] / trace.loadRC.first) << i << " " << j;
    }
  }
  // Entry 3 takes its load condition from entry 2.
  EXPECT_EQ(calib.traces[3].loadRC.first, 1002.0);
  std::vector<uint8_t> blob;
  calib.writeCalibTraceBlob(blob);
  EXPECT_EQ(writesIn(vectorBlocks(internalBlobNode, since)), 1u);
  EXPECT_EQ(vectorNode(internalBlobNode), blob);
  EXPECT_TRUE(vectorBlocks(userBlobNode, since).empty());
  EXPECT_EQ(integerSets(since), switchesOn(true, false));
  EXPECT_TRUE(simulator.received(session, MSG_GET, since).empty()) << "no limits search";
}

// How many entries are completed depends on the mode and the current input. Whether the internal
// compensation is switched on as well depends on the inputs.
TEST_F(CompensationTransfer, SomeModesAndInputsCompleteTheFirstEntryOnly) {
  struct Case {
    int64_t mode;
    int32_t voltageInput;
    int32_t currentInput;
    // How many entries, counted from the first, receive ranges and channels. The others stay as
    // they were filled.
    size_t completed;
    // The search shows as a single get sent to the device.
    bool searchesLimits;
    bool internalEnable;
  };
  // SO and LLL complete one entry and search no limits. With SOL, current input 8 cuts the
  // completion to the first entry but voltage input 9 does not; either one keeps the internal
  // compensation off.
  const std::vector<Case> cases = {
      {CALIB_MODE_SO, 0, 0, 1, false, true},  {CALIB_MODE_LLL, 0, 0, 1, false, true},
      {CALIB_MODE_SOL, 0, 8, 1, true, false}, {CALIB_MODE_SOL, 9, 0, 3, true, false},
      {CALIB_MODE_SOL, 0, 0, 3, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.voltageInput) + " " +
                 std::to_string(c.currentInput));
    auto module = makeModule("dev2", c.mode);
    // The inputs are chosen before the transfer, which copies them into the record and uses them
    // to decide what to complete.
    module->setInputSelections(c.voltageInput, c.currentInput);
    module->updateAuxInputFlags();
    fillRecord(*module, static_cast<ImpedanceCalibMode_enum>(c.mode), 3);
    const size_t since = receivedCount();
    ASSERT_TRUE(module->transferToDevice());
    const CalibTraces& calib = module->calibTraces();
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(calib.traces[i].currentRanges.size(), i < c.completed ? 1u : 0u) << i;
      EXPECT_EQ(calib.traces[i].currentChannel, i < c.completed ? uint32_t(c.currentInput) : 0u) << i;
    }
    // The copied short and open are marked only where entry 1 was completed.
    EXPECT_EQ(calib.traces[1].flags, c.completed == 3 ? 0x30u : 0u);
    EXPECT_EQ(calib.currentInput, c.currentInput);
    EXPECT_EQ(calib.voltageInput, c.voltageInput);
    EXPECT_EQ(simulator.received(session, MSG_GET, since).size(), c.searchesLimits ? 1u : 0u);
    EXPECT_EQ(integerSets(since), switchesOn(c.internalEnable, true));
  }
}

TEST_F(CompensationTransfer, FailuresSetNoNodeAndSayWhy) {
  struct Case {
    const char* name;
    // Breaks one thing in a record that would otherwise transfer.
    std::function<void(impl::ImpedanceModuleImpl&)> prepare;
    StatusMessages::Entry message;
    // Errors are logged with the module's name in front, the warning without it. An empty record
    // logs a reason that the user's message does not give.
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"no compensation",
       [](impl::ImpedanceModuleImpl& m) { m.calibTraces().mode = CALIB_MODE_NONE; },
       {StatusMessages::warning, "No calibration data available. Perform calibration first."},
       "No calibration data available. Perform calibration first."},
      {"two sources",
       [](impl::ImpedanceModuleImpl& m) {
         // A rule names no source, one, or three that form a product; two have no meaning.
         m.userCalibRanges()[2].load4T = {0, 1};
       },
       {StatusMessages::error, "Transfer to device. Illegal calculation rule for impedance trace."},
       "Impedance module: Transfer to device. Illegal calculation rule for impedance trace."},
      {"a source beyond the traces",
       [](impl::ImpedanceModuleImpl& m) {
         // Three sources are a legal number, but index 7 lies beyond the three traces.
         m.userCalibRanges()[1].short2T = {0, 1, 7};
       },
       {StatusMessages::error, "Transfer to device. Illegal calculation rule for impedance trace."},
       "Impedance module: Transfer to device. Illegal calculation rule for impedance trace."},
      {"too few traces",
       [](impl::ImpedanceModuleImpl& m) { m.calibTraces().traces.resize(2); },
       {StatusMessages::error, "Transfer to device. Compensation data hold 2 traces for 3 range conditions."},
       "Impedance module: Transfer to device. Compensation data hold 2 traces for 3 range conditions."},
      {"a short list",
       [](impl::ImpedanceModuleImpl& m) { m.calibTraces().traces[1].data[CALIB_DATA_LOAD2PT].pop_back(); },
       {StatusMessages::error,
        "Transfer to device. Compensation trace 1 does not hold one value per frequency for every load."},
       "Impedance module: Transfer to device. Compensation trace 1 does not hold one value per frequency for "
       "every load."},
      {"nothing to write",
       [](impl::ImpedanceModuleImpl& m) {
         // Both lists are emptied. With the ranges left in place, the earlier check would report 0
         // traces for 3 range conditions instead.
         m.calibTraces().traces.clear();
         m.userCalibRanges().clear();
       },
       {StatusMessages::error, "Transfer to device failed."},
       "Impedance module: Calibration data is empty and won't be transfered to data server."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto module = makeModule("dev2", CALIB_MODE_SOL);
    fillRecord(*module, CALIB_MODE_SOL, 3);
    c.prepare(*module);
    const size_t since = receivedCount();
    // Opened after the record is prepared, so that setup messages are not counted.
    LogCapture log;
    EXPECT_FALSE(module->transferToDevice());
    // The last entry, because a transfer may already have announced its start.
    EXPECT_EQ(module->calibMessages().entries().back(), c.message);
    EXPECT_EQ(log.count(c.logged), 1u);
    // A refused record must leave the device as it was: no switch is touched and no block is sent.
    EXPECT_TRUE(integerSets(since).empty());
    EXPECT_TRUE(vectorBlocks(userBlobNode, since).empty());
  }
}

// Another thread setting a parameter must be able to end a transfer that is waiting for the
// device.
TEST_F(CompensationTransfer, AParameterSetInterruptsALargeBlobWrite) {
  auto module = makeModule("dev2", CALIB_MODE_SOL);
  // 1500 points make the blob large enough to be cut off during its write. The count is set before
  // the record is filled, because each list needs one value per frequency.
  apply(*module, "freq/samplecount", int64_t(1500));
  fillRecord(*module, CALIB_MODE_SOL, 3);
  const size_t since = receivedCount();
  // The device takes no block until the test lets it.
  simulator.inject("stall", {{"msg_type", MSG_SET_VECTOR}, {"session", session}});
  // On a thread of its own, since the call blocks while the device is stalled and the test thread
  // has to interrupt it.
  std::future<bool> transferred = std::async(std::launch::async, [&] { return module->transferToDevice(); });
  // Waits until the first block has gone out. A set sent earlier could arrive before the write and
  // would not interrupt it.
  simulator.waitBlock(MSG_SET_VECTOR, 10.0, session, since);
  module->set("comment", std::string("changed"));
  // Returns while the device is still stalled, so the set ended the transfer and not a device that
  // read on. Reading is resumed only afterwards.
  EXPECT_FALSE(transferred.get());
  simulator.resumeReading(session);
  EXPECT_EQ(module->calibMessages().entries().back(),
            (StatusMessages::Entry{StatusMessages::error, "Transfer to device. File download interrupted."}));
  EXPECT_TRUE(integerSets(since).empty());
}

} // namespace
} // namespace testing
} // namespace vextro
