#pragma once
// The bits of a poll's flags: how the nodes a poll creates treat sample
// loss.

#include <cstdint>

namespace vextro {

enum PollFlag : uint32_t {
  POLL_DEFAULT = 0x0,
  /// Fill sample-loss holes with filler samples.
  POLL_FILL = 0x1,
  /// Trim the demodulator data of all polled nodes to a common start.
  POLL_ALIGN = 0x2,
  /// Raise once sample loss was found; acts only with DETECT or FILL.
  POLL_THROW = 0x4,
  /// Detect sample loss.
  POLL_DETECT = 0x8,
};

} // namespace vextro
