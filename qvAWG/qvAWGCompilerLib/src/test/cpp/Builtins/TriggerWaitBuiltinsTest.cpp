/*
 * Checks what the trigger wait and read built-ins turn into on two device types. A table row names
 * a call with its arguments; a fresh BuiltinBench runs it, and the resulting listing is compared
 * with one built through the same bench's AsmCommands, so both sides use the builders of one
 * device. Successful calls must also leave the right result value and no warnings, while refused
 * calls must raise the expected error. Rows need an unused bench, since registers and label
 * numbers advance from call to call.
 */
#include "Builtins/CustomFunctions.hpp"

#include "BuiltinTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vextro;
using namespace vextro::testing;

namespace {

// The expected listing is a function, not a finished value, because it needs the builders of the
// bench that runs the row, which the loop creates later.
struct TriggerWaitCase {
  std::string what;
  DeviceType deviceType;
  std::string name;
  CustomFunctions::Arguments args;
  std::function<Expected(AsmCommands&)> expected;
};

struct TriggerRefusalCase {
  DeviceType deviceType;
  std::string name;
  CustomFunctions::Arguments args;
  BuiltinError expected;
};

constexpr DeviceType onTalumbo = DEVICE_TYPE_TALUMBO;
constexpr DeviceType onVosket = DEVICE_TYPE_VOSKET;

/// The read of the trigger word, r and s the registers, label the label.
Expected triggerRead(AsmCommands& b, int32_t r, int32_t s, int32_t mask, const std::string& label) {
  // Leaves 1 in r if the masked bit is set in the trigger word and 0 if not. With mask 4, a word
  // of 6 leaves 4 after andr, so brz falls through and setRegOne makes it 1; a word of 2 leaves 0,
  // so the jump skips setRegOne and r keeps its 0. The label has to come last, as the target of
  // that jump.
  return Expected() << b.addi(s, 0, mask) << b.ltrig(r) << b.andr(r, s) << b.brz(r, label) << b.setRegOne(r)
                    << b.label(label);
}

} // namespace

// In the waits built on wtrig, the first register holds the mask and the second the value to wait
// for. High passes the mask for both, as in wtrig(1, 1); low passes R0 or a register loaded with
// 0. Digital index 1 gives mask 4 and index 2 gives 8, in the Talumbo waits as in the reads. On
// Vosket the digital wait is a single store instead.
TEST(TriggerWaitBuiltins, Entries) {
  const std::vector<TriggerWaitCase> cases = {
      {"analog high",
       onTalumbo,
       "waitAnaTrigger",
       {constArg(1), constArg(1)},
       [](AsmCommands& b) { return Expected() << b.addi(1, 0, 1) << b.addi(2, 0, 1) << b.wtrig(1, 2); }},
      {"analog low",
       onTalumbo,
       "waitAnaTrigger",
       {constArg(2), constArg(0)},
       [](AsmCommands& b) { return Expected() << b.addi(1, 0, 2) << b.addi(2, 0, 0) << b.wtrig(1, 2); }},
      {"digital on Vosket",
       onVosket,
       "waitDigTrigger",
       {constArg(2)},
       [](AsmCommands& b) { return Expected() << b.stZero(3); }},
      {"digital high on Talumbo",
       onTalumbo,
       "waitDigTrigger",
       {constArg(1), constArg(1)},
       [](AsmCommands& b) { return Expected() << b.addi(1, 0, 4) << b.wtrig(1, 1); }},
      {"digital low on Talumbo",
       onTalumbo,
       "waitDigTrigger",
       {constArg(2), constArg(0)},
       [](AsmCommands& b) { return Expected() << b.addi(1, 0, 8) << b.wtrig(1, 0); }},
      {"demodulator phase",
       onTalumbo,
       "waitDemodOscPhase",
       {constArg(3)},
       [](AsmCommands& b) { return Expected() << b.addi(1, 0, 64) << b.wtrig(1, 1); }},
      {"sine phase",
       onVosket,
       "waitSineOscPhase",
       {constArg(2)},
       [](AsmCommands& b) { return Expected() << b.stZero(5); }},
      {"demodulator sample",
       onTalumbo,
       "waitDemodSample",
       {constArg(8)},
       [](AsmCommands& b) {
         // Index 8 gives bit 20, 1048576. The first wtrig waits for the bit to be set and the
         // second, against 0, for it to be cleared again.
         return Expected() << b.addi(1, 0, 1048576) << b.addi(2, 0, 1048576) << b.addi(3, 0, 0)
                           << b.wtrig(1, 2) << b.wtrig(1, 3);
       }},
      {"analog read",
       onTalumbo,
       "getAnaTrigger",
       {constArg(2)},
       [](AsmCommands& b) { return triggerRead(b, 1, 2, 2, "atzero0"); }},
      {"digital read on Vosket",
       onVosket,
       "getDigTrigger",
       {constArg(1)},
       [](AsmCommands& b) { return triggerRead(b, 1, 2, 4, "dtzero0"); }},
      {"digital read on Talumbo",
       onTalumbo,
       "getDigTrigger",
       {cvarArg(2)},
       [](AsmCommands& b) { return triggerRead(b, 1, 2, 8, "dtzero0"); }},
      // A parameter out of range ends these calls without instructions.
      {"parameter analog",
       onTalumbo,
       "waitAnaTrigger",
       {asParameter(constArg(5)), constArg(1)},
       [](AsmCommands&) { return Expected(); }},
      {"parameter phase",
       onTalumbo,
       "waitDemodOscPhase",
       {asParameter(constArg(0))},
       [](AsmCommands&) { return Expected(); }},
      {"parameter sine",
       onVosket,
       "waitSineOscPhase",
       {asParameter(constArg(3))},
       [](AsmCommands&) { return Expected(); }},
      {"parameter sample",
       onTalumbo,
       "waitDemodSample",
       {asParameter(constArg(9))},
       [](AsmCommands&) { return Expected(); }},
  };
  for (const TriggerWaitCase& c : cases) {
    // A new bench per row starts registers at 1 and label numbers at 0, which the expected
    // listings contain as fixed numbers.
    BuiltinBench bench(c.deviceType);
    const auto result = bench.call(c.name, c.args);
    EXPECT_EQ(listing(*result), c.expected(bench.builders).lines()) << c.what;
    // Functions whose name starts with "get" return a variable in register 1, the first one handed
    // out. The waits also return one value, but it is void and has register -1.
    const bool read = c.name.compare(0, 3, "get") == 0;
    // Stops before values[0] is read from an empty list; later rows are then not run either.
    ASSERT_EQ(result->values.size(), 1u) << c.what;
    EXPECT_EQ(result->values[0].varType, read ? VAR_TYPE_VAR : VAR_TYPE_VOID) << c.what;
    EXPECT_EQ(result->values[0].reg, read ? 1 : -1) << c.what;
    EXPECT_TRUE(bench.warnings.empty()) << c.what;
  }
}

// The wait comes back as one entry carrying a node, listed as [wtrig]. The trigger number is 26
// plus the index: 27 for index 1, 26 for index 0.
TEST(TriggerWaitBuiltins, CounterWaitIsANode) {
  BuiltinBench bench(onVosket);
  const auto result = bench.call("waitCntTrigger", {constArg(1)});
  ASSERT_EQ(listing(*result), std::vector<std::string>{"[wtrig]"});
  EXPECT_EQ(result->node, result->asmList[0].node);
  EXPECT_EQ(result->node->trigger, 27);
  EXPECT_EQ(bench.call("waitCntTrigger", {constArg(0)})->node->trigger, 26);
}

// Both calls have equal arguments and share a bench, so the differences come from state kept
// between calls: the second read takes registers 3 and 4 and the label dtzero1. With a repeated
// label, the brz of one read could land in the other.
TEST(TriggerWaitBuiltins, EachReadHasItsOwnLabel) {
  BuiltinBench bench(onVosket);
  const auto first = bench.call("getDigTrigger", {constArg(1)});
  const auto second = bench.call("getDigTrigger", {constArg(1)});
  EXPECT_EQ(listing(*first), triggerRead(bench.builders, 1, 2, 4, "dtzero0").lines());
  EXPECT_EQ(listing(*second), triggerRead(bench.builders, 3, 4, 4, "dtzero1").lines());
}

// The second argument is a variable, which this function refuses as an index, yet here it has no
// effect beyond one warning: the listing holds the same two instructions as for
// waitDemodOscPhase(3) alone.
TEST(TriggerWaitBuiltins, DeprecatedSecondArgument) {
  BuiltinBench bench;
  const auto result = bench.call("waitDemodOscPhase", {constArg(3), varArg(9)});
  EXPECT_EQ(bench.warnings, std::vector<std::string>{
                                "second argument to waitDemodOscPhase is deprecated and will be ignored"});
  AsmCommands& b = bench.builders;
  EXPECT_EQ(listing(*result), (Expected() << b.addi(1, 0, 64) << b.wtrig(1, 1)).lines());
}

// Rows cover wrong counts, wrong argument kinds, indices out of range and unsupported devices.
// Whether an index out of range is also refused as a parameter depends on the function:
// getAnaTrigger(3) fails in both forms, whereas waitSineOscPhase(3) fails as a plain constant but
// gives an empty listing as a parameter.
TEST(TriggerWaitBuiltins, Refusals) {
  const std::vector<TriggerRefusalCase> cases = {
      {onTalumbo,
       "waitAnaTrigger",
       {constArg(3), constArg(1)},
       callError("'waitAnaTrigger' index must be 1 or 2")},
      {onTalumbo,
       "waitAnaTrigger",
       {constArg(1)},
       callError("function 'waitAnaTrigger' expects (const, const) as arguments")},
      {onTalumbo,
       "waitAnaTrigger",
       {constArg(1), varArg(2)},
       callError("function 'waitAnaTrigger' expects (const, const) as arguments")},
      {onVosket,
       "waitAnaTrigger",
       {constArg(1), constArg(1)},
       callError("function 'waitAnaTrigger' not supported on Sirel devices")},
      {onVosket, "waitDigTrigger", {constArg(3)}, callError("'waitDigTrigger' index must be either 1 or 2")},
      {onVosket,
       "waitDigTrigger",
       {constArg(1), constArg(1)},
       callError("function 'waitDigTrigger' expects (const) as argument")},
      {onVosket,
       "waitDigTrigger",
       {varArg(1)},
       callError("function 'waitDigTrigger' expects (const, const) as arguments")},
      {onTalumbo,
       "waitDigTrigger",
       {constArg(0), constArg(1)},
       callError("'waitDigTrigger' index must be 1 or 2")},
      {onTalumbo,
       "waitDigTrigger",
       {constArg(1)},
       callError("function 'waitDigTrigger' expects (const, const) as arguments")},
      // Not tolerant of parameters.
      {onVosket,
       "waitDigTrigger",
       {asParameter(constArg(3))},
       callError("'waitDigTrigger' index must be either 1 or 2")},
      {onVosket, "waitCntTrigger", {constArg(2)}, callError("'waitCntTrigger' index must be either 0 or 1")},
      {onVosket, "waitCntTrigger", {constArg(-1)}, callError("'waitCntTrigger' index must be either 0 or 1")},
      {onVosket,
       "waitCntTrigger",
       {varArg(1)},
       callError("function 'waitCntTrigger' expects (const, const) as arguments")},
      {onVosket,
       "waitCntTrigger",
       {},
       callError("function 'waitCntTrigger' expects a single const, cvar or var argument")},
      {onTalumbo,
       "waitCntTrigger",
       {constArg(0)},
       callError("function 'waitCntTrigger' not supported on Pellas devices")},
      {onTalumbo,
       "waitDemodOscPhase",
       {constArg(9)},
       valueError("'waitDemodOscPhase' index must be between 1 and 8", 0)},
      {onTalumbo,
       "waitOscPhaseOfDemod",
       {constArg(0)},
       valueError("'waitDemodOscPhase' index must be between 1 and 8", 0)},
      {onTalumbo,
       "waitDemodOscPhase",
       {},
       callError("function 'waitDemodOscPhase' expects (const) as argument")},
      {onTalumbo,
       "waitDemodOscPhase",
       {varArg(1)},
       callError("function 'waitDemodOscPhase' expects (const) as argument")},
      {onVosket, "waitSineOscPhase", {constArg(3)}, valueError("'waitSineOscPhase' index must be 1 or 2", 0)},
      {onVosket,
       "waitSineOscPhase",
       {varArg(1)},
       callError("function 'waitSineOscPhase' expects (const) as argument")},
      {onTalumbo,
       "waitDemodSample",
       {constArg(9)},
       valueError("'waitDemodSample' index must be between 1 and 8", 0)},
      {onTalumbo,
       "waitDemodSample",
       {constArg(1), constArg(1)},
       callError("function 'waitDemodSample' expects (const) as argument")},
      {onTalumbo, "getAnaTrigger", {constArg(3)}, callError("'getAnaTrigger' index must be 1 or 2")},
      {onTalumbo,
       "getAnaTrigger",
       {asParameter(constArg(3))},
       callError("'getAnaTrigger' index must be 1 or 2")},
      {onTalumbo,
       "getAnaTrigger",
       {varArg(1)},
       callError("function 'getAnaTrigger' expects (const) as argument")},
      {onTalumbo, "getDigTrigger", {constArg(3)}, callError("'getDigTrigger' index must be 1 or 2")},
      // No trigger bit backs the indices above 2 on Vosket either.
      {onVosket, "getDigTrigger", {constArg(3)}, callError("'getDigTrigger' index must be 1 or 2")},
      {onVosket, "getDigTrigger", {constArg(8)}, callError("'getDigTrigger' index must be 1 or 2")},
      {onVosket, "getDigTrigger", {}, callError("function 'getDigTrigger' expects (const) as argument")},
  };
  for (const TriggerRefusalCase& c : cases) {
    BuiltinBench bench(c.deviceType);
    // The call is passed as a lambda so that its error is raised inside builtinError and can be
    // compared as a value.
    EXPECT_EQ(builtinError([&] { bench.call(c.name, c.args); }), c.expected) << c.name;
  }
}
