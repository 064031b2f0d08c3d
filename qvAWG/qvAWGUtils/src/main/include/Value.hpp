#pragma once
// A number, truth value or text known while a sequencer program compiles:
// constants, const and cvar variables, arguments of built-in and waveform
// functions, immediate operands.

#include <cstdint>
#include <string>
#include <variant>

namespace vextro {

class Value {
public:
  enum Type_enum : int32_t {
    TYPE_NONE = 0,
    TYPE_INT = 1,
    TYPE_UINT = 2,
    TYPE_BOOL = 3,
    TYPE_DOUBLE = 4,
    TYPE_STRING = 5,
  };

  /// TYPE_NONE: every conversion and the comparison of it throw ValueException.
  Value();
  Value(int32_t value);
  Value(uint32_t value);
  Value(bool value);
  Value(double value);
  Value(std::string value);
  /// A text, not the truth value a pointer would otherwise convert to.
  Value(const char* value);

  Type_enum type() const { return m_type; }

  // Each conversion throws ValueException "unknown value type detected in
  // <name> conversion" for TYPE_NONE. Numeric range errors are Boost's
  // negative_overflow and positive_overflow, text errors those of std::stoul,
  // std::stol and std::stod; none of them is wrapped.

  /// "%d", "%u", "%d" (1 or 0), "%f" or the text itself.
  std::string toString() const;
  /// Doubles truncate toward zero within [0, 2^32), a NaN is a
  /// bad_numeric_cast; a text is read as a 64-bit number and cut to 32 bits.
  uint32_t toUint() const;
  /// Doubles truncate toward zero; those from 2^31 below 2^32 come back as
  /// the signed reading of their unsigned 32 bits (3e9 gives 3e9 - 2^32), a
  /// NaN is a bad_numeric_cast; a text is read as a 64-bit number and cut to
  /// 32 bits.
  int32_t toInt() const;
  double toDouble() const;
  /// Numbers are true when not 0 (a NaN is true); a text only when it is
  /// exactly "true".
  bool toBool() const;

  /// False for different types, without conversion; otherwise compares the
  /// other value converted to this one's type. Two TYPE_NONE values throw
  /// ValueException "unknown value type detected in comparison".
  bool operator==(const Value& other) const;

private:
  Type_enum m_type;
  std::variant<int32_t, uint32_t, bool, double, std::string> m_datum;
};

} // namespace vextro
