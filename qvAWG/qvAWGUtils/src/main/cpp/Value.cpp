/*
 * Holds one compile-time value as a type tag beside a variant and converts it on request. The
 * constructors set tag and variant together, and each conversion switches on the tag to pick the
 * alternative to read, so the two must stay in step: std::get throws on a mismatch. Numeric
 * narrowing goes through Boost's checked cast, while texts go through the standard parsers.
 * Comparison checks the tags first and then reuses the conversions.
 */
#include "Value.hpp"

#include "ValueException.hpp"

#include <boost/numeric/conversion/cast.hpp>
#include <boost/throw_exception.hpp>

#include <cmath>
#include <utility>

namespace vextro {

namespace {

[[noreturn]] void throwUnknownType(const char* operation) {
  BOOST_THROW_EXCEPTION(ValueException(std::string("unknown value type detected in ") + operation));
}

// Boost's range checks let a NaN through to a conversion whose result is
// undefined; the compiler reports a failed numeric cast instead.
template <class Integer> Integer doubleToInteger(double x) {
  if (std::isnan(x)) {
    throw boost::numeric::bad_numeric_cast();
  }
  // The cast truncates before it judges the range: for uint32_t, -0.5 gives 0 while -1.0 throws
  // negative_overflow.
  return boost::numeric_cast<Integer>(x);
}

} // namespace

// The zero only fills the variant; the tag keeps it from being read as an integer.
Value::Value() : m_type(TYPE_NONE), m_datum(int32_t(0)) {}
Value::Value(int32_t value) : m_type(TYPE_INT), m_datum(value) {}
Value::Value(uint32_t value) : m_type(TYPE_UINT), m_datum(value) {}
Value::Value(bool value) : m_type(TYPE_BOOL), m_datum(value) {}
Value::Value(double value) : m_type(TYPE_DOUBLE), m_datum(value) {}
Value::Value(std::string value) : m_type(TYPE_STRING), m_datum(std::move(value)) {}
Value::Value(const char* value) : Value(std::string(value)) {}

std::string Value::toString() const {
  switch (m_type) {
  case TYPE_INT:
    return std::to_string(std::get<int32_t>(m_datum));
  case TYPE_UINT:
    return std::to_string(std::get<uint32_t>(m_datum));
  case TYPE_BOOL:
    return std::to_string(int(std::get<bool>(m_datum)));
  case TYPE_DOUBLE:
    return std::to_string(std::get<double>(m_datum));
  case TYPE_STRING:
    return std::get<std::string>(m_datum);
  default:
    throwUnknownType("toString conversion");
  }
}

uint32_t Value::toUint() const {
  switch (m_type) {
  case TYPE_INT:
    // A negative integer throws negative_overflow here instead of wrapping.
    return boost::numeric_cast<uint32_t>(std::get<int32_t>(m_datum));
  case TYPE_UINT:
    return std::get<uint32_t>(m_datum);
  case TYPE_BOOL:
    return std::get<bool>(m_datum) ? 1 : 0;
  case TYPE_DOUBLE:
    return doubleToInteger<uint32_t>(std::get<double>(m_datum));
  case TYPE_STRING:
    // The parser stops at the first character that is no digit, so "12abc" gives 12; a text
    // without a leading number throws std::invalid_argument.
    return static_cast<uint32_t>(std::stoul(std::get<std::string>(m_datum)));
  default:
    throwUnknownType("toUint conversion");
  }
}

int32_t Value::toInt() const {
  switch (m_type) {
  case TYPE_INT:
    return std::get<int32_t>(m_datum);
  case TYPE_UINT:
    // From 2^31 up this throws positive_overflow; the wraparound below is for doubles only.
    return boost::numeric_cast<int32_t>(std::get<uint32_t>(m_datum));
  case TYPE_BOOL:
    return std::get<bool>(m_datum) ? 1 : 0;
  case TYPE_DOUBLE: {
    const double x = std::get<double>(m_datum);
    try {
      return doubleToInteger<int32_t>(x);
    } catch (const boost::numeric::positive_overflow&) {
      // For 3e9 the signed cast overflows and the unsigned one gives 3000000000, read back as
      // -1294967296. From 2^32 up this second cast throws positive_overflow itself, and that one
      // leaves the method.
      return static_cast<int32_t>(doubleToInteger<uint32_t>(x));
    }
  }
  case TYPE_STRING:
    // Cutting to 32 unsigned bits first makes "4294967295" come out as -1.
    return static_cast<int32_t>(static_cast<uint32_t>(std::stol(std::get<std::string>(m_datum))));
  default:
    throwUnknownType("toInt conversion");
  }
}

double Value::toDouble() const {
  switch (m_type) {
  case TYPE_INT:
    return std::get<int32_t>(m_datum);
  case TYPE_UINT:
    return std::get<uint32_t>(m_datum);
  case TYPE_BOOL:
    return std::get<bool>(m_datum) ? 1.0 : 0.0;
  case TYPE_DOUBLE:
    return std::get<double>(m_datum);
  case TYPE_STRING:
    return std::stod(std::get<std::string>(m_datum));
  default:
    throwUnknownType("toDouble conversion");
  }
}

bool Value::toBool() const {
  switch (m_type) {
  case TYPE_INT:
    return std::get<int32_t>(m_datum) != 0;
  case TYPE_UINT:
    return std::get<uint32_t>(m_datum) != 0;
  case TYPE_BOOL:
    return std::get<bool>(m_datum);
  case TYPE_DOUBLE:
    return std::get<double>(m_datum) != 0.0;
  case TYPE_STRING:
    return std::get<std::string>(m_datum) == "true";
  default:
    throwUnknownType("toBool conversion");
  }
}

bool Value::operator==(const Value& other) const {
  // An int 1 and an unsigned 1 are therefore unequal. Past this check the other value's conversion
  // returns its datum unchanged, so no range error can arise below.
  if (m_type != other.m_type) {
    return false;
  }
  switch (m_type) {
  case TYPE_INT:
    return std::get<int32_t>(m_datum) == other.toInt();
  case TYPE_UINT:
    return std::get<uint32_t>(m_datum) == other.toUint();
  case TYPE_BOOL:
    return std::get<bool>(m_datum) == other.toBool();
  case TYPE_DOUBLE:
    // Exact comparison without tolerance; a NaN is unequal even to itself.
    return std::get<double>(m_datum) == other.toDouble();
  case TYPE_STRING:
    return std::get<std::string>(m_datum) == other.toString();
  default:
    throwUnknownType("comparison");
  }
}

} // namespace vextro
