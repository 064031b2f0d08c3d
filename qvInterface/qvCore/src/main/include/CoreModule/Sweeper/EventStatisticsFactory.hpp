#pragma once

#include "CoreModule/Sweeper/EventStatistics.hpp"
#include "QVValueType.hpp"

#include <cstdint>
#include <memory>

namespace vextro {

/// The statistics object for a signal whose events have `valueType`: the
/// sample type, whether samples carry timestamps and the accumulator count
/// follow the value type; byte arrays (38) are std::string objects up to
/// API level 5 and CoreString objects above. `deviceIndex`, `channelIndex`
/// and `phaseUnwrap` reach demodulator (3) and impedance (68) objects only.
/// Value types without a statistics object throw QVException
/// "Unknown event type.".
std::shared_ptr<EventStatisticsBase> makeEventStatistics(uint32_t valueType, QVAPIVersion_enum apiLevel,
                                                         uint64_t deviceIndex, uint64_t channelIndex,
                                                         bool phaseUnwrap);

} // namespace vextro
