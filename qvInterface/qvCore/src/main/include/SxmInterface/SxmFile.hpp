#pragma once
// SxmFile: the scan-image files of one node in the Nanonis SXM format
// (header version 2): a text header of keyword lines, the bytes 0x1A 0x04,
// then per channel a forward and a backward image of big-endian float32
// values, row after row. Each grid chunk of the node is one file.
//
// Every image holds exactly rows x columns values: missing samples read as
// NaN and samples beyond the grid are not written, so the file always holds
// what its header declares. Files are written whole, truncating any file of
// the same name.

#include "CoreNode/ChunkHeader.hpp"
#include "ResultFiles/SaveFileBase.hpp"
#include "ResultFiles/SaveTemplate.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

/// One channel of an SXM file: its DATA_INFO name and unit.
struct SxmChannel {
  const char* name;
  const char* unit;
};

class SxmFile : public SaveFileBase {
public:
  /// The built-in header template (933 bytes, 60 lines).
  static const std::string& headerTemplate();

  /// `key` is the node path with "." turned into "_"; its fourth part, when
  /// all digits, is the channel number of every DATA_INFO row (e.g. 3 for
  /// "/dev1234/demods/3/sample"), else 0.
  SxmFile(const std::string& key, const std::string& directory, const std::string& name);

  /// Writes one chunk holding samples as the next file: `values` holds, per
  /// channel, the channel value of every sample in order. A chunk without a
  /// grid (no columns or no rows) is left out and takes no file index.
  void writeChunk(const ChunkHeader& header, const std::vector<SxmChannel>& channels,
                  const std::vector<std::vector<float>>& values);

  uint64_t channel() const { return m_channel; }

private:
  std::string headerText(const ChunkHeader& header, const std::vector<SxmChannel>& channels) const;

  SaveTemplate m_template;
  uint64_t m_channel = 0;
  /// Big-endian bytes of one image, kept between chunks for their capacity.
  std::string m_image;
};

} // namespace vextro
