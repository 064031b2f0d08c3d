/*
 * Checks how Value picks its type, converts, reports failure and compares. Most tests loop over a
 * table of labelled rows, so a new case is one more row and a failing one is named by its label.
 * Successful conversions compare results directly. Failing ones go through outcome, which turns
 * the exception into text, so class and message are checked together.
 */
#include "Value.hpp"
#include "ValueException.hpp"

#include <boost/numeric/conversion/converter_policies.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using vextro::Value;

namespace value_test {

// NaN is unequal to everything, itself included, so the tests look at the truth value, the
// exceptions or the equality result it leads to and never compare against it.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// The class and what() of what a call throws, "returns" when it does not.
std::string outcome(const std::function<void()>& call) {
  // The two overflow classes derive from bad_numeric_cast, so they must be caught before it;
  // otherwise both overflow directions would be reported under the base class name. An exception
  // of a class not listed here leaves the function and fails the test.
  try {
    call();
  } catch (const vextro::ValueException& e) {
    return std::string("ValueException: ") + e.what();
  } catch (const boost::numeric::negative_overflow& e) {
    return std::string("negative_overflow: ") + e.what();
  } catch (const boost::numeric::positive_overflow& e) {
    return std::string("positive_overflow: ") + e.what();
  } catch (const boost::numeric::bad_numeric_cast& e) {
    return std::string("bad_numeric_cast: ") + e.what();
  } catch (const std::invalid_argument& e) {
    return std::string("invalid_argument: ") + e.what();
  } catch (const std::out_of_range& e) {
    return std::string("out_of_range: ") + e.what();
  }
  // No expected text in ConversionErrors equals this word, so a call that unexpectedly succeeds
  // fails its row.
  return "returns";
}

// The part before the first colon is added by outcome, the rest is Boost's own what() text.
const std::string negativeOverflow = "negative_overflow: bad numeric conversion: negative overflow";
const std::string positiveOverflow = "positive_overflow: bad numeric conversion: positive overflow";

// One row of a conversion table. The value member is built implicitly from the row's second entry,
// so the C++ type of that literal decides the stored type: 3u gives an unsigned value, int32_t(3)
// a signed one.
template <class T> struct ConversionCase {
  const char* label;
  Value value;
  T expected;
};

TEST(Value, ConstructorsSetTheTypeOfTheirArgument) {
  EXPECT_EQ(Value().type(), Value::TYPE_NONE);
  EXPECT_EQ(Value(int32_t(-3)).type(), Value::TYPE_INT);
  EXPECT_EQ(Value(3u).type(), Value::TYPE_UINT);
  EXPECT_EQ(Value(false).type(), Value::TYPE_BOOL);
  EXPECT_EQ(Value(0.5).type(), Value::TYPE_DOUBLE);
  EXPECT_EQ(Value(std::string("w")).type(), Value::TYPE_STRING);
  // A literal text must not turn into the truth value of its pointer.
  EXPECT_EQ(Value("w").type(), Value::TYPE_STRING);
  EXPECT_EQ(Value("w").toString(), "w");
}

// Doubles are truncated toward zero, so -2147483648.5 still fits. Those from 2^31 up to 2^32 - 1
// are accepted and wrap: 3e9 - 4294967296 = -1294967296. Text is parsed as a wider integer and
// then cut to 32 bits: 9999999999 - 2 * 4294967296 = 1410065407.
TEST(Value, ToInt) {
  const std::vector<ConversionCase<int32_t>> cases = {
      {"int", int32_t(-7), -7},
      {"bool", true, 1},
      {"uint at the signed limit", 2147483647u, 2147483647},
      {"double 2.9", 2.9, 2},
      {"double -2.9", -2.9, -2},
      {"double just above the negative limit", -2147483648.5, -2147483648},
      {"double 3e9 reads its unsigned bits", 3e9, -1294967296},
      {"double just below 2^32", 4294967295.0, -1},
      {"text with trailing letters", "12abc", 12},
      {"text beyond 32 bits keeps the low ones", "9999999999", 1410065407},
      {"text with blanks and sign", "  -42", -42},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.toInt(), c.expected) << c.label;
  }
}

// Truncation comes before the range check, which is why -0.99 gives 0 while -1.0 throws in
// ConversionErrors. The text -1 wraps to 2^32 - 1, although the integer -1 is refused.
TEST(Value, ToUint) {
  const std::vector<ConversionCase<uint32_t>> cases = {
      {"int 0", int32_t(0), 0u},
      {"bool", true, 1u},
      {"double -0.99 truncates to 0", -0.99, 0u},
      {"double 4294967295.9", 4294967295.9, 4294967295u},
      {"text with blanks", "  42", 42u},
      {"text -1 wraps", "-1", 4294967295u},
      {"text 2^32 keeps the low bits", "4294967296", 0u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.toUint(), c.expected) << c.label;
  }
}

// Number text is read up to the first character that does not fit, so 2.5e3x gives 2500.
TEST(Value, ToDoubleToStringToBool) {
  const std::vector<ConversionCase<double>> doubles = {
      {"int", int32_t(-3), -3.0},
      {"uint", 4294967295u, 4294967295.0},
      {"bool", true, 1.0},
      {"text with exponent", "2.5e3x", 2500.0},
      {"hexadecimal text", "0x10", 16.0},
  };
  for (const auto& c : doubles) {
    EXPECT_EQ(c.value.toDouble(), c.expected) << c.label;
  }
  // Infinity spelled out is a valid number, unlike 1e999, which is out of range in
  // ConversionErrors.
  EXPECT_TRUE(std::isinf(Value("inf").toDouble()));

  const std::vector<ConversionCase<std::string>> texts = {
      {"int", int32_t(-12), "-12"},
      {"uint", 4294967295u, "4294967295"},
      {"bool", true, "1"},
      {"double in %f", 1.5, "1.500000"},
      {"large double without exponent", 1e20, "100000000000000000000.000000"},
      {"text", "a b", "a b"},
  };
  for (const auto& c : texts) {
    EXPECT_EQ(c.value.toString(), c.expected) << c.label;
  }

  // A number is true when it differs from zero: NaN does, -0.0 does not. For text, the one
  // spelling accepted here is the exact lower-case word, so even 1 is false.
  const std::vector<ConversionCase<bool>> truths = {
      {"int", int32_t(-1), true},       {"uint 0", 0u, false},
      {"double NaN", notANumber, true}, {"double -0.0", -0.0, false},
      {"text true", "true", true},      {"text TRUE", "TRUE", false},
      {"text 1", "1", false},           {"text with blank", "true ", false},
  };
  for (const auto& c : truths) {
    EXPECT_EQ(c.value.toBool(), c.expected) << c.label;
  }
}

TEST(Value, ConversionErrors) {
  // The call is stored as a function, so that its exception arises inside outcome and not while
  // the table is being built.
  struct ErrorCase {
    const char* label;
    std::function<void()> call;
    std::string expected;
  };
  // The limits depend on the source type: toInt accepts the double 3e9 but refuses the unsigned
  // 2^31, and doubles fail from 2^32 on. NaN has no direction, so it gives the base class with a
  // plain overflow text. Text fails inside the standard parser, whose function name is the whole
  // message.
  const std::vector<ErrorCase> cases = {
      {"toInt of 5e9", [] { Value(5e9).toInt(); }, positiveOverflow},
      {"toInt of 2^32", [] { Value(4294967296.0).toInt(); }, positiveOverflow},
      {"toInt of -2147483649", [] { Value(-2147483649.0).toInt(); }, negativeOverflow},
      {"toInt of uint 2^31", [] { Value(2147483648u).toInt(); }, positiveOverflow},
      {"toInt of NaN", [] { Value(notANumber).toInt(); },
       "bad_numeric_cast: bad numeric conversion: overflow"},
      {"toUint of int -1", [] { Value(int32_t(-1)).toUint(); }, negativeOverflow},
      {"toUint of -1.0", [] { Value(-1.0).toUint(); }, negativeOverflow},
      {"toUint of 2^32", [] { Value(4294967296.0).toUint(); }, positiveOverflow},
      {"toUint of NaN", [] { Value(notANumber).toUint(); },
       "bad_numeric_cast: bad numeric conversion: overflow"},
      {"toInt of text abc", [] { Value("abc").toInt(); }, "invalid_argument: stol"},
      {"toInt of text beyond 64 bits", [] { Value("99999999999999999999").toInt(); }, "out_of_range: stol"},
      {"toUint of empty text", [] { Value("").toUint(); }, "invalid_argument: stoul"},
      {"toDouble of text 1e999", [] { Value("1e999").toDouble(); }, "out_of_range: stod"},
      {"toDouble of text x", [] { Value("x").toDouble(); }, "invalid_argument: stod"},
      {"toString of none", [] { Value().toString(); },
       "ValueException: unknown value type detected in toString conversion"},
      {"toUint of none", [] { Value().toUint(); },
       "ValueException: unknown value type detected in toUint conversion"},
      {"toInt of none", [] { Value().toInt(); },
       "ValueException: unknown value type detected in toInt conversion"},
      {"toDouble of none", [] { Value().toDouble(); },
       "ValueException: unknown value type detected in toDouble conversion"},
      {"toBool of none", [] { Value().toBool(); },
       "ValueException: unknown value type detected in toBool conversion"},
      {"comparing none", [] { (void)(Value() == Value()); },
       "ValueException: unknown value type detected in comparison"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.call), c.expected) << c.label;
  }
}

// Values of different types are unequal even when their numbers agree, and no conversion is tried.
// A none value compared with an int is therefore just unequal, whereas two none values have the
// same type and throw, as ConversionErrors checks.
TEST(Value, ComparisonNeedsEqualTypes) {
  struct EqualityCase {
    const char* label;
    Value a;
    Value b;
    bool equal;
  };
  const std::vector<EqualityCase> cases = {
      {"int 1 and double 1.0", int32_t(1), 1.0, false}, {"int 1 and uint 1", int32_t(1), 1u, false},
      {"int 1 and bool true", int32_t(1), true, false}, {"none and int 0", Value(), int32_t(0), false},
      {"equal ints", int32_t(-5), int32_t(-5), true},   {"equal uints", 7u, 7u, true},
      {"different bools", true, false, false},          {"equal doubles", 0.25, 0.25, true},
      {"NaN and NaN", notANumber, notANumber, false},   {"equal texts", "abc", "abc", true},
      {"texts differing in case", "abc", "ABC", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.label;
  }
}

} // namespace value_test
