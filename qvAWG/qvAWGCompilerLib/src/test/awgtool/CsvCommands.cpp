/*
 * Reads one waveform text file for a target and prints the parsed waveform as JSON. The options
 * choose between reading the file directly and going through a cache of parsed files; both ways
 * fill the same waveform object, from which the answer is built. A reading error is printed as
 * JSON with status 1, whereas wrong options throw before any reading starts.
 */
#include "AwgToolCommands.hpp"

#include "Waveform/CachedParser.hpp"
#include "Waveform/CsvException.hpp"
#include "Waveform/CsvReader.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <optional>

namespace vextro {
namespace awgtool {

namespace {

struct ReadCsvOptions {
  std::string path;
  DeviceType deviceType = DEVICE_TYPE_TALUMBO;
  // Left unset, the file is read without a cache, and cacheLimit has no effect.
  std::optional<std::string> cacheDirectory;
  uint64_t cacheLimit = 0x8000000;
};

ReadCsvOptions readCsvOptions(const std::vector<std::string>& args) {
  ReadCsvOptions options;
  options.path = args.at(0);
  bool deviceGiven = false;
  // Steps through option and value pairs behind the path. An option left without a value at the
  // end is not visited here; the parity check below catches it.
  for (size_t i = 1; i + 1 < args.size(); i += 2) {
    // The text is compared before the conversion, so the cast sees no number but 0 or 1.
    if (args[i] == "--device" && (args[i + 1] == "0" || args[i + 1] == "1")) {
      options.deviceType = static_cast<DeviceType>(std::stoi(args[i + 1]));
      deviceGiven = true;
    } else if (args[i] == "--cache") {
      options.cacheDirectory = args[i + 1];
    } else if (args[i] == "--limit") {
      options.cacheLimit = std::stoull(args[i + 1]);
    } else {
      throw std::invalid_argument("unknown option " + args[i] + " " + args[i + 1]);
    }
  }
  // The path plus complete pairs makes an odd count: FILE --device 0 is 3 and passes, while a
  // trailing --cache makes it 4 and is refused.
  if (!deviceGiven || args.size() % 2 == 0) {
    throw std::invalid_argument("readcsv FILE --device 0|1 [--cache DIR] [--limit BYTES]");
  }
  return options;
}

} // namespace

int readCsv(const std::vector<std::string>& args) {
  const ReadCsvOptions options = readCsvOptions(args);
  auto waveform = std::make_shared<Waveform>();
  waveform->name = options.path;
  waveform->origin = Waveform::ORIGIN_FILE;
  // The file description must exist before reading starts, since the path is taken from it and the
  // digest and layout are read back from it for the answer.
  waveform->file = std::make_shared<Waveform::File>();
  waveform->file->path = options.path;
  bool hit = false;
  try {
    if (options.cacheDirectory) {
      CachedParser parser(options.cacheLimit, *options.cacheDirectory);
      waveform->file->digest = parser.computeDigest(*waveform->file);
      // A lookup of its own, so the answer can say whether the cache served it.
      CachedParser::CachedWaveform cached = parser.lookup(waveform->file->digest, options.deviceType);
      // Asked before parse runs, so the flag describes the cache as this command found it. A
      // lookup without samples counts as a miss.
      hit = !cached.samples.empty();
      parser.parse(waveform, options.deviceType);
    } else {
      readCsvWaveform(waveform, options.deviceType);
    }
  } catch (const CsvException& e) {
    std::cout << nlohmann::json{{"error", e.what()}}.dump() << "\n";
    return 1;
  }
  const Waveform::File& file = *waveform->file;
  nlohmann::json answer = {{"channels", waveform->channels},       {"samples", waveform->samples},
                           {"markers", waveform->markers},         {"markerMasks", waveform->markerMasks},
                           {"layout", file.layout},                {"rowsAreSamples", file.rowsAreSamples},
                           {"integerWords", file.integerWords},    {"digest", digestToHex(file.digest)},
                           {"hit", hit}};
  std::cout << answer.dump() << "\n";
  return 0;
}

} // namespace awgtool
} // namespace vextro
