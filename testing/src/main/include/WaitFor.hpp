#pragma once
// Polling for what another thread brings about, in tests.

#include <chrono>
#include <functional>
#include <thread>

namespace vextro {
namespace testing {

/// Polls `condition` every millisecond; false when it is still false after
/// `limit` (a generous bound that only a broken build reaches). What the
/// condition throws passes through.
inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

} // namespace testing
} // namespace vextro
