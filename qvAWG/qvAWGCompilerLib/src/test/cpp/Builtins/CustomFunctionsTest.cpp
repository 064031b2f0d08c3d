/*
 * Checks how a built-in function call is routed by its name: to constant math, to the waveform
 * generator, or to a function that emits instructions. A bench bundles the dispatcher with its
 * generator, wavetable, builders and collected warnings, and calls on one bench share that state.
 * Where register numbers or warnings are compared, the tests therefore start from a fresh bench.
 * Failures are compared as values that hold the kind of exception, its text and, for value errors,
 * an argument position.
 */
#include "Builtins/CustomFunctions.hpp"

#include "BuiltinTestSupport.hpp"
#include "Waveform/Waveform.hpp"
#include "Waveform/WaveformGeneratorException.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vextro;
using namespace vextro::testing;

// The one query answers for instruction functions such as wait, math such as sqrt and waveforms
// such as gauss alike.
TEST(CustomFunctionsDispatch, IsFunction) {
  BuiltinBench bench;
  for (const char* name : {"waitOscPhaseOfDemod", "wait", "generate", "sqrt", "max", "gauss", "rand"}) {
    EXPECT_TRUE(bench.functions.isFunction(name)) << name;
  }
  EXPECT_FALSE(bench.functions.isFunction("nosuch"));
}

// Math on known arguments is computed during compilation: the result is a constant double with no
// register (-1) and no instructions.
TEST(CustomFunctionsDispatch, MathFoldsConstants) {
  BuiltinBench bench;
  const auto root = bench.call("sqrt", {constArg(4)});
  ASSERT_EQ(root->values.size(), 1u);
  EXPECT_EQ(root->values[0].varType, VAR_TYPE_CONST);
  EXPECT_EQ(root->values[0].valueKind, VALUE_KIND_NONE);
  EXPECT_EQ(root->values[0].value.type(), Value::TYPE_DOUBLE);
  EXPECT_EQ(root->values[0].value.toDouble(), 2.0);
  EXPECT_EQ(root->values[0].reg, -1);
  EXPECT_TRUE(root->asmList.empty());
  // A cvar argument folds just like a const one; a var, tried below, is refused.
  EXPECT_EQ(bench.call("pow", {cvarArg(2), constArg(10)})->getValue().toDouble(), 1024.0);
  EXPECT_EQ(bench.call("max", {constArg(1), constArg(7), constArg(3)})->getValue().toDouble(), 7.0);

  struct ErrorCase {
    std::string name;
    CustomFunctions::Arguments args;
    BuiltinError expected;
  };
  // The last two messages are the math compiler's own, arriving as the dispatcher's call error.
  const std::vector<ErrorCase> cases = {
      {"sqrt", {varArg(3)}, callError("function 'sqrt' expects only const arguments")},
      {"max", {constArg(1), stringArg("x")}, callError("function 'max' expects only const arguments")},
      {"pow", {constArg(2)}, callError("function 'pow' accepts exactly two arguments")},
      {"atanh", {constArg(1)}, callError("atanh: invalid argument")},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(builtinError([&] { bench.call(c.name, c.args); }), c.expected) << c.name;
  }
}

TEST(CustomFunctionsDispatch, UnknownNames) {
  BuiltinBench bench;
  // Without arguments too: the name is what is wrong, not the argument count.
  EXPECT_EQ(builtinError([&] { bench.call("nosuch", {}); }),
            valueError("calling unknown function 'nosuch'", 0));
  EXPECT_EQ(builtinError([&] { bench.call("nosuch", {constArg(1)}); }),
            valueError("calling unknown function 'nosuch'", 0));
  // A math name with a count no math function takes is no waveform function either.
  EXPECT_EQ(builtinError([&] {
              // The math lookup depends on the argument count, so sqrt with two arguments falls
              // through to the waveform functions. By contrast pow with one argument is still
              // taken as math and gets the message about two arguments.
              bench.call("sqrt", {constArg(4), constArg(5)});
            }),
            valueError("calling unknown function 'sqrt'", 0));
}

TEST(CustomFunctionsDispatch, Generate) {
  BuiltinBench bench;
  struct ErrorCase {
    std::string name;
    CustomFunctions::Arguments args;
    BuiltinError expected;
  };
  // A missing first argument and one that is not a string give the same error. Only the zeros case
  // is a value error, and its position 1 points at the offending length.
  const std::vector<ErrorCase> cases = {
      {"generate", {constArg(3)}, callError("generate(string, const...) expects a string as first argument")},
      {"generate", {}, callError("generate(string, const...) expects a string as first argument")},
      {"generate",
       {stringArg("gauss")},
       callError("called function 'gauss' without arguments; string or const arguments expected")},
      {"gauss",
       {},
       callError("called function 'gauss' without arguments; string or const arguments expected")},
      {"gauss",
       {constArg(64), varArg(2), constArg(8)},
       callError("gauss can't be called with var arguments")},
      {"zeros", {constArg(-1)}, valueError("argument 1 (length) of zeros must be positive", 1)},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(builtinError([&] { bench.call(c.name, c.args); }), c.expected) << c.name;
  }

  // Takes the expected text from the generator itself, so the check below is that the dispatcher
  // passes the message on unchanged, whatever its wording.
  std::string generatorText;
  try {
    bench.generator->evaluate("gauss", {Value("x"), Value(32.0), Value(8.0)});
  } catch (const WaveformGeneratorException& e) {
    generatorText = e.what();
  }
  // Without a message from the generator the comparison below would prove nothing.
  ASSERT_FALSE(generatorText.empty());
  EXPECT_EQ(builtinError([&] {
              bench.call("gauss", {stringArg("x"), constArg(32), constArg(8)});
            }),
            callError(generatorText));

  // A call by name and generate with the name reach the same function with
  // the same arguments, so the second reuses the first one's waveform.
  const auto byName = bench.call("gauss", {constArg(64), constArg(32), constArg(8)});
  const auto generated =
      bench.call("generate", {stringArg("gauss"), constArg(64), constArg(32), constArg(8)});
  ASSERT_TRUE(byName->waveform);
  // Compares pointers, so an equal copy of the waveform would fail.
  EXPECT_EQ(generated->waveform, byName->waveform);
  // The reuse is counted: one for the call by name and one for generate.
  EXPECT_EQ(byName->waveform->refCount, 2u);
  ASSERT_EQ(generated->values.size(), 1u);
  EXPECT_EQ(generated->values[0].varType, VAR_TYPE_WAVE);
  // The value of a wave result is the waveform's name; the samples are reached through the
  // waveform pointer.
  EXPECT_EQ(generated->values[0].value.toString(), byName->waveform->name);
  EXPECT_EQ(byName->waveform->samples.size(), 64u);
}

// When an argument is still a parameter, the call gives a wave value marked as an argument and
// creates no waveform.
TEST(CustomFunctionsDispatch, GeneratePlaceholderForParameters) {
  BuiltinBench bench;
  // Arguments after the parameter are not looked at, a var among them included.
  const auto placeholder = bench.call("gauss", {asParameter(constArg(64)), varArg(3)});
  ASSERT_EQ(placeholder->values.size(), 1u);
  EXPECT_EQ(placeholder->values[0].varType, VAR_TYPE_WAVE);
  EXPECT_EQ(placeholder->values[0].valueKind, VALUE_KIND_ARG);
  EXPECT_EQ(placeholder->values[0].value.toString(), "");
  EXPECT_FALSE(placeholder->waveform);
  // Nothing may be entered in the wavetable for a call whose arguments are not yet known.
  EXPECT_FALSE(bench.table->findGenerated("gauss", {Value(64.0)}));
}

TEST(CustomFunctionsDispatch, DeprecatedNames) {
  struct DeprecatedCase {
    std::string oldName;
    std::string newName;
    CustomFunctions::Arguments args;
    std::string warning;
  };
  const std::vector<DeprecatedCase> cases = {
      {"setUser",
       "setUserReg",
       {constArg(2), constArg(1)},
       "function 'setUser' is deprecated, please use 'setUserReg'"},
      {"getUser", "getUserReg", {constArg(3)}, "function 'getUser' is deprecated, please use 'getUserReg'"},
      {"waitOscPhaseOfDemod",
       "waitDemodOscPhase",
       {constArg(3)},
       "function 'waitOscPhaseOfDemod' is deprecated, please use 'waitDemodOscPhase'"},
  };
  // The old and new names run on separate benches, so register numbering starts equally in both
  // and the listings can be compared line by line.
  for (const DeprecatedCase& c : cases) {
    BuiltinBench oldBench;
    const auto oldCall = oldBench.call(c.oldName, c.args);
    EXPECT_EQ(oldBench.warnings, std::vector<std::string>{c.warning});
    BuiltinBench newBench;
    const auto newCall = newBench.call(c.newName, c.args);
    EXPECT_EQ(listing(*oldCall), listing(*newCall)) << c.oldName;
    // Stops the test on a size mismatch, since the first value of both results is indexed next.
    ASSERT_EQ(oldCall->values.size(), newCall->values.size()) << c.oldName;
    if (!oldCall->values.empty()) {
      EXPECT_EQ(oldCall->values[0].reg, newCall->values[0].reg) << c.oldName;
    }
  }

  // The deprecated trigger read, whose replacements differ, warns and still
  // masks the trigger word.
  BuiltinBench bench;
  AsmCommands& b = bench.builders;
  const auto trigger = bench.call("getTrigger", {constArg(5)});
  EXPECT_EQ(bench.warnings,
            std::vector<std::string>{
                "function 'getTrigger' is deprecated, please use 'getDigTrigger' or 'getAnaTrigger'"});
  // The constant 5 is loaded into register 2, the trigger word into register 1, and the and leaves
  // the result in register 1, the register checked below. A mask of 5, binary 101, keeps bits 0
  // and 2.
  EXPECT_EQ(listing(*trigger), (Expected() << b.addi(2, 0, 5) << b.ltrig(1) << b.andr(1, 2)).lines());
  ASSERT_EQ(trigger->values.size(), 1u);
  EXPECT_EQ(trigger->values[0].varType, VAR_TYPE_VAR);
  EXPECT_EQ(trigger->values[0].reg, 1);
}

// The node address and word count describe the latest call only. A double setting reports two
// words and an integer one reports one.
TEST(CustomFunctionsDispatch, NodeReportOfEachCall) {
  BuiltinBench bench(DEVICE_TYPE_VOSKET);
  bench.call("setDouble", {stringArg("oscs/0/freq"), constArg(1e6)});
  EXPECT_EQ(bench.functions.lastNodeAddress, 0x1400);
  EXPECT_EQ(bench.functions.lastNodeWordCount, 2);
  bench.call("wait", {constArg(1)});
  // wait writes no node, so the values of the preceding setDouble must have been reset to -1.
  EXPECT_EQ(bench.functions.lastNodeAddress, -1);
  EXPECT_EQ(bench.functions.lastNodeWordCount, -1);
  bench.call("setInt", {stringArg("sigouts/1/on"), constArg(1)});
  EXPECT_EQ(bench.functions.lastNodeAddress, 0x1B80);
  EXPECT_EQ(bench.functions.lastNodeWordCount, 1);
  // A call that fails reports no node either.
  EXPECT_EQ(builtinError([&] { bench.call("setInt", {stringArg("nosuch"), constArg(1)}); }).kind, "value");
  // The successful setInt before it had left 0x1B80, so -1 here shows that the reset also holds
  // for a call that throws.
  EXPECT_EQ(bench.functions.lastNodeAddress, -1);
}

// An empty message is replaced by the general text in both exception types, while the position
// given is kept.
TEST(CustomFunctionsDispatch, ExceptionTexts) {
  EXPECT_STREQ(CustomFunctionsException("").what(), "CustomFunctions Exception");
  EXPECT_STREQ(CustomFunctionsException("x").what(), "x");
  const CustomFunctionsValueException empty("", 3);
  EXPECT_STREQ(empty.what(), "CustomFunctions Exception");
  EXPECT_EQ(empty.position, 3u);
  EXPECT_EQ(empty.argumentName, "");
}
