#pragma once
// Fixed addresses of the sequencer's user register space that the
// instruction builders read with "ld" and write with "st".

#include <cstdint>

namespace vextro::userAddress {

constexpr int32_t digitalIo = 32;
constexpr int32_t sequenceIndex = 33;
constexpr int32_t trigger = 34;
/// stZero(n) clears clearBase + n.
constexpr int32_t clearBase = 64;
/// Handshake of the AWG with index 0 of a channel group, and of the others.
constexpr int32_t handshakeLeader = 68;
constexpr int32_t handshakeFollower = 69;
constexpr int32_t dioTriggerTalumbo = 96;
constexpr int32_t smapFirst = 98;
constexpr int32_t smapSecond = 99;
/// lcnt(n) reads counterBase + n.
constexpr int32_t counterBase = 100;
constexpr int32_t dioTriggerVosket = 104;

} // namespace vextro::userAddress
