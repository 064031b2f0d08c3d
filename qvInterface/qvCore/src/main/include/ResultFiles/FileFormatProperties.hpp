#pragma once
// The save settings a module hands to one save job.

#include <cstdint>
#include <string>

namespace vextro {

struct FileFormatProperties {
  /// 0 MAT, 1 CSV, 2 ZView, 3 SXM, 4 HDF5.
  int32_t fileFormat = 0;
  std::string csvSeparator = ";";
  std::string csvLocale = "C";
  /// The save directory; the session directory is made below it.
  std::string directory;
  /// 0 all chunks, 1 selected chunks, 2 automatic save into the current
  /// automatic sequence, 3 automatic save starting a new sequence.
  int32_t saveMode = 0;
  /// The HDF5 file mode: 0 one file per save, 1 one file per chunk group.
  int32_t hdf5Option = 0;
};

} // namespace vextro
