#pragma once
// Every numbered message of the sequencer compiler: codes 0 to 208 (112 is
// unused), texts with Boost.Format placeholders "%1%" to "%4%". Raisers name
// a message by its code and decide themselves whether it is an error or a
// warning. The table is read-only, so any thread may use it.

#include <boost/format.hpp>

#include <string>

namespace vextro {

class ErrorMessages {
public:
  ErrorMessages() = delete;

  /// The stored text, placeholders unfilled. An unknown code throws
  /// std::out_of_range "map::at".
  static const std::string& text(int code);

  /// The text with the i-th value in place of "%i%", each value written as
  /// an output stream writes it (a double as "2.5", a 16-bit number as
  /// digits). An unknown code throws std::out_of_range "map::at"; a surplus
  /// value throws boost::io::too_many_args, a missing one too_few_args.
  template <class... Values> static std::string format(int code, const Values&... values) {
    boost::format formatter(text(code));
    (formatter % ... % values);
    return formatter.str();
  }
};

} // namespace vextro
