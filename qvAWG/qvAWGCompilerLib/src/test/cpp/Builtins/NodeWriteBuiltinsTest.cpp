/*
 * Checks the instructions that setInt and setDouble emit to write a device node, and the texts
 * that info and error emit. In the write tests a table row holds a device, a call and the expected
 * instructions; a loop runs the call on its own bench, then compares the listing, the node address
 * and word count kept by bench.functions, and the warnings. A write has one of two shapes: a
 * request stored at 16 to 20 and closed by a trap, or a direct write stored at 22 to 25. Further
 * tests cover refusals, an injected node table and two devices compiled together.
 */
#include "Builtins/CustomFunctions.hpp"

#include "BuiltinTestSupport.hpp"
#include "CodeGen/NodeAddressMap.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace vextro;
using namespace vextro::testing;

namespace {

// The bit pattern of 1.0 in single precision, held as the number 1065353216 because loadStore
// takes its word as a double. request stores it at 20 unless a row gives another pattern.
constexpr double singleOne = 0x3F800000;

/// Load w into r, then store r to the address.
Expected& loadStore(Expected& e, AsmCommands& b, int32_t r, double w, int32_t address) {
  // The load has to stand directly before its store: r is reused for the next word, and listings
  // are compared in order. The result is e itself, so callers can keep appending.
  return e << b.addi(r, 0, w) << b.suser(r, address);
}

/// The node-write request in register r: code, node address, the value words
/// (a register, or loaded words), the third argument's pattern and trap.
Expected request(AsmCommands& b, int32_t r, double code, double address, const std::vector<double>& words,
                 double third = singleOne, int32_t valueRegister = -1, bool zeroHigh = false) {
  // A valueRegister of 0 or more goes to 18 without a load, and words is then ignored. With -1 the
  // words are loaded and land at 18 and 19, low word first. Thus code 4, address 0x1400 and {0,
  // 0x412E8480} expect five load and store pairs, for 16 to 20, then the trap.
  Expected e;
  loadStore(e, b, r, code, 16);
  loadStore(e, b, r, address, 17);
  if (valueRegister >= 0) {
    e << b.suser(valueRegister, 18);
    // A register fills just the low word at 18, so a 64-bit integer node gets its high word from
    // register 0. A double written from a register has no store to 19, hence the separate flag.
    if (zeroHigh) {
      e << b.suser(0, 19);
    }
  } else {
    for (size_t k = 0; k < words.size(); ++k) {
      loadStore(e, b, r, words[k], 18 + static_cast<int32_t>(k));
    }
  }
  // NaN means that no store to 20 is expected. It needs isnan, because NaN compares unequal even
  // to itself.
  if (!std::isnan(third)) {
    loadStore(e, b, r, third, 20);
  }
  return e << b.trap();
}

// One accepted write. expected is a function because the builders belong to a bench that exists
// only once the loop reaches the row. address is the node address for direct writes too, not the
// direct address that their instructions load.
struct NodeWriteCase {
  std::string what;
  DeviceType deviceType;
  std::string name;
  CustomFunctions::Arguments args;
  std::function<Expected(AsmCommands&)> expected;
  int32_t address;
  int32_t wordCount;
  std::vector<std::string> warnings;
};

struct NodeRefusalCase {
  DeviceType deviceType;
  std::string name;
  CustomFunctions::Arguments args;
  BuiltinError expected;
};

const double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

// The request code follows the node's type and the source of the value, not the function called.
// The amplitude node takes 12 from a register and 3 from a constant, the oscillator frequency 13
// and 4, the integer nodes the same code for both. So setInt with 0.5 on the amplitude sends the
// single 0x3F000000, uncut and without a warning.
TEST(NodeWriteBuiltins, Requests) {
  const std::vector<NodeWriteCase> cases = {
      {"double of a frequency",
       DEVICE_TYPE_VOSKET,
       "setDouble",
       {stringArg("oscs/0/freq"), constArg(1e6)},
       [](AsmCommands& b) {
         // As a double, 1e6 is about 1.907 * 2^19, so its exponent field is 1023 + 19 = 0x412 and
         // the whole pattern 0x412E848000000000. The low word, 0, comes first.
         return request(b, 1, 4, 0x1400, {0, 0x412E8480});
       },
       0x1400,
       2,
       {}},
      {"int from a register",
       DEVICE_TYPE_VOSKET,
       "setInt",
       {stringArg("sigouts/0/on"), varArg(7)},
       [](AsmCommands& b) { return request(b, 1, 1, 0x1B00, {}, singleOne, 7); },
       0x1B00,
       1,
       {}},
      {"float from a register",
       DEVICE_TYPE_VOSKET,
       "setDouble",
       {stringArg("sines/0/amplitudes/0"), varArg(7)},
       [](AsmCommands& b) { return request(b, 1, 12, 0x1508, {}, singleOne, 7); },
       0x1508,
       1,
       {}},
      {"float of a const, through setInt",
       DEVICE_TYPE_VOSKET,
       "setInt",
       {stringArg("sines/0/amplitudes/0"), cvarArg(0.5)},
       [](AsmCommands& b) { return request(b, 1, 3, 0x1508, {0x3F000000}); },
       0x1508,
       1,
       {}},
      {"double from a register",
       DEVICE_TYPE_VOSKET,
       "setDouble",
       {stringArg("oscs/2/freq"), varArg(4)},
       [](AsmCommands& b) { return request(b, 1, 13, 0x1410, {}, singleOne, 4); },
       0x1410,
       2,
       {}},
      {"an integer cut",
       DEVICE_TYPE_VOSKET,
       "setInt",
       {stringArg("sines/0/harmonic"), constArg(2.5)},
       [](AsmCommands& b) { return request(b, 1, 1, 0x1518, {2}); },
       0x1518,
       1,
       {"node 'sines/0/harmonic' requires an integer value, therefore the double precision is lost"}},
      {"a fractional third argument",
       DEVICE_TYPE_VOSKET,
       "setDouble",
       {stringArg("oscs/0/freq"), constArg(1e6), constArg(2.5)},
       [](AsmCommands& b) {
         // The third argument travels in single precision: 2.5 is 1.25 * 2^1, which gives
         // 0x40200000 in place of the pattern of 1.0.
         return request(b, 1, 4, 0x1400, {0, 0x412E8480}, 0x40200000);
       },
       0x1400,
       2,
       {"node 'oscs/0/freq' requires an integer value, therefore the double precision is lost"}},
      {"a 64-bit integer",
       DEVICE_TYPE_TALUMBO,
       "setInt",
       {stringArg("inputpwas/0/samplecount"), constArg(8589934597.0)},
       [](AsmCommands& b) {
         // 8589934597 is 2 * 2^32 + 5, hence low word 5 and high word 2. A value cut to 32 bits
         // would lose the 2.
         return request(b, 1, 2, 0x4420, {5, 2});
       },
       0x4420,
       2,
       {}},
      {"a negative 64-bit integer",
       DEVICE_TYPE_TALUMBO,
       "setInt",
       {stringArg("inputpwas/1/samplecount"), constArg(-1.5)},
       [](AsmCommands& b) {
         // -1.5 is cut toward zero to -1, which is all ones in two's complement. Rounding down
         // would give -2 and a low word of 0xFFFFFFFE.
         return request(b, 1, 2, 0x44A0, {0xFFFFFFFF, 0xFFFFFFFF});
       },
       0x44A0,
       2,
       {"node 'inputpwas/1/samplecount' requires an long value, therefore the double precision is lost"}},
      {"a 64-bit integer from a register",
       DEVICE_TYPE_TALUMBO,
       "setInt",
       {stringArg("inputpwas/0/samplecount"), varArg(3)},
       [](AsmCommands& b) { return request(b, 1, 2, 0x4420, {}, singleOne, 3, true); },
       0x4420,
       2,
       {}},
  };
  for (const NodeWriteCase& c : cases) {
    BuiltinBench bench(c.deviceType);
    const auto result = bench.call(c.name, c.args);
    EXPECT_EQ(listing(*result), c.expected(bench.builders).lines()) << c.what;
    EXPECT_TRUE(result->values.empty()) << c.what;
    EXPECT_EQ(bench.functions.lastNodeAddress, c.address) << c.what;
    EXPECT_EQ(bench.functions.lastNodeWordCount, c.wordCount) << c.what;
    EXPECT_EQ(bench.warnings, c.warnings) << c.what;
  }
}

// These Talumbo nodes are written by plain stores, with no request code, third argument or trap.
// The sample count above still goes through a request on the same device, so the node matters and
// not the device alone.
TEST(NodeWriteBuiltins, DirectWrites) {
  // The size of words picks the addresses: one word goes to 23 with the direct address at 22, two
  // go to 23 and 25 with it at 24. With a register, words is read for its size alone, so that row
  // passes a dummy {0}. The direct address is stored last in each form.
  const auto direct = [](AsmCommands& b, const std::vector<double>& words, double directAddress,
                         int32_t valueRegister) {
    Expected e;
    if (valueRegister >= 0) {
      e << b.suser(valueRegister, 23);
    } else {
      loadStore(e, b, 1, words[0], 23);
      if (words.size() > 1) {
        loadStore(e, b, 1, words[1], 25);
      }
    }
    return loadStore(e, b, 1, directAddress, words.size() > 1 ? 24 : 22);
  };
  // 1 MHz is 156374987061.3 in units of 1.8 GHz / 2^48, 0x2468ACF135.
  const std::vector<NodeWriteCase> cases = {
      {"a frequency",
       DEVICE_TYPE_TALUMBO,
       "setDouble",
       {stringArg("oscs/1/freq"), constArg(1e6)},
       [&](AsmCommands& b) {
         return direct(b, {0x68ACF135, 0x24}, 8, -1);
       },
       0x1408,
       2,
       {}},
      {"a negative frequency",
       DEVICE_TYPE_TALUMBO,
       "setDouble",
       {stringArg("oscs/1/freq"), constArg(-1e6)},
       [&](AsmCommands& b) {
         // Negated over 64 bits, the low word becomes 2^32 - 0x68ACF135 = 0x97530ECB and the high
         // word the inverse of 0x24. Rounding down instead of dropping the fraction would make the
         // low word one less.
         return direct(b, {0x97530ECB, 0xFFFFFFDB}, 8, -1);
       },
       0x1408,
       2,
       {}},
      // 2^63 exactly, beyond the signed words: read as unsigned.
      {"a frequency of 2^63 units",
       DEVICE_TYPE_TALUMBO,
       "setDouble",
       {stringArg("oscs/0/freq"), constArg(58982400000000.0)},
       [&](AsmCommands& b) {
         // 58982400000000 / 1.8e9 is 2^15, and 2^15 * 2^48 is 2^63, which sets just the top bit of
         // the high word. The direct address 0 is a real address here, not a mark for a missing
         // one.
         return direct(b, {0, 0x80000000}, 0, -1);
       },
       0x1400,
       2,
       {}},
      {"an integer",
       DEVICE_TYPE_TALUMBO,
       "setInt",
       {stringArg("demods/1/oscselect"), constArg(1)},
       [&](AsmCommands& b) { return direct(b, {1}, 0x30000044, -1); },
       0x1590,
       1,
       {}},
      {"an integer from a register",
       DEVICE_TYPE_TALUMBO,
       "setInt",
       {stringArg("demods/0/oscselect"), varArg(6)},
       [&](AsmCommands& b) { return direct(b, {0}, 0x30000040, 6); },
       0x1510,
       1,
       {}},
      {"an integer cut",
       DEVICE_TYPE_TALUMBO,
       "setDouble",
       {stringArg("demods/0/phaseshift"), constArg(3.5)},
       [&](AsmCommands& b) { return direct(b, {3}, 0x3000008C, -1); },
       0x1518,
       1,
       {"node 'demods/0/phaseshift' requires an integer value, therefore the double precision is lost"}},
  };
  for (const NodeWriteCase& c : cases) {
    BuiltinBench bench(c.deviceType);
    const auto result = bench.call(c.name, c.args);
    EXPECT_EQ(listing(*result), c.expected(bench.builders).lines()) << c.what;
    EXPECT_EQ(bench.functions.lastNodeAddress, c.address) << c.what;
    EXPECT_EQ(bench.functions.lastNodeWordCount, c.wordCount) << c.what;
    EXPECT_EQ(bench.warnings, c.warnings) << c.what;
  }
}

// Path lookup is exact: upper case and a trailing slash are refused. The message drops the device
// prefix for '/0/nosuch/node' but keeps it for '/0/x' and for the path ending in a slash. An
// integer value has to stay below 2^63, so 9223372036854775808 is refused, although a frequency of
// that many units is accepted above.
TEST(NodeWriteBuiltins, Refusals) {
  // Position 1 is the zero-based index of what the text calls argument 2. NaN is reported as a
  // positive overflow.
  const auto outOfRange = [](const std::string& function, const std::string& direction) {
    return valueError("argument 2 (value) of " + function + " out of range, " + direction + " overflow", 1);
  };
  const std::vector<NodeRefusalCase> cases = {
      {DEVICE_TYPE_VOSKET,
       "setInt",
       {stringArg("/0/nosuch/node"), constArg(1)},
       valueError("node 'nosuch/node' doesn't exist", 0)},
      {DEVICE_TYPE_VOSKET,
       "setInt",
       {stringArg("/0/x"), constArg(1)},
       valueError("node '/0/x' doesn't exist", 0)},
      {DEVICE_TYPE_VOSKET,
       "setDouble",
       {stringArg("/0/oscs/0/freq/"), constArg(1)},
       valueError("node '/0/oscs/0/freq/' doesn't exist", 0)},
      {DEVICE_TYPE_TALUMBO,
       "setInt",
       {stringArg("OSCS/0/FREQ"), constArg(1)},
       valueError("node 'OSCS/0/FREQ' doesn't exist", 0)},
      {DEVICE_TYPE_TALUMBO,
       "setDouble",
       {stringArg("oscs/0/freq"), varArg(2)},
       callError("frequency node 'oscs/0/freq' can only be set using a const or cvar")},
      // Values no 64-bit word holds.
      {DEVICE_TYPE_TALUMBO,
       "setInt",
       {stringArg("inputpwas/0/samplecount"), constArg(notANumber)},
       outOfRange("setInt", "positive")},
      {DEVICE_TYPE_TALUMBO,
       "setInt",
       {stringArg("inputpwas/0/samplecount"), constArg(HUGE_VAL)},
       outOfRange("setInt", "positive")},
      {DEVICE_TYPE_TALUMBO,
       "setDouble",
       {stringArg("inputpwas/0/samplecount"), constArg(9223372036854775808.0)},
       outOfRange("setDouble", "positive")},
      {DEVICE_TYPE_TALUMBO,
       "setInt",
       {stringArg("inputpwas/0/samplecount"), constArg(-1e19)},
       outOfRange("setInt", "negative")},
      {DEVICE_TYPE_TALUMBO,
       "setDouble",
       {stringArg("oscs/0/freq"), constArg(1e300)},
       outOfRange("setDouble", "positive")},
      {DEVICE_TYPE_TALUMBO,
       "setDouble",
       {stringArg("oscs/0/freq"), constArg(-HUGE_VAL)},
       outOfRange("setDouble", "negative")},
      {DEVICE_TYPE_TALUMBO,
       "setDouble",
       {stringArg("oscs/0/freq"), constArg(notANumber)},
       outOfRange("setDouble", "positive")},
      {DEVICE_TYPE_VOSKET,
       "setInt",
       {stringArg("a"), constArg(1), constArg(1)},
       callError("setInt expects 2 arguments")},
      {DEVICE_TYPE_VOSKET,
       "setInt",
       {constArg(1), constArg(1)},
       callError("setInt expects a string as first argument, const given")},
      {DEVICE_TYPE_VOSKET,
       "setInt",
       {stringArg("a"), waveArg("w")},
       callError("setInt expects a var or const as second argument, wave given")},
      {DEVICE_TYPE_VOSKET, "setDouble", {stringArg("a")}, callError("setDouble expects 2 or 3 arguments")},
      {DEVICE_TYPE_VOSKET,
       "setDouble",
       {varArg(1), constArg(1)},
       callError("setDouble expects a string as first argument, var given")},
      {DEVICE_TYPE_VOSKET,
       "setDouble",
       {stringArg("a"), stringArg("b")},
       callError("setDouble expects a var or const as second argument, string given")},
      {DEVICE_TYPE_VOSKET,
       "setDouble",
       {stringArg("a"), constArg(1), varArg(2)},
       callError("setDouble expects a const as third argument, var given")},
  };
  for (const NodeRefusalCase& c : cases) {
    BuiltinBench bench(c.deviceType);
    // A row needs at least one argument, because args[0] is printed when the comparison fails.
    EXPECT_EQ(builtinError([&] { bench.call(c.name, c.args); }), c.expected) << c.args[0].value.toString();
    // A refused call must leave the address at -1, the value that stands for no write.
    EXPECT_EQ(bench.functions.lastNodeAddress, -1);
  }
}

// Node kinds neither device's table has: direct single and double
// precision, an indirect frequency.
TEST(NodeWriteBuiltins, FormatsOfAnInjectedTable) {
  // The third field tells whether a node is written directly, and the fourth is its direct
  // address. x/freq has false there and is expected as a request.
  const NodeAddressMap::Entries entries = {
      {"x/float", {0x2000, eFLOAT, true, 0x30000100}},
      {"x/double", {0x2008, eDOUBLE, true, 0x30000108}},
      {"x/freq", {0x2010, eFREQUENCY, false, 0}},
  };
  const auto direct = [](AsmCommands& b, const std::vector<double>& words, double directAddress) {
    Expected e;
    loadStore(e, b, 1, words[0], 23);
    if (words.size() > 1) {
      loadStore(e, b, 1, words[1], 25);
    }
    return loadStore(e, b, 1, directAddress, words.size() > 1 ? 24 : 22);
  };
  const std::vector<NodeWriteCase> cases = {
      {"a single-precision const",
       DEVICE_TYPE_TALUMBO,
       "setDouble",
       {stringArg("x/float"), constArg(0.5)},
       [&](AsmCommands& b) { return direct(b, {0x3F000000}, 0x30000100); },
       0x2000,
       1,
       {}},
      {"a double-precision cvar",
       DEVICE_TYPE_TALUMBO,
       "setInt",
       {stringArg("x/double"), cvarArg(1.5)},
       [&](AsmCommands& b) {
         // As a double, 1.5 is 0x3FF8000000000000. setInt passes the fraction on because the node
         // holds a double.
         return direct(b, {0, 0x3FF80000}, 0x30000108);
       },
       0x2008,
       2,
       {}},
      // The frequency request carries no third argument.
      {"an indirect frequency",
       DEVICE_TYPE_VOSKET,
       "setDouble",
       {stringArg("x/freq"), constArg(1e6), constArg(2.5)},
       [](AsmCommands& b) {
         // Code 2 is also the one for 64-bit integers, and the words are the frequency units seen
         // in the direct write of 1 MHz. The 2.5 in the call leads to no store at 20 and to no
         // warning.
         return request(b, 1, 2, 0x2010, {0x68ACF135, 0x24}, notANumber);
       },
       0x2010,
       2,
       {}},
  };
  for (const NodeWriteCase& c : cases) {
    BuiltinBench bench(c.deviceType);
    bench.functions.useNodeAddressMap(NodeAddressMap(entries));
    const auto result = bench.call(c.name, c.args);
    EXPECT_EQ(listing(*result), c.expected(bench.builders).lines()) << c.what;
    EXPECT_EQ(bench.functions.lastNodeAddress, c.address) << c.what;
    EXPECT_EQ(bench.functions.lastNodeWordCount, c.wordCount) << c.what;
    EXPECT_EQ(bench.warnings, c.warnings) << c.what;
  }
  // A var value is refused for these three nodes, and the message repeats the path as given,
  // prefix included.
  for (const std::string path : {"x/float", "/0/x/double", "x/freq"}) {
    BuiltinBench bench(DEVICE_TYPE_TALUMBO);
    bench.functions.useNodeAddressMap(NodeAddressMap(entries));
    EXPECT_EQ(builtinError([&] {
                bench.call("setDouble", {stringArg(path), varArg(3)});
              }),
              callError("node '" + path + "' can only be written using setDouble"));
    EXPECT_EQ(bench.functions.lastNodeAddress, -1) << path;
  }
}

// The last two bench arguments are the number of devices and the index of the one being compiled.
// An index in the path selects the device that writes, while both take part in the handshake; its
// last argument is true for device 0. After a request, which uses register 1, the first two
// arguments are 3 and 2 instead of 2 and 1.
TEST(NodeWriteBuiltins, DevicesCompiledTogether) {
  const auto userRegister = [](const std::string& path) {
    return CustomFunctions::Arguments{stringArg(path), constArg(1)};
  };
  {
    // Another device writes the node; this one, the leader, only joins the handshake.
    BuiltinBench bench(DEVICE_TYPE_VOSKET, 2, 0);
    const auto result = bench.call("setInt", userRegister("/1/awgs/0/userregs/0"));
    EXPECT_EQ(listing(*result), (Expected() << bench.builders.nodeAccess(2, 1, true)).lines());
    EXPECT_EQ(bench.functions.lastNodeAddress, -1);
  }
  {
    BuiltinBench bench(DEVICE_TYPE_VOSKET, 2, 1);
    const auto result = bench.call("setInt", userRegister("/1/awgs/0/userregs/0"));
    AsmCommands& b = bench.builders;
    EXPECT_EQ(listing(*result), (request(b, 1, 1, 0x5060, {1}) << b.nodeAccess(3, 2, false)).lines());
    EXPECT_EQ(bench.functions.lastNodeAddress, 0x5060);
  }
  {
    // Without the device index every device writes.
    BuiltinBench bench(DEVICE_TYPE_VOSKET, 2, 0);
    const auto result = bench.call("setInt", userRegister("awgs/0/userregs/0"));
    AsmCommands& b = bench.builders;
    EXPECT_EQ(listing(*result), (request(b, 1, 1, 0x5060, {1}) << b.nodeAccess(3, 2, true)).lines());
  }
  {
    // Alone, with its own index, no handshake.
    BuiltinBench bench(DEVICE_TYPE_VOSKET, 1, 0);
    const auto result = bench.call("setInt", userRegister("/0/awgs/0/userregs/0"));
    EXPECT_EQ(listing(*result), request(bench.builders, 1, 1, 0x5060, {1}).lines());
  }
  {
    // An index beyond 32 bits names no device, not the one it wraps to.
    BuiltinBench bench(DEVICE_TYPE_VOSKET, 1, 0);
    // 4294967296 is 2^32, which a cut to 32 bits turns into 0, this bench's own index. A wrap
    // would therefore show up as the request of the block above instead of an empty list.
    EXPECT_TRUE(bench.call("setInt", userRegister("/4294967296/awgs/0/userregs/0"))->asmList.empty());
  }
}

// A path that stands for a function parameter is not looked up, so the unknown name raises no
// error. Nothing is emitted, not even the handshake that two devices otherwise need.
TEST(NodeWriteBuiltins, PathOfAParameter) {
  BuiltinBench bench(DEVICE_TYPE_VOSKET, 2, 0);
  const auto result = bench.call("setInt", {asParameter(stringArg("nosuch")), constArg(1)});
  EXPECT_TRUE(result->asmList.empty());
  EXPECT_TRUE(result->values.empty());
  EXPECT_EQ(bench.functions.lastNodeAddress, -1);
}

// The number between the percent signs picks the argument: '%2%, %1%' with -4 and 2.5 gives '2.5,
// -4'. Doubles are printed without trailing zeros and with six significant digits, so 3.0 reads 3
// and 1.0 / 3 reads 0.333333. The leading i or e of an entry tells info from error.
TEST(MessageBuiltins, Texts) {
  struct MessageCase {
    std::string name;
    CustomFunctions::Arguments args;
    std::string entry;
  };
  const std::vector<MessageCase> cases = {
      {"info", {stringArg("x=%1%"), constArg(3.0)}, "ix=3"},
      {"info", {stringArg("x=%1%"), constArg(0.1)}, "ix=0.1"},
      {"info", {stringArg("x=%1%"), stringArg("abc")}, "ix=abc"},
      {"info", {stringArg("%1%"), cvarArg(1.0 / 3)}, "i0.333333"},
      {"info", {stringArg("%2%, %1%"), constArg(-4), constArg(2.5)}, "i2.5, -4"},
      {"info", {stringArg("plain")}, "iplain"},
      {"error", {stringArg("bad %1%"), constArg(2)}, "ebad 2"},
  };
  for (const MessageCase& c : cases) {
    BuiltinBench bench;
    const auto result = bench.call(c.name, c.args);
    EXPECT_EQ(listing(*result), std::vector<std::string>{"message " + c.entry});
    EXPECT_EQ(result->asmList[0].line, 0);
    EXPECT_TRUE(result->values.empty());
  }
}

// The count of values has to match the placeholders in both directions. A var or a wave can't be
// formatted, and the error points at position 0, the format string, not at the value.
TEST(MessageBuiltins, Refusals) {
  const std::vector<NodeRefusalCase> cases = {
      {DEVICE_TYPE_TALUMBO,
       "info",
       {stringArg("%1% %2%"), constArg(1)},
       callError("function 'info' expected more arguments with the given string")},
      {DEVICE_TYPE_TALUMBO,
       "info",
       {stringArg("%1%"), constArg(1), constArg(2)},
       callError("function 'info' expected less arguments with the given string")},
      {DEVICE_TYPE_TALUMBO,
       "info",
       {stringArg("x=%1%"), varArg(3)},
       valueError("function 'info' can't interpret the format of the given string", 0)},
      {DEVICE_TYPE_VOSKET,
       "error",
       {stringArg("x=%1%"), waveArg("w")},
       valueError("function 'error' can't interpret the format of the given string", 0)},
      // A whole number beyond the integers the format takes.
      {DEVICE_TYPE_TALUMBO,
       "info",
       {stringArg("%1%"), constArg(1e10)},
       valueError("function 'info' can't interpret the format of the given string", 0)},
      {DEVICE_TYPE_TALUMBO, "info", {}, callError("function 'info' accepts a single argument")},
      {DEVICE_TYPE_TALUMBO,
       "error",
       {constArg(1)},
       callError("invalid argument type const in function 'error'; expects argument '1' to be string")},
  };
  for (const NodeRefusalCase& c : cases) {
    BuiltinBench bench(c.deviceType);
    EXPECT_EQ(builtinError([&] { bench.call(c.name, c.args); }), c.expected) << c.name;
  }
}
