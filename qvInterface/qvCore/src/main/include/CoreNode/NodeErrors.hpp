#pragma once
// Shared error helpers of the node containers.

#include "CoreNode/CoreNodeTypes.hpp"

#include <cstddef>

namespace vextro {

/// Throws QVAPIException "Accessing last data chunk on empty data.".
[[noreturn]] void throwLastDataChunkNotFound();

/// Throws QVAPIException "Illegal signal index <index>.".
[[noreturn]] void throwExceptionIllegalIndex(size_t index);

/// Logs the warning for a timestamp that runs backwards; never throws.
void reportIllegalTimestamp(tickType timestamp, tickType lastTimestamp);

} // namespace vextro
