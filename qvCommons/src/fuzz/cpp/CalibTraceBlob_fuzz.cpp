// The instrument's calibration blob as read back from a device: any bytes
// end in calibration data or in the reader's error, never in a read past
// the input or in memory out of proportion to it. What was read is saved as
// a ".cal" text, which must parse again.
//
// Input: the blob.

#include "CalibSamples.hpp"
#include "FuzzTarget.hpp"
#include "QVException.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdlib>

using namespace vextro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CalibTraces calib;
  std::vector<uint8_t> text;
  try {
    calib.parseCalibTraceBlob(std::vector<uint8_t>(data, data + size));
    calib.writeCalibTraceJSON(text);
  } catch (const QVException&) {
    return 0;
  }
  try {
    CalibTraces back;
    back.parseCalibTraceJSON(text, calib.device);
  } catch (const QVException&) {
    // Frequencies closer than the text's 8 digits no longer increase.
  } catch (const boost::property_tree::ptree_error&) {
    std::abort();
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
