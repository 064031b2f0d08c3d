#pragma once
// Usage events: short JSON texts that tell the data server which features a
// client uses ("/QV/RAW/SYSTEM/USAGEEVENT").

#include <cstdint>
#include <string>

namespace vextro {

/// The event text for feature `usageId` in state `valueId` (0: "open").
/// An unknown usage id is logged at error level and named "unknown"; an
/// unknown value id is named "unknown" as well.
std::string usageCountName(const std::string& device, const std::string& client, int32_t usageId,
                           int32_t valueId);

/// Pretty-printed JSON nesting device, client and feature (split further at
/// any "." they contain), the innermost member holding `value`.
std::string usageEventJson(const std::string& device, const std::string& client, const std::string& feature,
                           const std::string& value);

} // namespace vextro
