// Assembler text as a user could write it, through the scanner, the
// one-line grammar and the encoder. Besides running clean, an assembly
// either gives words and no error, or throws after recording at least one
// error and leaves no words.

#include "Assembler/AWGAssembler.hpp"
#include "DeviceConstants.hpp"
#include "FuzzTarget.hpp"
#include "QVException.hpp"

#include <cstdlib>
#include <iostream>
#include <string>

using namespace vextro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const DeviceConstants constants = getDeviceConstants(DEVICE_TYPE_VOSKET);
  // Every failing assembly prints its report; the run needs none of them.
  static const bool quiet = (std::cout.setstate(std::ios::badbit), true);
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  AWGAssembler assembler(constants);
  bool failed = false;
  try {
    assembler.assembleText(text);
  } catch (const QVAWGCompilerException&) {
    failed = true;
  }
  if (failed != !assembler.getErrors().empty() || (failed && !assembler.getProgram().empty())) {
    std::abort();
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  for (const char* text : {
           "ADDI r1, R0, 0x10\nloop: brz R1, loop\n",
           "start: jmp start\n/* block\n comment */ nop // tail\n",
           "st R0, 1024\nfoo\naddi R1,\n",
           "wvfe R2, 256\nwvf R2, R3, 0xfffff\nssl R5, R0\nld R5, 104\ncwvf 16777215\nwtrigi 31\n",
           "a: a: nop\nx: : y\n*/ $ r99999999999 -2147483649 0X1F\n",
       }) {
    seeds.add(std::string(text));
  }
}
