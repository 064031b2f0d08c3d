// ".cal" files as a user may hand them over: any text ends in calibration
// data or in the reader's error (Property Tree's or the library's), never
// in a crash.
//
// Input: the file's bytes.

#include "CalibSamples.hpp"
#include "FuzzTarget.hpp"
#include "QVException.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <limits>

using namespace vextro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CalibTraces calib;
  try {
    calib.parseCalibTraceJSON(std::vector<uint8_t>(data, data + size), "dev8");
  } catch (const QVException&) {
  } catch (const boost::property_tree::ptree_error&) {
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  std::vector<uint8_t> text;
  CalibTraces calib = testing::sampleCalibTraces();
  calib.writeCalibTraceJSON(text);
  seeds.add(text);
  calib.mode = CALIB_MODE_LLL;
  calib.traces[1].data[CALIB_DATA_OPEN][0] = {std::nan(""), 0};
  calib.traces[1].voltageOffset = std::numeric_limits<double>::infinity();
  calib.writeCalibTraceJSON(text);
  seeds.add(text);
}
