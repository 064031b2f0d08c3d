#pragma once
// Names of the result chunks of a module: a running number and the local
// time of day, "007 14:03:27.1234". Used by the module thread alone.

#include <cstdint>
#include <string>

namespace vextro {

class ChunkNameGenerator {
public:
  /// The name of the chunk that starts at `timestamp`: the previous name when
  /// the timestamp is that of the previous new name (a fresh generator gives
  /// "" for 0), otherwise a new name whose number counts 000 to 999 and wraps.
  /// Throws std::runtime_error "could not convert calendar time to local
  /// time" when the local time cannot be determined.
  std::string generate(uint64_t timestamp);

private:
  int32_t m_count = 0;
  uint64_t m_lastTimestamp = 0;
  std::string m_name;
};

} // namespace vextro
