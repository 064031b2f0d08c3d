/*
 * Runs built-ins through a BuiltinBench and compares the entries, values, warnings, nodes and
 * errors that come back with ones built by hand. Tables of cases go to expectEntries or
 * expectRefusals, which set up a new bench for each row, so rows share no state and can be added
 * or reordered freely. Expected entries come from the builders of the same bench that ran the
 * call, and both sides are compared as lists of text lines. Tests that look at returned values,
 * warnings, nodes or the random engine drive a bench themselves, and there the order of calls can
 * matter.
 */
#include "Builtins/CustomFunctions.hpp"

#include "BuiltinTestSupport.hpp"
#include "Waveform/RandomEngine.hpp"
#include "Waveform/Waveform.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vextro;
using namespace vextro::testing;

namespace {

/// A call on a fresh table and the entries built by hand it must return.
struct EntriesCase {
  // Printed when the comparison fails, and the one thing that tells two rows of the same built-in
  // apart.
  std::string what;
  DeviceType deviceType;
  std::string name;
  CustomFunctions::Arguments args;
  // A function instead of a finished list, because the builders belong to a bench that exists only
  // once expectEntries reaches the row.
  std::function<Expected(AsmCommands&)> expected;
  // Comes last with a default, so rows for a single core can leave it out.
  uint64_t coreCount = 1;
};

void expectEntries(const std::vector<EntriesCase>& cases) {
  for (const EntriesCase& c : cases) {
    // A new table per row lets the expected temporaries start at register 1, whatever the earlier
    // rows used up.
    BuiltinBench bench(c.deviceType, c.coreCount);
    const auto result = bench.call(c.name, c.args);
    // The built-in has already run when the expected entries are built. The label goes to the
    // failure message, since the listings alone don't show which row they came from.
    EXPECT_EQ(listing(*result), c.expected(bench.builders).lines()) << c.what;
  }
}

/// A call on a fresh table and the error it must raise.
struct RefusalCase {
  DeviceType deviceType;
  std::string name;
  CustomFunctions::Arguments args;
  BuiltinError expected;
};

void expectRefusals(const std::vector<RefusalCase>& cases) {
  for (const RefusalCase& c : cases) {
    BuiltinBench bench(c.deviceType);
    // The lambda delays the call, so that builtinError can run it and hand back the raised error
    // as a value to compare. The call's result is dropped.
    EXPECT_EQ(builtinError([&] { bench.call(c.name, c.args); }), c.expected) << c.name;
  }
}

constexpr DeviceType talumbo = DEVICE_TYPE_TALUMBO;
constexpr DeviceType vosket = DEVICE_TYPE_VOSKET;
// Equals 2^29, so a single bit is set. The Talumbo rows of wait load it into a register and pass
// that register to wtrig as both operands.
constexpr double waitTrigger = 536870912;

} // namespace

// On Talumbo a constant of up to six cycles becomes that many nops, and a longer one becomes a
// store to user register 26 followed by a trigger wait. On Vosket a single store to user register
// 105 does the job, with no cycles taken off: 100 is stored as 100. A negative parameter yields no
// entries, where a plain negative constant is refused.
TEST(RegisterBuiltins, Wait) {
  expectEntries({
      {"no cycles", talumbo, "wait", {constArg(0)}, [](AsmCommands&) { return Expected(); }},
      {"six cycles as nops",
       talumbo,
       "wait",
       {constArg(6)},
       [](AsmCommands& b) {
         // Six is the longest wait still written out as nops; the row for 7 below covers the other
         // side of the boundary.
         Expected e;
         for (int k = 0; k < 6; ++k) {
           e << b.nop();
         }
         return e;
       }},
      {"a fraction cut",
       talumbo,
       "wait",
       {constArg(2.9)},
       [](AsmCommands& b) { return Expected() << b.nop() << b.nop(); }},
      {"beyond the overhead",
       talumbo,
       "wait",
       {constArg(7)},
       [](AsmCommands& b) {
         // Six cycles are taken off the count: 7 - 6 = 1 goes into register 2, while register 1
         // holds the trigger.
         return Expected() << b.addi(1, 0, waitTrigger) << b.addi(2, 0, 1) << b.suser(2, 26) << b.wtrig(1, 1);
       }},
      {"a count above 2^31",
       talumbo,
       "wait",
       {constArg(3e9)},
       [](AsmCommands& b) {
         // 3e9 doesn't fit a signed 32-bit integer, whose maximum is 2147483647. The reduced
         // count, 2999999994, must still reach addi intact, so it is passed as a double.
         return Expected() << b.addi(1, 0, waitTrigger) << b.addi(2, 0, 3e9 - 6) << b.suser(2, 26)
                           << b.wtrig(1, 1);
       }},
      {"a var on Talumbo",
       talumbo,
       "wait",
       {varArg(9)},
       [](AsmCommands& b) {
         // The count already sits in register 9 and is stored as it is, without taking off six.
         // That leaves register 1 for the trigger.
         return Expected() << b.addi(1, 0, waitTrigger) << b.suser(9, 26) << b.wtrig(1, 1);
       }},
      {"a var on Vosket",
       vosket,
       "wait",
       {varArg(9)},
       [](AsmCommands& b) { return Expected() << b.suser(9, 105); }},
      {"a const on Vosket",
       vosket,
       "wait",
       {cvarArg(100)},
       [](AsmCommands& b) { return Expected() << b.addi(1, 0, 100) << b.suser(1, 105); }},
      {"a parameter", talumbo, "wait", {asParameter(constArg(-5))}, [](AsmCommands&) { return Expected(); }},
  });
  // -0.5 is refused although cutting its fraction would give 0, which is accepted above. The sign
  // must therefore be checked before the fraction is dropped.
  expectRefusals({
      {talumbo, "wait", {constArg(-1)}, valueError("wait expects a positive argument", 0)},
      {vosket, "wait", {constArg(-0.5)}, valueError("wait expects a positive argument", 0)},
      {talumbo, "wait", {}, callError("function 'wait' expects a single const, cvar or var argument")},
      {talumbo,
       "wait",
       {constArg(1), constArg(2)},
       callError("function 'wait' expects a single const, cvar or var argument")},
      {talumbo,
       "wait",
       {stringArg("x")},
       callError("function 'wait' expects a single const, cvar or var argument")},
  });

  // Needs its own bench, because the table helpers look at neither warnings nor returned values.
  BuiltinBench bench;
  const auto logical = bench.call("wait", {constArg(1, VALUE_KIND_BOOL)});
  EXPECT_EQ(bench.warnings,
            std::vector<std::string>{"function 'wait' called with logical value instead of cycle count"});
  // A logical value draws a warning but is still compiled: true counts as one cycle and gives one
  // nop.
  EXPECT_EQ(listing(*logical), (Expected() << bench.builders.nop()).lines());
  // Stops the test here if the list is empty, since the next lines index its first element.
  ASSERT_EQ(logical->values.size(), 1u);
  EXPECT_EQ(logical->values[0].varType, VAR_TYPE_VOID);
  // wait produces nothing to read, so its value is void and names no register.
  EXPECT_EQ(logical->values[0].reg, -1);
}

// Writing a user register is followed by a fixed tail of five entries, which notify builds.
// Reading one is a single luser on Talumbo, while Vosket adds a store of 1165 to user register
// 105, the same register its wait writes to.
TEST(RegisterBuiltins, UserRegisters) {
  // Builds the tail that follows a write to user register n: 11 goes to user register 16, n goes
  // to 17, then a trap. One temporary serves both stores, so the first suser has to come before
  // the second addi overwrites it.
  const auto notify = [](AsmCommands& b, int32_t reg, int32_t n) {
    return Expected() << b.addi(reg, 0, 11) << b.suser(reg, 16) << b.addi(reg, 0, n) << b.suser(reg, 17)
                      << b.trap();
  };
  expectEntries({
      {"a const",
       talumbo,
       "setUserReg",
       {constArg(2), constArg(1)},
       [&](AsmCommands& b) {
         // The value and the tail share register 1, which is free again once the value has been
         // stored. The inner parentheses finish the first list before the tail's entries are
         // appended.
         return (Expected() << b.addi(1, 0, 1) << b.suser(1, 2)) << notify(b, 1, 2).entries;
       }},
      {"a var",
       vosket,
       "setUserReg",
       {constArg(2), varArg(7)},
       [&](AsmCommands& b) { return (Expected() << b.suser(7, 2)) << notify(b, 1, 2).entries; }},
      {"the last register",
       talumbo,
       "setUserReg",
       {constArg(15), constArg(-3)},
       [&](AsmCommands& b) {
         // 15 is the highest index a plain constant may name. The parameter row below passes 40
         // without a range error, and that index reaches both the store and the tail unchanged.
         return (Expected() << b.addi(1, 0, -3) << b.suser(1, 15)) << notify(b, 1, 15).entries;
       }},
      {"a parameter out of range",
       talumbo,
       "setUserReg",
       {asParameter(constArg(40)), varArg(7)},
       [&](AsmCommands& b) { return (Expected() << b.suser(7, 40)) << notify(b, 1, 40).entries; }},
      {"read on Talumbo",
       talumbo,
       "getUserReg",
       {constArg(3)},
       [](AsmCommands& b) { return Expected() << b.luser(1, 3); }},
      {"read on Vosket",
       vosket,
       "getUserReg",
       {constArg(15)},
       [](AsmCommands& b) { return Expected() << b.luser(1, 15) << b.addi(2, 0, 1165) << b.suser(2, 105); }},
  });
  // 16 and -1 lie just outside the range at either end. A var is refused as the register index,
  // though it is fine as the value to write.
  expectRefusals({
      {talumbo,
       "setUserReg",
       {constArg(16), constArg(1)},
       valueError("setUserReg register must be in the range of 0 to 15", 1)},
      {vosket,
       "setUserReg",
       {constArg(-1), constArg(1)},
       valueError("setUserReg register must be in the range of 0 to 15", 1)},
      {talumbo,
       "setUserReg",
       {varArg(3), constArg(1)},
       callError("setUserReg expects a const as first argument")},
      {talumbo, "setUserReg", {constArg(1)}, callError("setUserReg expects exactly two arguments")},
      {talumbo,
       "setUserReg",
       {constArg(1), stringArg("x")},
       callError("setUserReg expects a var or const as second argument")},
      {talumbo,
       "getUserReg",
       {constArg(16)},
       valueError("getUserReg register arguments must be in the range of 0 to 15", 1)},
      {talumbo,
       "getUserReg",
       {constArg(-1)},
       valueError("getUserReg register arguments must be in the range of 0 to 15", 1)},
      {talumbo, "getUserReg", {}, callError("getUserReg expects exactly one const argument")},
      {talumbo, "getUserReg", {varArg(2)}, callError("function 'getUserReg' expects (const) as argument")},
  });

  BuiltinBench bench(vosket);
  const auto read = bench.call("getUserReg", {constArg(0)});
  ASSERT_EQ(read->values.size(), 1u);
  EXPECT_EQ(read->values[0].varType, VAR_TYPE_VAR);
  // The result names the register that luser filled, not register 2, which holds the 1165 stored
  // afterwards.
  EXPECT_EQ(read->values[0].reg, 1);
}

// A sync precedes strig only on Vosket with more than one core, so three rows vary device and core
// count. waitTrigger loads one register when mask and value are equal and two when they differ.
// The DIO trigger is the same bit in two forms: Vosket passes its index, 28, and Talumbo loads the
// mask 0x10000000, which is 1 << 28.
TEST(RegisterBuiltins, TriggersAndDigitalIo) {
  expectEntries({
      {"trigger on two cores",
       vosket,
       "setTrigger",
       {constArg(1)},
       [](AsmCommands& b) { return Expected() << b.sync() << b.addi(1, 0, 1) << b.strig(1); },
       2},
      {"trigger on one core",
       vosket,
       "setTrigger",
       {constArg(1)},
       [](AsmCommands& b) { return Expected() << b.addi(1, 0, 1) << b.strig(1); }},
      {"Talumbo cores need no sync",
       talumbo,
       "setTrigger",
       {varArg(4)},
       [](AsmCommands& b) { return Expected() << b.strig(4); },
       2},
      {"mask equal to value",
       talumbo,
       "waitTrigger",
       {constArg(3), constArg(3)},
       [](AsmCommands& b) { return Expected() << b.addi(1, 0, 3) << b.wtrig(1, 1); }},
      {"mask and value",
       vosket,
       "waitTrigger",
       {constArg(3), cvarArg(1)},
       [](AsmCommands& b) { return Expected() << b.addi(1, 0, 3) << b.addi(2, 0, 1) << b.wtrig(1, 2); }},
      {"DIO trigger on Vosket",
       vosket,
       "waitDIOTrigger",
       {},
       [](AsmCommands& b) { return Expected() << b.wtrigi(28); }},
      {"DIO trigger on Talumbo",
       talumbo,
       "waitDIOTrigger",
       {},
       [](AsmCommands& b) { return Expected() << b.addi(1, 0, 0x10000000) << b.wtrig(1, 1); }},
      {"QA result trigger",
       talumbo,
       "waitQAResultTrigger",
       {},
       [](AsmCommands& b) { return Expected() << b.addi(1, 0, 32) << b.wtrig(1, 1); }},
      {"QA result", talumbo, "getQAResult", {}, [](AsmCommands& b) { return Expected() << b.ld(1, 97); }},
      {"DIO out",
       talumbo,
       "setDIO",
       {constArg(5)},
       [](AsmCommands& b) { return Expected() << b.addi(1, 0, 5) << b.sdio(1); }},
      {"DIO in", vosket, "getDIO", {}, [](AsmCommands& b) { return Expected() << b.ldio(1); }},
      {"DIO trigger word",
       vosket,
       "getDIOTriggered",
       {},
       [](AsmCommands& b) { return Expected() << b.ldiotrig(1); }},
      {"sequence index",
       vosket,
       "setSeqIndex",
       {varArg(3)},
       [](AsmCommands& b) { return Expected() << b.sdi(3); }},
      {"sequence id",
       talumbo,
       "setID",
       {constArg(7)},
       [](AsmCommands& b) { return Expected() << b.addi(1, 0, 7) << b.sdi(1); }},
  });
  // setSeqIndex is refused with the text of setID, whose sdi entry it shares in the table above.
  // For waitTrigger a cvar passes as a constant, but a var does not.
  expectRefusals({
      {vosket,
       "setTrigger",
       {stringArg("x")},
       callError("setTrigger expects a single const or var argument")},
      {vosket, "setTrigger", {}, callError("setTrigger expects a single const or var argument")},
      {talumbo,
       "waitTrigger",
       {constArg(3)},
       callError("function 'waitTrigger' expects (const, const) as arguments")},
      {talumbo,
       "waitTrigger",
       {constArg(3), varArg(2)},
       callError("function 'waitTrigger' expects (const, const) as arguments")},
      {talumbo,
       "setDIO",
       {waveArg("w")},
       callError("function 'setDIO' expects a single const, cvar or var argument")},
      {talumbo,
       "setSeqIndex",
       {},
       callError("function 'setID' expects a single const, cvar or var argument")},
  });
}

// getSweeperLength maps its argument n to user register 34 + n, so 1 reads 35 and 2 reads 36. A 2
// is accepted only as a parameter; as a plain constant it is refused below.
TEST(RegisterBuiltins, CountersAndTime) {
  expectEntries({
      {"counter", vosket, "getCnt", {constArg(1)}, [](AsmCommands& b) { return Expected() << b.lcnt(1, 1); }},
      {"sweeper length",
       talumbo,
       "getSweeperLength",
       {constArg(1)},
       [](AsmCommands& b) { return Expected() << b.luser(1, 35); }},
      {"sweeper length of a parameter 2",
       talumbo,
       "getSweeperLength",
       {asParameter(constArg(2))},
       [](AsmCommands& b) { return Expected() << b.luser(1, 36); }},
      {"now", talumbo, "now", {}, [](AsmCommands& b) { return Expected() << b.suser(0, 28); }},
      {"at a const",
       talumbo,
       "at",
       {constArg(100)},
       [](AsmCommands& b) {
         // The time takes register 1, so the trigger moves to register 2. -2147483648 is -2^31,
         // the 32-bit pattern with just the top bit set.
         return Expected() << b.addi(1, 0, 100) << b.suser(1, 29) << b.addi(2, 0, -2147483648.0)
                           << b.wtrig(2, 2);
       }},
      {"at a var",
       talumbo,
       "at",
       {varArg(5)},
       [](AsmCommands& b) {
         // A var needs no load, so its own register 5 is stored and the trigger gets the first
         // temporary.
         return Expected() << b.suser(5, 29) << b.addi(1, 0, -2147483648.0) << b.wtrig(1, 1);
       }},
  });
  // A wrong number of arguments and a wrong kind of argument give different texts, so getCnt and
  // getSweeperLength have a row for both.
  expectRefusals({
      {vosket, "getCnt", {constArg(2)}, valueError("getCnt counter argument must be either 0 or 1", 1)},
      {vosket, "getCnt", {constArg(-1)}, valueError("getCnt counter argument must be either 0 or 1", 1)},
      {vosket, "getCnt", {varArg(1)}, callError("function 'getCnt' expects (const) as argument")},
      {vosket, "getCnt", {}, callError("function 'getCnt' expects a single const, cvar or var argument")},
      {talumbo, "getSweeperLength", {constArg(2)}, valueError("getSweeperLength argument must be 1", 1)},
      {talumbo,
       "getSweeperLength",
       {},
       callError("getSweeperLength expects zero arguments or a single const argument")},
      {talumbo,
       "getSweeperLength",
       {varArg(1)},
       callError("function 'getSweeperLength' expects (const) as argument")},
      {talumbo,
       "at",
       {stringArg("x")},
       callError("function 'at' expects a single const, cvar or var argument")},
  });

  // The default bench has to be for a device that supports at; on Vosket the call would raise an
  // error instead of a warning.
  BuiltinBench bench;
  bench.call("at", {constArg(1, VALUE_KIND_BOOL)});
  EXPECT_EQ(bench.warnings,
            std::vector<std::string>{"function 'at' called with logical value instead of cycle count"});
}

// Passes one surplus constant to built-ins that take none. Each is paired with a device that
// supports it, because the device check runs first and would otherwise supply the error.
TEST(RegisterBuiltins, NoArguments) {
  const std::vector<std::pair<DeviceType, std::string>> builtins = {
      {talumbo, "getDIO"},
      {vosket, "getDIOTriggered"},
      {talumbo, "waitWave"},
      {talumbo, "now"},
      {vosket, "sync"},
      {vosket, "playWaveDIO"},
      {vosket, "waitPlayQueueEmpty"},
      {talumbo, "getQAResult"},
      {vosket, "waitDIOTrigger"},
      {talumbo, "waitQAResultTrigger"},
  };
  for (const auto& builtin : builtins) {
    const std::string& name = builtin.second;
    BuiltinBench bench(builtin.first);
    EXPECT_EQ(builtinError([&] { bench.call(name, {constArg(1)}); }),
              callError("function '" + name + "' expects no arguments"));
  }
}

TEST(RegisterBuiltins, DeviceTypeComesFirst) {
  // Arguments wrong for every built-in, so only the device check can speak first.
  const CustomFunctions::Arguments wrong = {stringArg("x"), stringArg("y"), stringArg("z")};
  // Pairs each built-in with a device that refuses it. A new built-in limited to one device
  // belongs here with the other device.
  const std::vector<std::pair<DeviceType, std::string>> refused = {
      {vosket, "lock"},
      {vosket, "unlock"},
      {vosket, "getSweeperLength"},
      {vosket, "now"},
      {vosket, "at"},
      {vosket, "getQAResult"},
      {vosket, "waitQAResultTrigger"},
      {talumbo, "getCnt"},
      {talumbo, "setPrecompClear"},
      {talumbo, "playWaveDIO"},
      {talumbo, "waitPlayQueueEmpty"},
  };
  for (const auto& builtin : refused) {
    const std::string& name = builtin.second;
    BuiltinBench bench(builtin.first);
    // The message names the device family, not the device itself, so the expected text has to be
    // derived from the type.
    const std::string family = builtin.first == vosket ? "Sirel" : "Pellas";
    EXPECT_EQ(builtinError([&] { bench.call(name, wrong); }),
              callError("function '" + name + "' not supported on " + family + " devices"));
  }
}

// Some built-ins return a node entry, shown in brackets in the listing, and the result's node must
// be the very one held by its first entry. The same call can differ by device: sync gives a node
// on the default bench but an instruction on Vosket.
TEST(RegisterBuiltins, PlacementNodes) {
  BuiltinBench bench;
  const auto rate = bench.call("setRate", {constArg(3)});
  // Has to stop the test on a mismatch, because asmList[0] is read next and an empty list has no
  // such element.
  ASSERT_EQ(listing(*rate), std::vector<std::string>{"[rate]"});
  EXPECT_EQ(rate->node, rate->asmList[0].node);
  EXPECT_EQ(rate->node->currentRate, 3);
  EXPECT_TRUE(rate->values.empty());

  const auto sync = bench.call("sync", {});
  ASSERT_EQ(listing(*sync), std::vector<std::string>{"[sync]"});
  EXPECT_EQ(sync->node, sync->asmList[0].node);
  ASSERT_EQ(sync->values.size(), 1u);
  EXPECT_EQ(sync->values[0].varType, VAR_TYPE_VOID);

  // lock and unlock look the wave up by name, so it must first exist in this bench's generator. An
  // unknown name is refused, as the last table shows.
  const auto w = bench.generator->call("zeros", {Value(32.0)});
  for (const std::string name : {"lock", "unlock"}) {
    const auto locked = bench.call(name, {waveArg(w->name)});
    ASSERT_EQ(listing(*locked), std::vector<std::string>{"[" + name + "]"});
    EXPECT_EQ(locked->node, locked->asmList[0].node);
    // The node must refer to the wave the generator returned, not to another one with the same
    // contents.
    EXPECT_EQ(locked->node->wave, w);
  }

  // setPrecompClear is refused on Talumbo, so these checks need a bench of their own.
  BuiltinBench vosketBench(vosket);
  // The flag tells zero from nonzero: 0.5 gives 1, where cutting the fraction would give 0.
  for (const auto& [value, flag] : std::vector<std::pair<double, int32_t>>{{1, 1}, {0, 0}, {0.5, 1}}) {
    const auto precomp = vosketBench.call("setPrecompClear", {constArg(value)});
    ASSERT_EQ(listing(*precomp), std::vector<std::string>{"[setprecomp]"});
    EXPECT_EQ(precomp->node->currentPrecomp, flag) << value;
  }
  EXPECT_EQ(listing(*vosketBench.call("sync", {})), (Expected() << vosketBench.builders.sync()).lines());
  EXPECT_EQ(listing(*vosketBench.call("waitWave", {})), (Expected() << vosketBench.builders.wwvf()).lines());
  EXPECT_EQ(listing(*vosketBench.call("playWaveDIO", {})),
            (Expected() << vosketBench.builders.wvft()).lines());
  EXPECT_EQ(listing(*vosketBench.call("waitPlayQueueEmpty", {})),
            (Expected() << vosketBench.builders.wprf()).lines());

  // The unlock row with two waves creates neither of them and still expects the count error, so
  // arguments are counted before names are looked up.
  expectRefusals({
      {talumbo, "setRate", {varArg(2)}, callError("setRate expects a const argument")},
      {talumbo, "setRate", {}, callError("setRate expects just one const argument")},
      {vosket, "setPrecompClear", {varArg(2)}, callError("setPrecompClear expects a const argument")},
      {vosket,
       "setPrecompClear",
       {constArg(1), constArg(1)},
       callError("setPrecompClear expects just one const argument")},
      {talumbo, "lock", {stringArg("w")}, callError("it's just possible to lock variables of type wave")},
      {talumbo, "lock", {}, callError("lock expects exactly one argument")},
      {talumbo, "lock", {waveArg("missing")}, valueError("waveform 'missing' does not exist", 0)},
      {talumbo, "unlock", {constArg(1)}, callError("it's just possible to unlock variables of type wave")},
      {talumbo, "unlock", {waveArg("a"), waveArg("b")}, callError("unlock expects exactly one argument")},
      {talumbo, "unlock", {waveArg("missing")}, valueError("waveform 'missing' does not exist", 0)},
  });
}

// randomSeed acts on the shared random engine while the call is being compiled and emits no
// entries, so its effect is seen by drawing numbers from that engine.
TEST(RegisterBuiltins, RandomSeed) {
  // Seeds first and takes the lock afterwards. Each RandomEngineLock here is a temporary that ends
  // with its statement, so the one used for seeding is gone before the one used for drawing is
  // made.
  const auto firstDraw = [](const std::function<void()>& seed) {
    seed();
    return RandomEngineLock().engine()();
  };
  BuiltinBench bench;
  const auto reseed = [&bench] {
    const auto result = bench.call("randomSeed", {});
    EXPECT_TRUE(result->values.empty());
    EXPECT_TRUE(result->asmList.empty());
  };
  // Puts the engine in a known state and gives a first draw to compare with, whatever other tests
  // drew before.
  const uint64_t fixed = firstDraw([] { RandomEngineLock().seed(5489); });
  const uint64_t reseeded = firstDraw(reseed);
  EXPECT_NE(reseeded, fixed);
  // Reseeding again must give another first draw, which rules out a built-in that sets the same
  // seed on each call.
  EXPECT_NE(firstDraw(reseed), reseeded);
  EXPECT_EQ(builtinError([&] { bench.call("randomSeed", {constArg(1)}); }),
            callError("function 'randomSeed' expects 0 arguments, 1 given"));
}
