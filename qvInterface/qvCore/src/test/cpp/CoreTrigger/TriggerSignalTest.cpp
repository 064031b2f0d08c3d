// Trigger nodes to signal indices and hardware trigger masks: every node
// kind, case-insensitive matching, the order of the signal names, and the
// refusals with their texts.

#include "CoreTrigger/TriggerSignal.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

// A node path with its signal, and the source index expected for it.
struct IndexCase {
  const char* node;
  unsigned index;
};

// Several names may share an index: theta and angle give 3, freq and frequency give 4. Trigger
// names give 254, and trigger streams give it for any signal name or none. A suffix such as `.avg`
// does not change the index, and impedance nodes also accept names like `x`.
TEST(SignalIndexFromNode, MapsEveryKnownSignal) {
  const std::vector<IndexCase> cases = {
      {"/DEV8/DEMODS/0/SAMPLE.X", 0},
      {"/dev8/demods/0/sample.y", 1},
      {"/dev8/demods/0/sample.r", 2},
      {"/dev8/demods/0/sample.theta", 3},
      {"/dev8/demods/0/sample.angle", 3},
      {"/dev8/demods/0/sample.Frequency", 4},
      {"/dev8/demods/0/sample.freq", 4},
      {"/dev8/demods/0/sample.phase", 5},
      {"/dev8/demods/0/sample.auxin0", 6},
      {"/dev8/demods/0/sample.auxin1", 7},
      {"/dev8/demods/0/sample.dio", 8},
      {"/dev8/demods/0/sample.trigin1", 254},
      {"/dev8/demods/3/sample.TrigAWGTrig2", 254},
      {"/dev8/demods/0/sample.r.avg", 2},
      {"/dev8/imps/0/sample.realz", 0},
      {"/dev8/imps/0/sample.imagz", 1},
      {"/dev8/imps/0/sample.absz", 2},
      {"/dev8/imps/0/sample.phasez", 3},
      {"/dev8/imps/0/sample.param0", 6},
      {"/dev8/imps/0/sample.param1", 7},
      {"/dev8/imps/0/sample.x", 0},
      {"/dev8/imps/0/sample.trigin1", 254},
      {"/dev8/auxins/0/sample.auxin0", 6},
      {"/dev8/auxins/0/sample.auxin1", 7},
      {"/dev8/cnts/0/sample.value", 9},
      {"/dev8/cnts/1/sample.trigin2", 254},
      {"/dev8/triggers/streams/0/sample.anything", 254},
      {"/dev8/triggers/streams/0/sample", 254},
      {"/dev12/triggers/streams/3/sample.trigmiss3", 254},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signalIndexFromNode(PathSignalPair(c.node)), c.index) << c.node;
  }
}

// A name can be known and still be refused for its node kind: trigin1 works on demods, imps and
// cnts but not on auxins. The last three entries break the path itself, with an extra level, no
// leading slash and a device without a number.
TEST(SignalIndexFromNode, RefusesUnknownNodesAndSignals) {
  const std::vector<const char*> refused = {
      "/dev8/auxins/0/sample.x", "/dev8/auxins/0/sample.trigin1", "/dev8/demods/0/sample.bogus",
      "/dev8/demods/0/sample",   "/dev8/cnts/0/sample.x",         "/dev8/oscs/0/freq.x",
      "/dev8/demods/0/sample/extra.x", "dev8/demods/0/sample.x", "/devx/demods/0/sample.x",
  };
  for (const char* node : refused) {
    // The text repeats the node as given and adds one full stop, also for the entry that has no
    // signal.
    EXPECT_EQ(thrownMessage([&] { signalIndexFromNode(PathSignalPair(node)); }),
              std::string("Illegal source path/signal for trigger: ") + node + ".");
  }
}

// The mask has a single bit set, the one to test in a record's trigger word.
struct MaskCase {
  const char* node;
  uint64_t mask;
};

// The same name can mean different bits on different node kinds, so the table must be chosen by
// path first. trigin1 is 4 on demods and cnts but 1 on streams, and trigawgtrig1 is 1024 on demods
// but 1 on streams. Names may also share a bit: trigin3 and trigdio0 both give 1.
TEST(HwTriggerIndexFromNode, MapsEveryTable) {
  const std::vector<MaskCase> cases = {
      {"/dev8/demods/0/sample.trigin3", 1},
      {"/dev8/demods/0/sample.trigdio0", 1},
      {"/dev8/demods/0/sample.trigin4", 2},
      {"/dev8/demods/0/sample.trigdio1", 2},
      {"/dev8/demods/0/sample.trigin1", 4},
      {"/DEV8/DEMODS/0/SAMPLE.TRIGIN2", 8},
      {"/dev8/demods/0/sample.trigout3", 16},
      {"/dev8/demods/0/sample.trigout4", 32},
      {"/dev8/demods/0/sample.trigout1", 64},
      {"/dev8/demods/0/sample.trigout2", 128},
      {"/dev8/demods/0/sample.trigdemod4phase", 256},
      {"/dev8/demods/0/sample.trigdemod1phase", 256},
      {"/dev8/demods/0/sample.trigdemod8phase", 512},
      {"/dev8/demods/0/sample.trigdemod2phase", 512},
      {"/dev8/demods/0/sample.trigawgtrig1", 1024},
      {"/dev8/demods/0/sample.trigawgtrig4", 8192},
      {"/dev8/demods/0/sample.trigawgmarker1", 16384},
      {"/dev8/demods/0/sample.trigawgmarker2", 32768},
      {"/dev8/demods/0/sample.trigawgmarker4", 131072},
      {"/dev8/cnts/0/sample.trigin3", 1},
      {"/dev8/cnts/0/sample.trigin4", 2},
      {"/dev8/cnts/0/sample.trigin1", 4},
      {"/dev8/cnts/0/sample.trigin2", 8},
      {"/dev8/cnts/0/sample.trigawgtrig3", 4096},
      {"/dev8/cnts/0/sample.triginlyr1", 1},
      {"/dev8/cnts/0/sample.triginlyr8", 128},
      {"/dev8/triggers/streams/0/sample.trigin1", 1},
      {"/dev8/triggers/streams/0/sample.trigin8", 128},
      {"/dev8/triggers/streams/0/sample.trigawgtrig1", 1},
      {"/dev8/triggers/streams/0/sample.trigawgtrig4", 8},
      {"/dev8/triggers/streams/0/sample.trigmiss3", 4},
      {"/dev8/triggers/streams/0/sample.trigmiss8", 128},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hwTriggerIndexFromNode(PathSignalPair(c.node)), c.mask) << c.node;
  }
}

// This lookup is stricter than signalIndexFromNode. trigin1 on imps and any name on a stream get
// index 254 there, but have no mask and are refused here. Numbered names end with their table:
// trigin5 on demods and trigin9 on streams fail.
TEST(HwTriggerIndexFromNode, RefusesOtherNodesAndNames) {
  const std::vector<const char*> refused = {
      "/dev8/imps/0/sample.trigin1",          "/dev8/auxins/0/sample.trigin1",
      "/dev8/demods/0/sample.trigin5",        "/dev8/demods/0/sample.triginlyr1",
      "/dev8/demods/0/sample.trigawgmarker5", "/dev8/cnts/0/sample.trigout1",
      "/dev8/cnts/0/sample.triginlyr9",       "/dev8/triggers/streams/0/sample.trigin9",
      "/dev8/triggers/streams/0/sample.trigdemod1phase", "/dev8/triggers/streams/0/sample.anything",
  };
  for (const char* node : refused) {
    // The wording differs from the source refusal by "HW trigger", so the two lookups can be told
    // apart by their message.
    EXPECT_EQ(thrownMessage([&] { hwTriggerIndexFromNode(PathSignalPair(node)); }),
              std::string("Illegal source path/signal for HW trigger: ") + node + ".");
  }
}

} // namespace
} // namespace testing
} // namespace vextro
