/*
 * Checks the evaluator of math functions on doubles, which picks a function by name and takes its
 * arguments as a vector. Results are compared exactly, without tolerance, and errors by their full
 * text. The last test covers the separate query whether a name exists for a given argument count,
 * which is looser than what a call accepts.
 */
#include "Builtins/MathCompiler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace vextro;

namespace {

// Returns a fixed text when the call succeeds, so a case that should have failed shows up as a
// readable mismatch.
std::string mathError(const MathCompiler& math, const std::string& name, const std::vector<double>& args) {
  try {
    math.call(name, args);
  } catch (const MathCompilerException& e) {
    return e.what();
  }
  return "no error";
}

} // namespace

TEST(MathCompiler, Values) {
  const MathCompiler math;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct ValueCase {
    std::string name;
    std::vector<double> args;
    double expected;
  };
  // log is the base 10 logarithm and ln the natural one. The log2 case repeats the division by the
  // natural logarithm of 2, because an exact comparison could fail on the last bit of another
  // formula. Halves round away from zero, and sign never gives 0: it follows the sign bit, so -0.0
  // yields -1.
  const std::vector<ValueCase> cases = {
      {"log", {100}, 2.0},
      {"log10", {1000}, 3.0},
      {"ln", {0}, -HUGE_VAL},
      {"log", {0}, -HUGE_VAL},
      {"log2", {8}, std::log(8.0) / 0.6931471805599453},
      {"sign", {0.0}, 1.0},
      {"sign", {-0.0}, -1.0},
      {"sign", {-3.5}, -1.0},
      {"round", {2.5}, 3.0},
      {"round", {-2.5}, -3.0},
      {"acosh", {1}, 0.0},
      {"acos", {1}, 0.0},
      {"asin", {-1}, -M_PI / 2},
      {"sqrt", {4}, 2.0},
      {"ceil", {-1.5}, -1.0},
      {"floor", {-1.5}, -2.0},
      {"exp", {0}, 1.0},
      {"pow", {2, 0.5}, std::sqrt(2.0)},
      {"avg", {1, 2}, 1.5},
      {"sum", {1, 2, 3.5}, 6.5},
      {"max", {7}, 7.0},
      {"max", {1, 5, 3}, 5.0},
      {"min", {4, -2, 3}, -2.0},
      // Later values replace the running one only when they compare so.
      {"max", {1, nan, 3}, 3.0},
      {"min", {4, nan}, 4.0},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(math.call(c.name, c.args), c.expected) << c.name;
  }
  // The sign bit is asked for directly, since 0.0 and -0.0 compare equal.
  EXPECT_TRUE(std::signbit(math.call("sign", {-0.0})));
  EXPECT_FALSE(std::signbit(math.call("abs", {-0.0})));
  // A leading NaN stays, as 3 > NaN is false; in {1, nan, 3} above the NaN is skipped for the same
  // reason.
  EXPECT_TRUE(std::isnan(math.call("max", {nan, 3})));
  // A NaN passes the domain tests; a negative root is NaN without error.
  EXPECT_TRUE(std::isnan(math.call("acos", {nan})));
  EXPECT_TRUE(std::isnan(math.call("sqrt", {-1})));
}

TEST(MathCompiler, Errors) {
  const MathCompiler math;
  struct ErrorCase {
    std::string name;
    std::vector<double> args;
    std::string message;
  };
  // The limits differ by function: atanh refuses 1 and -1 themselves, while acos and acosh accept
  // 1, and ln accepts 0 with an infinite result.
  const std::vector<ErrorCase> cases = {
      {"atanh", {1}, "atanh: invalid argument"},
      {"atanh", {-1}, "atanh: invalid argument"},
      {"acos", {1.5}, "acos: invalid argument"},
      {"asin", {-1.5}, "asin: invalid argument"},
      {"acosh", {0.5}, "acosh: invalid argument"},
      {"ln", {-1}, "ln: invalid argument"},
      {"log2", {-0.5}, "log2: invalid argument"},
      {"pow", {2}, "function 'pow' accepts exactly two arguments"},
      {"pow", {2, 3, 4}, "function 'pow' accepts exactly two arguments"},
      {"sin", {}, "function 'sin' accepts a single argument"},
      {"sin", {1, 2}, "function 'sin' accepts a single argument"},
      {"nosuch", {1}, "calling unknown function 'nosuch'"},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(mathError(math, c.name, c.args), c.message) << c.name;
  }
  EXPECT_STREQ(MathCompilerException("").what(), "MathCompiler Exception");
}

TEST(MathCompiler, HasFunction) {
  const MathCompiler math;
  struct QueryCase {
    std::string name;
    size_t count;
    bool anyCount;
    bool expected;
  };
  // With anyCount set, the count is ignored and the name alone decides. pow is found with one
  // argument although calling it so throws, which lets the caller see the specific message about
  // two arguments instead of an unknown name.
  const std::vector<QueryCase> cases = {
      {"sin", 1, false, true}, {"sin", 2, false, false},    {"sin", 0, true, true},
      {"max", 5, false, true}, {"max", 0, false, false},    {"max", 0, true, true},
      {"pow", 1, false, true}, {"nosuch", 1, false, false}, {"nosuch", 0, true, false},
  };
  for (const QueryCase& c : cases) {
    EXPECT_EQ(math.hasFunction(c.name, c.count, c.anyCount), c.expected) << c.name << " " << c.count;
  }
}
