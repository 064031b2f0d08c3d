/*
 * Writes grid data as SXM files, one file per chunk: a text header, two separator bytes, then raw
 * images of big-endian floats. writeChunk drives it all, with headerText filling the placeholders
 * of the template and appendBigEndian encoding the values. The header's channel rows and the
 * images follow the same channel order, so the channels and values passed in must correspond by
 * index. The image size in the header has to equal the size actually written, as the image bytes
 * carry no size of their own.
 */
#include "SxmInterface/SxmFile.hpp"

#include "ResultFiles/GridFieldNames.hpp"
#include "ResultFiles/TemplateFill.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace vextro {

namespace {

// For "/dev1/demods/0/sample" the leading slash gives an empty first part, so the fourth part is
// the "0". Keys with fewer than five parts, or with something other than digits in that place,
// count as channel 0.
uint64_t channelFromKey(const std::string& key) {
  std::vector<std::string> parts;
  boost::algorithm::split(parts, key, boost::algorithm::is_any_of("/"), boost::algorithm::token_compress_on);
  if (parts.size() >= 5 && !parts[3].empty() && std::all_of(parts[3].begin(), parts[3].end(), ::isdigit)) {
    return boost::lexical_cast<uint64_t>(parts[3]);
  }
  return 0;
}

// Shifting the bits gives the most significant byte first on any host, as the header's MSBFIRST
// promises. 1.0 has the bits 0x3F800000 and is appended as 3F 80 00 00.
void appendBigEndian(std::string& image, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const char bytes[4] = {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
                         static_cast<char>(bits >> 8), static_cast<char>(bits)};
  image.append(bytes, sizeof bytes);
}

/// Value `index` of a channel's samples, NaN beyond them.
float sampleAt(const std::vector<float>& values, uint64_t index) {
  return index < values.size() ? values[index] : std::numeric_limits<float>::quiet_NaN();
}

} // namespace

// The last line holds the placeholders that headerText fills once per channel; the finished rows
// go in at ${data_info}, ahead of the end marker.
const std::string& SxmFile::headerTemplate() {
  static const std::string text =
      ":NANONIS_VERSION:\n2\n:SCANIT_TYPE:\nFLOAT  "
      "MSBFIRST\n:REC_DATE:\n${day}.${month}.${year}\n:REC_TIME:\n"
      "${hours}:${minutes}:${seconds}\n:REC_TEMP:\n0.0\n:ACQ_TIME:\n0.0\n:SCAN_PIXELS:\n"
      "${grid_columns}\t${grid_rows}\n:SCAN_FILE:\n${filename}\n:SCAN_TIME:\n1.0E-3\t1.0E-3\n:SCAN_RANGE:\n"
      "1.0E-6\t1.0E-6\n:SCAN_OFFSET:\n0.0E+0\t0.0E+0\n:SCAN_ANGLE:\n0.0E+0\n:SCAN_DIR:\nup\n:BIAS:\n0.0E+0\n"
      ":Z-CONTROLLER:\nName\ton\tSetpoint\tP-gain\tI-gain\tT-const\n${zname}\t${zenabled}\t${P}\t${I}\t${TC}"
      "\n"
      ":COMMENT:\n:Grid>Mode:\n${grid_mode}\n:Grid>Operation:\n${grid_operation}\n:Grid>Columns:\n"
      "${grid_columns}\n:Grid>Rows:\n${grid_rows}\n:Grid>Scan direction:\n${grid_scan_direction}\n"
      ":Grid>Repetitions:\n${grid_repetitions}\n:Grid>Delta:\n${grid_delta}\n:Grid>Delay:\n${grid_delay}\n"
      ":FFT>bandwidth:\n${fft_bandwidth}\n:FFT>Center:\n${fft_center}\n:FFT>Nenbw:\n${fft_nenbw}\n\n"
      ":DATA_INFO:\nChannel\tName\tUnit\tDirection\tCalibration\tOffset\n${data_info}\n:SCANIT_END:\n"
      "${channel}\t${name}\t${unit}\t${direction}\t0.0E+0\t0.0E+0\n";
  return text;
}

SxmFile::SxmFile(const std::string& key, const std::string& directory, const std::string& name)
    : SaveFileBase(key, directory, name, "sxm"), m_template(headerTemplate()),
      m_channel(channelFromKey(key)) {
  setTruncate(true);
}

std::string SxmFile::headerText(const ChunkHeader& header, const std::vector<SxmChannel>& channels) const {
  // Must agree with the row count in writeChunk. With direction 2, a grid of 10 rows is announced
  // as 5, because each image gets every other row.
  const uint32_t rows = header.griddirection == 2 ? header.gridrows / 2 : header.gridrows;
  std::string text = m_template.header;
  fillPlaceholder(text, "filename", "%s", filePath(""));
  // This is the time of saving, not a time taken from the chunk.
  fillDateAndTime(text, localCalendarTime(std::time(nullptr)));
  fillPlaceholder(text, "grid_columns", "%d", header.gridcols);
  fillPlaceholder(text, "grid_rows", "%d", rows);
  fillPlaceholder(text, "zname", "%s", "-");
  fillPlaceholder(text, "zenabled", "%d", 0);
  fillPlaceholder(text, "P", "%1.1E", 0.0);
  fillPlaceholder(text, "I", "%1.1E", 0.0);
  fillPlaceholder(text, "TC", "%1.1E", 0.0);
  fillPlaceholder(text, "grid_mode", "%s", gridModeName(header.gridmode));
  fillPlaceholder(text, "grid_operation", "%s", gridOperationName(header.gridoperation));
  fillPlaceholder(text, "grid_scan_direction", "%s", gridDirectionName(header.griddirection));
  fillPlaceholder(text, "grid_repetitions", "%d", header.gridrepetitions);
  fillPlaceholder(text, "fft_bandwidth", "%E", header.bandwidth);
  fillPlaceholder(text, "fft_center", "%E", header.center);
  fillPlaceholder(text, "fft_nenbw", "%E", header.nenbw);
  std::string dataInfo;
  for (const SxmChannel& channel : channels) {
    std::string row = m_template.row;
    fillPlaceholder(row, "channel", "%d", m_channel);
    fillPlaceholder(row, "name", "%s", channel.name);
    fillPlaceholder(row, "unit", "%s", channel.unit);
    // Each channel has a forward and a backward image, so one row describes both.
    fillPlaceholder(row, "direction", "%s", "both");
    dataInfo += row;
  }
  fillPlaceholder(text, "data_info", "%s", dataInfo);
  return text;
}

// A chunk without columns or rows leaves no file behind, as the check comes before the file is
// opened. For each channel the forward image is written first and then the backward one, each of
// rows * columns * 4 bytes.
void SxmFile::writeChunk(const ChunkHeader& header, const std::vector<SxmChannel>& channels,
                         const std::vector<std::vector<float>>& values) {
  if (header.gridcols == 0 || header.gridrows == 0) {
    return;
  }
  openFile(true);
  write(headerText(header, channels));
  // The length is passed explicitly, as these are two raw bytes and not text.
  write("\x1a\x04", 2);
  // Bidirectional scans alternate rows between the two images, which are
  // then half as high; otherwise both hold every row, the backward one
  // mirrored.
  const bool bidirectional = header.griddirection == 2;
  // Held in 64 bits so that the sample index below is not computed in 32 bits.
  const uint64_t columns = header.gridcols;
  const uint64_t rows = bidirectional ? header.gridrows / 2 : header.gridrows;
  for (const std::vector<float>& samples : values) {
    for (const bool backward : {false, true}) {
      m_image.clear();
      for (uint64_t row = 0; row < rows; ++row) {
        // With 3 columns, row 1 and column 0 of the backward image read sample 9 in a
        // bidirectional scan (source row 3) and sample 5 otherwise (row 1 from its right end).
        // Bidirectional rows are taken as stored, without mirroring. Samples missing at the end of
        // the chunk become NaN, so the image keeps its full size.
        const uint64_t sourceRow = bidirectional ? 2 * row + (backward ? 1 : 0) : row;
        for (uint64_t column = 0; column < columns; ++column) {
          const uint64_t sourceColumn = backward && !bidirectional ? columns - 1 - column : column;
          appendBigEndian(m_image, sampleAt(samples, sourceRow * columns + sourceColumn));
        }
      }
      write(m_image);
    }
  }
  // Moves on so that the next chunk gets a file of its own. SxmInterface::save compares the file
  // index before and after to learn whether anything was written.
  nextFile();
  updateSize();
}

} // namespace vextro
