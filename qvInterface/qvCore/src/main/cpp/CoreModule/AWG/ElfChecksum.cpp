#include "CoreModule/AWG/ElfChecksum.hpp"

#include <boost/crc.hpp>

namespace vextro {
namespace awg {

uint16_t elfChecksum(const void* data, size_t size) {
  boost::crc_optimal<16, 0x1021, 0xFFFF, 0, false, false> crc;
  crc.process_bytes(data, size);
  return crc.checksum();
}

} // namespace awg
} // namespace vextro
