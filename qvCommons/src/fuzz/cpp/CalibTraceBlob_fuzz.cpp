// The instrument's calibration blob as read back from a device: any bytes
// end in calibration data or in the reader's error, never in a read past
// the input or in memory out of proportion to it.
//
// Input: the blob.

#include "CalibSamples.hpp"
#include "FuzzTarget.hpp"
#include "QVException.hpp"

using namespace vextro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CalibTraces calib;
  try {
    calib.parseCalibTraceBlob(std::vector<uint8_t>(data, data + size));
  } catch (const QVException&) {
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  std::vector<uint8_t> blob;
  CalibTraces calib = testing::sampleCalibTraces();
  calib.writeCalibTraceBlob(blob);
  seeds.add(blob);
  calib.mode = CALIB_MODE_INTERNAL;
  calib.traces.resize(1);
  calib.writeCalibTraceBlob(blob);
  seeds.add(blob);
}
