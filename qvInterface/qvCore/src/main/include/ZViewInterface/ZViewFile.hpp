#pragma once
// ZViewFile: the "ZPLOT2 ASCII" text files of one node for the ZView
// impedance program. Header and rows come from the template file
// "savefile_template.txt" in the default save directory, created from the
// built-in template (1000 bytes, CR LF line ends) when missing, so users
// can change the header and the columns by editing it.
//
// Impedance samples: one header at the top of each file, one row per
// sample; a new file begins once a file has grown beyond 209,715,200
// bytes. Sweeper waves: per wave a header (with its number of points) and
// one row per point.

#include "CoreNode/ChunkHeader.hpp"
#include "CoreNode/CoreNodeTypes.hpp"
#include "ResultFiles/SaveFileBase.hpp"
#include "ResultFiles/SaveTemplate.hpp"

#include <cstdint>
#include <limits>
#include <string>

namespace vextro {

class ZViewFile : public SaveFileBase {
public:
  static constexpr uint64_t defaultMaxBytes = 209715200;

  /// The built-in template.
  static const std::string& defaultTemplate();

  /// Loads the template (creating the template file when missing; a file
  /// that cannot be created throws QVException). With `append` files are
  /// continued from batch to batch (the save engine); otherwise each file is
  /// written anew.
  ZViewFile(const std::string& nodePath, const std::string& directory, const std::string& name, bool append);

  void setTimeBase(double timeBase) { m_timeBase = timeBase; }
  /// Size limit of an impedance file (the default above).
  void setMaxBytes(uint64_t maxBytes) { m_maxBytes = maxBytes; }

  /// Writes one impedance sample into the open file: a new file first when
  /// the current one has grown beyond the limit, a header when the file has
  /// no line yet. `header` may be null.
  void writeImpedanceSample(const CoreImpedanceSample& sample, const ChunkHeader* header);
  /// Writes one sweeper wave (header and rows) into the open file.
  void writeSweeperWave(const CoreSweeperWave& wave, const ChunkHeader* header);

private:
  void checkRollover();
  void writeHeader(const ChunkHeader* header, uint64_t points);

  uint64_t m_rowCounter = 0;
  uint64_t m_firstTimestamp = 0;
  double m_timeBase = 0.0;
  uint64_t m_maxLines = std::numeric_limits<uint64_t>::max();
  uint64_t m_maxBytes = defaultMaxBytes;
  SaveTemplate m_template;
};

} // namespace vextro
