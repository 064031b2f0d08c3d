#pragma once
// The source of instruction-entry ids. Each compilation restarts it at 0;
// it is kept per thread, so compilations on different module threads draw
// their ids independently.

#include <cstdint>

namespace vextro {

class AsmIdCounter {
public:
  AsmIdCounter() = delete;

  /// The calling thread's next id is 0; the compiler calls this when it starts.
  static void reset();
  /// The calling thread's current value, which is then incremented.
  static int32_t next();
};

} // namespace vextro
