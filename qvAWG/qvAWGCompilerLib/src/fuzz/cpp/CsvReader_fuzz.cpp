// Text waveform files as anyone could write them, read for both targets: the
// reader either refuses a file with CsvException or fills stores whose sizes
// agree with the channel count.

#include "FuzzTarget.hpp"
#include "Waveform/CsvException.hpp"
#include "Waveform/CsvReader.hpp"

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace vextro;

namespace {

// The static local is initialised on the first call, so the writer and both reads share one path
// for the life of the process; the random name keeps parallel processes off each other's file.
const std::string& csvFuzzPath() {
  static const std::string path =
      (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("csv-fuzz-%%%%-%%%%.csv")).string();
  return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    // The enclosing block ends the stream's life, which flushes and closes the file before
    // readCsvWaveform opens it by path.
    std::ofstream file(csvFuzzPath(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (DeviceType deviceType : {DEVICE_TYPE_TALUMBO, DEVICE_TYPE_VOSKET}) {
    // Each device type gets a fresh waveform, so what a refused read left behind cannot reach the
    // next one.
    auto waveform = std::make_shared<Waveform>();
    waveform->file = std::make_shared<Waveform::File>();
    waveform->file->path = csvFuzzPath();
    try {
      readCsvWaveform(waveform, deviceType);
    } catch (const CsvException&) {
      continue;
    }
    // The zero test must come before the modulus, as a remainder by zero is undefined. With 2
    // channels, 6 samples pass and 5 abort.
    if (waveform->markers.size() != waveform->samples.size() ||
        waveform->markerMasks.size() != waveform->channels ||
        (waveform->channels != 0 && waveform->samples.size() % waveform->channels != 0)) {
      std::abort();
    }
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  for (const char* seed : {"1,2\n3,4\n5,6\n", "0.5;-0.5\n0.25;0\n", "0.1 0.2 0.3 0.4\n", "0x7FFC\n65535\n",
                           "% Time (s),Value\r\n-1e-9,0.1\r\n1e-9,0.2\r\n-1e-9,0.3\r\n1e-9,0.4\r\n",
                           "% Time (s);A;B\n0;0.1;0.2\n1e-9;0.3;0.4\n", "% note\n0.5 % first point\n"}) {
    seeds.add(std::string(seed));
  }
}
