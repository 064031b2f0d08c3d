/*
 * Writes impedance data as ZView text files by filling the placeholders of a header and a row
 * template. Single samples come through writeImpedanceSample, which starts a header when the line
 * count is zero and moves to a new file at the size limits. A whole sweep comes through
 * writeSweeperWave, which writes a header and then one row per frequency. Both share writeHeader,
 * the line count and the row counter, so each written line has to be counted for the header and
 * rollover tests to hold.
 */
#include "ZViewInterface/ZViewFile.hpp"

#include "CoreNode/CoreSweeperWave.hpp"
#include "CoreNode/SampleRecordFields.hpp"
#include "ResultFiles/GridFieldNames.hpp"
#include "ResultFiles/SaveDirectories.hpp"
#include "ResultFiles/TemplateFill.hpp"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace vextro {

namespace {

/// The placeholders of an impedance sample's row: one per field of the
/// list (the trigger aside) in "%e", the timestamp in "%d", the two parts
/// of the impedance under a second name as well.
struct ImpedanceRow {
  using F = ImpedanceSampleField;
  static constexpr F order[] = {F::frequency, F::phase,  F::realz,  F::imagz, F::flags,
                                F::param0,    F::param1, F::drive,  F::bias,  F::timestamp};
  static constexpr F leftOut[] = {F::trigger};
  static constexpr std::pair<F, const char*> formats[] = {{F::timestamp, "%d"}};
  static constexpr std::pair<F, const char*> alsoAs[] = {{F::realz, "real"}, {F::imagz, "imag"}};
};
static_assert(recordfields::coversEveryField(ImpedanceRow::order, ImpedanceRow::leftOut),
              "the ZView row names each field of an impedance sample once");

const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string templatePath() {
  return (boost::filesystem::path(defaultSaveDirectory()) / "savefile_template.txt").string();
}

/// A column of the wave; a missing one is logged by the wave's lookup and
/// reads as zeros.
template <class V> std::vector<V> sweeperColumn(const CoreSweeperWave& wave, const std::string& name) {
  const std::map<std::string, std::vector<V>>* columns = nullptr;
  if constexpr (std::is_same<V, double>::value) {
    columns = &wave.doubleColumns;
  } else {
    columns = &wave.unsignedColumns;
  }
  const auto column = columns->find(name);
  if (column != columns->end()) {
    return column->second;
  }
  // Called for its log message only; the result is dropped.
  wave.getVector<V>(name);
  return std::vector<V>(wave.samplecount, V(0));
}

/// Entry `i` of a column, NaN or 0 past its end.
template <class V> V entry(const std::vector<V>& column, size_t i) {
  if (i < column.size()) {
    return column[i];
  }
  return std::is_floating_point<V>::value ? std::numeric_limits<V>::quiet_NaN() : V(0);
}

/// Seconds from `reference` to `timestamp`; earlier timestamps give negative times.
double secondsSince(uint64_t timestamp, uint64_t reference, double timeBase) {
  return static_cast<double>(static_cast<int64_t>(timestamp - reference)) * timeBase;
}

} // namespace

// The last line is the pattern for a data row, and the lines above it form the header. Lines end
// in "\r\n", and counting '\n' alone still gives the right number.
const std::string& ZViewFile::defaultTemplate() {
  static const std::string text =
      "ZPLOT2 ASCII\r\n"
      "  Saved Data, ZView:          3\r\n"
      "  Experiment Type:            Sweep Frequency, Control Voltage\r\n"
      "  Date:                       ${month}-${day}-${year}\r\n"
      "  Time:                       ${hours}:${minutes}:${seconds}\r\n"
      "  Open Circuit Potential (V): 0\r\n"
      "  Begin User Comments:        0\r\n"
      "  End User Comments:          0\r\n"
      "  Begin Information:          Cell Information\r\n"
      "    Surface Area:             1\r\n"
      "    Density:                  0\r\n"
      "    Weight:                   0\r\n"
      "    Polarity:                 0\r\n"
      "    PolarityI:                0\r\n"
      "    Corrosion Unit Type:      0\r\n"
      "    Reference Type:           0\r\n"
      "    Reference Potential:      0\r\n"
      "    User-Defined Potential:   0\r\n"
      "    Stern-Geary:              26\r\n"
      "  End Information:            Cell Information\r\n"
      "  Null Configuration:         0,2,0,1,0.001,1000000\r\n"
      "  Data Points:                ${numpoints}\r\n"
      "  Freq(Hz)\tAmpl\tBias\tTime(Sec)\tZ'(a)\tZ''(b)\tAux\tErr\tRange\r\n"
      "End Comments\r\n"
      "${frequency}\t${drive}\t${bias}\t${time_sec}\t${realz}\t${imagz}\t0.0000E+00\t0\t0\r\n";
  return text;
}

ZViewFile::ZViewFile(const std::string& nodePath, const std::string& directory, const std::string& name,
                     bool append)
    : SaveFileBase(nodePath, directory, name, "txt"), m_template(defaultTemplate(), templatePath(), false) {
  setTruncate(!append);
}

// Has to run before the header test in writeImpedanceSample, so that the test sees the state of
// the file the row will go to. The row counter starts again at 0 in the new file.
void ZViewFile::checkRollover() {
  if (m_lineCount >= m_maxLines || currentBytes() > m_maxBytes) {
    nextFile();
    openFile(false);
    m_rowCounter = 0;
  }
}

// Without a chunk header a default-constructed one supplies the fields. Several names filled here,
// such as grid_columns or month_str, do not occur in the default template.
void ZViewFile::writeHeader(const ChunkHeader* header, uint64_t points) {
  const ChunkHeader fields = header != nullptr ? *header : ChunkHeader();
  // time_t counts seconds on the usual platforms, so the division takes the system time from
  // microseconds to seconds: 1500000000000000 becomes 1500000000.
  const std::tm time = localCalendarTime(static_cast<std::time_t>(fields.systemtime / 1000000));
  std::string text = m_template.header;
  fillPlaceholder(text, "filename", "%s", filePath(""));
  fillDateAndTime(text, time);
  fillPlaceholder(text, "grid_columns", "%d", fields.gridcols);
  fillPlaceholder(text, "grid_rows", "%d", fields.gridrows);
  fillPlaceholder(text, "grid_mode", "%s", gridModeName(fields.gridmode));
  fillPlaceholder(text, "grid_operation", "%s", gridOperationName(fields.gridoperation));
  fillPlaceholder(text, "grid_direction", "%s", gridDirectionName(fields.griddirection));
  fillPlaceholder(text, "grid_repetitions", "%d", fields.gridrepetitions);
  fillPlaceholder(text, "grid_col_delta", "%e", fields.gridcoldelta);
  fillPlaceholder(text, "grid_col_offset", "%e", fields.gridcoloffset);
  fillPlaceholder(text, "grid_row_delta", "%e", fields.gridrowdelta);
  fillPlaceholder(text, "grid_row_offset", "%e", fields.gridrowoffset);
  fillPlaceholder(text, "fft_bandwidth", "%e", fields.bandwidth);
  fillPlaceholder(text, "fft_center", "%e", fields.center);
  fillPlaceholder(text, "fft_nenbw", "%e", fields.nenbw);
  // tm_mon runs from 0 to 11 and so indexes the names directly.
  fillPlaceholder(text, "month_str", "%s", monthNames[time.tm_mon]);
  fillPlaceholder(text, "numpoints", "%d", points);
  write(text);
  // Besides feeding the line limit, this makes the count non-zero, which keeps
  // writeImpedanceSample from writing the header again before the next row.
  m_lineCount += static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

void ZViewFile::writeImpedanceSample(const CoreImpedanceSample& s, const ChunkHeader* header) {
  checkRollover();
  if (m_lineCount == 0) {
    // The header goes out before the rows, when the number of samples to come is not known, so 0
    // is passed as the point count.
    writeHeader(header, 0);
  }
  // Zero means that no sample has been seen yet. The first sample with a non-zero timestamp
  // becomes the origin, and its own time_sec is 0.
  if (m_firstTimestamp == 0) {
    m_firstTimestamp = s.timestamp;
  }
  std::string row = m_template.row;
  // The lambda is generic because the fields have different types; f carries the field's
  // identifier, name and member pointer.
  recordfields::forEachField<ImpedanceRow::order>([&](auto f) {
    const char* format = recordfields::valueFor(ImpedanceRow::formats, f.id, "%e");
    fillPlaceholder(row, f.name, format, s.*f.member);
    if (const char* other = recordfields::valueFor(ImpedanceRow::alsoAs, f.id, static_cast<const char*>(nullptr))) {
      fillPlaceholder(row, other, format, s.*f.member);
    }
  });
  // These two are derived from the impedance and not stored in the sample: realz = 3 and imagz = 4
  // give an absz of 5 and a phasez of about 0.927 radians.
  fillPlaceholder(row, "absz", "%e", std::sqrt(s.realz * s.realz + s.imagz * s.imagz));
  fillPlaceholder(row, "phasez", "%e", std::atan2(s.imagz, s.realz));
  fillPlaceholder(row, "counter", "%d", m_rowCounter);
  fillPlaceholder(row, "time_sec", "%e", secondsSince(s.timestamp, m_firstTimestamp, m_timeBase));
  write(row);
  ++m_lineCount;
  ++m_rowCounter;
  updateSize();
}

// A header is written for every wave, with the sweep's sample count as the number of points.
// Rollover is not checked between the rows.
void ZViewFile::writeSweeperWave(const CoreSweeperWave& wave, const ChunkHeader* header) {
  writeHeader(header, wave.samplecount);
  const auto frequency = sweeperColumn<double>(wave, "frequency");
  const auto phase = sweeperColumn<double>(wave, "phase");
  const auto realz = sweeperColumn<double>(wave, "realz");
  const auto imagz = sweeperColumn<double>(wave, "imagz");
  const auto absz = sweeperColumn<double>(wave, "absz");
  const auto phasez = sweeperColumn<double>(wave, "phasez");
  const auto param0 = sweeperColumn<double>(wave, "param0");
  const auto param1 = sweeperColumn<double>(wave, "param1");
  const auto drive = sweeperColumn<double>(wave, "drive");
  const auto bias = sweeperColumn<double>(wave, "bias");
  const auto flags = sweeperColumn<unsigned long>(wave, "flags");
  const auto next = sweeperColumn<unsigned long>(wave, "nexttimestamp");
  // The frequency column sets the number of rows; shorter columns are padded by entry, and surplus
  // values in longer ones are ignored.
  for (size_t i = 0; i < frequency.size(); ++i) {
    std::string row = m_template.row;
    // Twelve decimals here, against the six that "%e" gives the other columns, keep closely spaced
    // frequencies apart.
    fillPlaceholder(row, "frequency", "%0.12e", frequency[i]);
    fillPlaceholder(row, "phase", "%e", entry(phase, i));
    fillPlaceholder(row, "realz", "%e", entry(realz, i));
    fillPlaceholder(row, "imagz", "%e", entry(imagz, i));
    fillPlaceholder(row, "absz", "%e", entry(absz, i));
    fillPlaceholder(row, "phasez", "%e", entry(phasez, i));
    fillPlaceholder(row, "flags", "%e", entry(flags, i));
    fillPlaceholder(row, "param0", "%e", entry(param0, i));
    fillPlaceholder(row, "param1", "%e", entry(param1, i));
    fillPlaceholder(row, "drive", "%e", entry(drive, i));
    fillPlaceholder(row, "bias", "%e", entry(bias, i));
    fillPlaceholder(row, "timestamp", "%d", entry(next, i));
    // The counter restarts with each wave, as it is the index in the sweep and not m_rowCounter.
    fillPlaceholder(row, "counter", "%d", i);
    // Times count from the sweep's first entry, so the first row has 0, unlike single samples,
    // which count from m_firstTimestamp.
    fillPlaceholder(row, "time_sec", "%e", secondsSince(entry(next, i), entry(next, 0), m_timeBase));
    fillPlaceholder(row, "real", "%e", entry(realz, i));
    fillPlaceholder(row, "imag", "%e", entry(imagz, i));
    write(row);
    ++m_lineCount;
    ++m_rowCounter;
  }
}

} // namespace vextro
