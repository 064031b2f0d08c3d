#pragma once
// The trigger a module makes for its trigger node, chosen by the trigger
// type and the value type of the node's first event.

#include "CoreTrigger/qvTrigger.hpp"

#include <cstdint>
#include <memory>

namespace vextro {

/// A new trigger of the kind `type` asks for, made for events of
/// `valueType` (QVValueType_enum), with the node's time base in seconds per
/// tick and the module's settings. A plain qvTrigger (never fires) where the
/// type has no kind for the value type, and for type 0. Throws QVException
/// "Unknown event type." for value types a node does not stream.
std::unique_ptr<qvTrigger> createTrigger(int64_t type, uint32_t valueType, double timeBase,
                                         TriggerSettings& settings);

} // namespace vextro
