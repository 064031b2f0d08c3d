#pragma once
// The message of the library exception a call throws, for tests that
// compare error texts in tables.

#include "QVException.hpp"

#include <functional>
#include <string>

namespace vextro {
namespace testing {

/// what() of the QVException that `call` throws; "no exception" when it
/// returns normally.
inline std::string thrownMessage(const std::function<void()>& call) {
  try {
    call();
  } catch (const QVException& e) {
    return e.what();
  }
  return "no exception";
}

} // namespace testing
} // namespace vextro
