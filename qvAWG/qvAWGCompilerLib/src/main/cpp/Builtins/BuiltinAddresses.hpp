#pragma once
// The user addresses the built-ins load and store beyond those of the
// instruction builders.

#include <cstdint>

namespace vextro::userAddress {

/// A request to the host, handed over by "trap": its code, then its words.
constexpr int32_t requestCode = 16;
constexpr int32_t requestAddress = 17;
constexpr int32_t requestLow = 18;
constexpr int32_t requestHigh = 19;
/// The third argument of setDouble.
constexpr int32_t requestThird = 20;
/// A node value written straight to a device register: the register of a
/// one-word value, the value's low word, the register of a two-word value,
/// its high word.
constexpr int32_t directAddress32 = 22;
constexpr int32_t directLow = 23;
constexpr int32_t directAddress64 = 24;
constexpr int32_t directHigh = 25;
/// Cycles of a wait on Talumbo.
constexpr int32_t waitCyclesTalumbo = 26;
constexpr int32_t timeReset = 28;
constexpr int32_t timeTrigger = 29;
/// Cycles a play lasts that the compiled core has no waveform for.
constexpr int32_t playWait = 30;
constexpr int32_t qaResult = 97;
/// Cycles of a wait on Vosket.
constexpr int32_t waitCyclesVosket = 105;

} // namespace vextro::userAddress
