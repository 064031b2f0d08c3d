/*
 * Builds the table that gives each Vosket node path its address and value type. fillVosket starts
 * from an empty map, runs nested loops over the channel indices, joins each path from its prefix
 * and index, and returns the filled map by value. An address is a block base plus a fixed step per
 * index, so loop bounds and steps have to agree for the blocks not to overlap.
 */
#include "CodeGen/NodeAddressMap.hpp"

namespace vextro {

NodeAddressMap NodeAddressMap::fillVosket() {
  NodeAddressMap map;
  for (uint32_t n = 0; n < 16; ++n) {
    map.set("oscs/" + std::to_string(n) + "/freq", 0x1400 + 8 * n, eDOUBLE);
  }
  for (uint32_t n = 0; n < 8; ++n) {
    const std::string sine = "sines/" + std::to_string(n) + "/";
    const uint32_t sineBase = 0x1500 + 0x40 * n;
    for (uint32_t m = 0; m < 2; ++m) {
      map.set(sine + "enables/" + std::to_string(m), sineBase + 4 * m, eINT32);
      map.set(sine + "amplitudes/" + std::to_string(m), sineBase + 0x08 + 4 * m, eFLOAT);
    }
    map.set(sine + "oscselect", sineBase + 0x10, eINT32);
    map.set(sine + "phaseshift", sineBase + 0x14, eINT32);
    map.set(sine + "harmonic", sineBase + 0x18, eINT32);

    const std::string output = "sigouts/" + std::to_string(n) + "/";
    const uint32_t outputBase = 0x1B00 + 0x80 * n;
    map.set(output + "on", outputBase, eINT32);
    map.set(output + "range", outputBase + 0x04, eFLOAT);
    map.set(output + "direct", outputBase + 0x1C, eINT32);
    map.set(output + "offset", outputBase + 0x30, eFLOAT);
    map.set(output + "filter", outputBase + 0x38, eINT32);
    map.set(output + "delay", outputBase + 0x4C, eFLOAT);
  }
  for (uint32_t n = 0; n < 4; ++n) {
    const std::string awg = "awgs/" + std::to_string(n) + "/";
    const uint32_t awgBase = 0x5000 + 0x200 * n;
    map.set(awg + "enable", awgBase, eINT32);
    map.set(awg + "single", awgBase + 0x04, eINT32);
    map.set(awg + "time", awgBase + 0x08, eINT32);
    for (uint32_t m = 0; m < 16; ++m) {
      map.set(awg + "userregs/" + std::to_string(m), awgBase + 0x60 + 4 * m, eINT32);
    }
    for (uint32_t m = 0; m < 2; ++m) {
      // The mode lies outside the 0x200 block of its AWG, so awgBase is not used: n = 3, m = 1
      // gives 0x9008 + 0x180 + 0x40 = 0x91C8.
      map.set(awg + "modulation/" + std::to_string(m) + "/mode", 0x9008 + 0x80 * n + 0x40 * m, eINT32);
    }
    for (uint32_t o = 0; o < 2; ++o) {
      for (uint32_t k = 0; k < 4; ++k) {
        const std::string modulation =
            awg + "outputs/" + std::to_string(o) + "/modulation/" + std::to_string(k) + "/";
        // The steps nest without gaps: four k of 0x20 fill one o of 0x80, and two of those fill
        // one n of 0x100. For n = 1, o = 1, k = 2 the base is 0x431C0.
        const uint32_t modulationBase = 0x43000 + 0x100 * n + 0x80 * o + 0x20 * k;
        map.set(modulation + "oscselect", modulationBase, eINT32);
        map.set(modulation + "phaseshift", modulationBase + 0x04, eFLOAT);
        map.set(modulation + "harmonic", modulationBase + 0x08, eINT32);
      }
    }
  }
  return map;
}

} // namespace vextro
