#pragma once
// Unpacking of a frame's packed scope samples into sample words: 12-bit and
// 16-bit samples become signed 16-bit words (12-bit ones shifted left by 4),
// 24-bit samples signed 32-bit words shifted left by 8. With two channels
// the samples alternate, channel 1 first; unpacking keeps that order.

#include "ScopeFrameHeader.hpp"

#include <cstddef>
#include <cstdint>

namespace vextro {

/// Samples that `byteCount` packed bytes hold: 2 per 3 bytes for 12-bit
/// data (plus one when 2 bytes are left over), 1 per 2 bytes for 16-bit
/// data, 1 per 3 bytes for 24-bit data; 0 for no encoding.
uint64_t scopeSamplesInBytes(ScopeSampleEncoding encoding, size_t byteCount);

/// Decodes at most `maxSamples` samples (and never more than the bytes
/// hold) from `bytes`. While `skip` is above 0 each decoded sample is
/// dropped and `skip` goes down by 1; the others are written as sample
/// words from `out` on, at most `outCapacity` of them (the rest is lost).
/// Returns the number of sample words written.
size_t unpackScopeSamples(ScopeSampleEncoding encoding, const uint8_t* bytes, size_t byteCount,
                          uint64_t maxSamples, uint8_t* out, size_t outCapacity, uint64_t& skip);

} // namespace vextro
