#pragma once
// One waveform of the compiler's waveform table: its samples with their
// marker bits, where it came from, and where it lies in the device's
// waveform memory.

#include "HugePageAllocator.hpp"
#include "Value.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

struct DeviceConstants;

struct Waveform {
  enum Origin : int32_t { ORIGIN_FILE = 0, ORIGIN_FILE_DATA = 1, ORIGIN_GENERATED = 2 };

  /// The waveform file behind a file waveform; copies of the waveform share it.
  struct File {
    std::string path;
    /// 0 plain table, 1 time/value pairs, 2 time column plus channel columns.
    int32_t layout = 0;
    /// Plain table: 1 each value line is a sample, 0 each line is a channel.
    int32_t rowsAreSamples = 1;
    /// Plain table: 1 the values are device words, 0 floating-point samples.
    int32_t integerWords = 1;
    /// SHA-1 of the content, the key of the parsed-file cache; empty until needed.
    std::vector<uint32_t> digest;
  };

  std::string name;
  int32_t origin = ORIGIN_GENERATED;
  /// Source text of the call that made the waveform.
  std::string functionText;
  std::shared_ptr<File> file;
  /// The program plays, prefetches or tables it; only used waveforms are written.
  bool used = false;
  /// Byte address in the waveform memory.
  uint32_t address = 0;
  std::string generatorName;
  std::vector<Value> generatorArgs;
  std::vector<uint32_t> extraWords32;
  /// Program references sharing a generated waveform.
  uint32_t refCount = 1;
  /// Changed after generation, so never handed out again for a new call.
  bool modified = false;
  /// Held in place by the waveform-memory placement.
  bool locked = false;
  /// Another file waveform was entered under the same name.
  bool notUnique = false;
  /// A single-channel waveform played on the second output of its group.
  bool onSecondChannel = false;
  const DeviceConstants* deviceConstants = nullptr;
  /// Channels interleaved: channel c of sample i at i * channels + c.
  HugePageVector<double> samples;
  /// Marker bits (0 to 3), one per entry of samples.
  HugePageVector<uint8_t> markers;
  /// Per channel, the OR of that channel's marker bits.
  std::vector<uint8_t> markerMasks;
  std::vector<uint16_t> extraWords16;
  std::vector<std::array<uint8_t, 3>> extraTriples;
  /// 0 while the waveform holds no data yet.
  uint16_t channels = 0;
  /// The samples as device words, filled when the waveform goes into a
  /// program image.
  std::vector<uint16_t> deviceWords;

  /// Samples per channel (all entries when there is at most one channel).
  uint32_t length() const;
  /// "Name: w1 (CSV) 1000 samples & 1 channels".
  std::string infoText() const;
  /// The record the program image lists for a used waveform; every value a string.
  boost::property_tree::ptree jsonRecord() const;
};

} // namespace vextro
