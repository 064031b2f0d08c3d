#pragma once
// The checksum the AWG module reports for an uploaded image:
// CRC-16/CCITT-FALSE (polynomial 0x1021, initial value 0xFFFF, no
// reflection, no final XOR) over every byte of the file.

#include <cstddef>
#include <cstdint>

namespace vextro {
namespace awg {

uint16_t elfChecksum(const void* data, size_t size);

} // namespace awg
} // namespace vextro
