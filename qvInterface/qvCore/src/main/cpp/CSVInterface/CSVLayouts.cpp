/*
 * Lays out each record type as CSV through a pair of overloads: writeColumnHeader writes the
 * names, writeRows writes one chunk element and returns the number of rows it added. Types with a
 * table in csvcolumns share tableHeader and tableRow. Wave types have their own code, either one
 * long row with the samples at its end or one row per result column. Header and rows must go
 * through the same fields in the same order, since nothing in the output ties a cell to its name.
 * For waves, the width of the header comes from the first element passed in.
 */
#include "CSVInterface/CSVLayouts.hpp"

#include "CSVColumns.hpp"
#include "CoreNode/PwaWaveFields.hpp"
#include "CoreNode/ScopeWaveFields.hpp"
#include "Logger.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace vextro {

namespace {

void names(CSVCells& cells, std::initializer_list<const char*> columnNames) {
  for (const char* name : columnNames) {
    cells.t(name);
  }
}

/// Names "<prefix>_0" to "<prefix>_3".
void channelNames(CSVCells& cells, const std::string& prefix) {
  for (int channel = 0; channel < 4; ++channel) {
    cells.t(prefix + "_" + std::to_string(channel));
  }
}

template <class T> void fieldCell(CSVCells& cells, const T& value) {
  if constexpr (std::is_floating_point<T>::value) {
    cells.f(value);
  } else {
    cells.u(value);
  }
}

// Spreads an array member over one cell per element. The scope header writes exactly four names
// for such a field, so its arrays need four elements to stay in line.
template <class T, size_t N> void fieldCell(CSVCells& cells, const T (&values)[N]) {
  for (const T& value : values) {
    fieldCell(cells, value);
  }
}

void emptyCells(CSVCells& cells, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    cells.empty();
  }
}

/// The sample vector a scope wave's format selects; format 3 has none.
enum class ScopeSamples { int16, int32, float32, none };

// Only the two lowest bits select the vector, so a format of 6 is read as 2, float samples. Format
// 3 logs an error on each call, for the header as well as for a row.
ScopeSamples scopeSamples(const qvScopeWave& wave) {
  switch (wave.sampleformat & 3) {
  case 0:
    return ScopeSamples::int16;
  case 1:
    return ScopeSamples::int32;
  case 2:
    return ScopeSamples::float32;
  default:
    QV_LOG(error) << "Unknown scope sample format " << static_cast<int>(wave.sampleformat & 3)
                  << " in CSVFile.";
    return ScopeSamples::none;
  }
}

size_t scopeSampleCount(const qvScopeWave& wave, ScopeSamples samples) {
  switch (samples) {
  case ScopeSamples::int16:
    return wave.wave16.size();
  case ScopeSamples::int32:
    return wave.wave32.size();
  case ScopeSamples::float32:
    return wave.waveFloat.size();
  default:
    return 0;
  }
}

// The empty cells stand above the values, so a samplecount of 3 gives a header of seven cells, as
// wide as a columnRow with three values.
void resultWaveHeader(CSVCells& cells, size_t valueColumns) {
  names(cells, {"chunk", "timestamp", "size", "fieldname"});
  emptyCells(cells, valueColumns);
  cells.endRow();
}

// Writes one named result column as a row. The format callback must write exactly one cell per
// value, or the row no longer matches its size cell.
template <class Column, class Format>
void columnRow(CSVCells& cells, uint64_t chunk, uint64_t timestamp, const std::string& name,
               const Column& values, Format format) {
  cells.u(chunk);
  cells.u(timestamp);
  cells.u(values.size());
  cells.t(name);
  for (const auto& value : values) {
    format(value);
  }
  cells.endRow();
}

template <class E> void vectorElements(CSVCells& cells, const std::vector<uint8_t>& bytes) {
  // Counts whole elements and ignores bytes left over: 10 bytes read as uint32_t give a count of 2
  // and drop the last two.
  const size_t count = bytes.size() / sizeof(E);
  cells.u(count);
  for (size_t k = 0; k < count; ++k) {
    E element;
    // The byte buffer need not be aligned for E, so each element is copied out and not read
    // through a cast pointer. The bytes are taken in the machine's own order.
    std::memcpy(&element, bytes.data() + k * sizeof(E), sizeof(E));
    if constexpr (std::is_floating_point<E>::value) {
      cells.f(element);
    } else {
      cells.u(element);
    }
  }
}

template <class T> void tableHeader(CSVCells& cells) {
  cells.t("chunk");
  csvcolumns::forEachColumn<T>([&](const auto& column) { cells.t(column.name); });
  cells.endRow();
}

// The kind of cell is chosen at compile time from CellType, which differs from the member's type
// only for fields listed in signedCells.
template <class T> uint64_t tableRow(CSVCells& cells, uint64_t chunk, const T& s) {
  cells.u(chunk);
  csvcolumns::forEachColumn<T>([&](const auto& column) {
    using Cell = typename std::decay_t<decltype(column)>::CellType;
    const auto& value = s.*column.member;
    if constexpr (std::is_same<Cell, std::string>::value) {
      cells.t(value);
    } else if constexpr (std::is_floating_point<Cell>::value) {
      cells.f(value, column.precision);
    } else if constexpr (std::is_signed<Cell>::value) {
      // The cast turns an unsigned member back into its signed value: 4294967295 in a 32-bit field
      // is written as -1.
      cells.i(static_cast<Cell>(value));
    } else {
      cells.u(value);
    }
  });
  cells.endRow();
  return 1;
}

} // namespace

// ---- one-row types ----

void writeColumnHeader(CSVCells& cells, const std::string&, bool) {
  // The unnamed record only selects the overload; its content is not read.
  names(cells, {"chunk", "value"});
  cells.endRow();
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const std::string& s, bool) {
  cells.u(chunk);
  cells.t(s);
  cells.endRow();
  return 1;
}

void writeColumnHeader(CSVCells& cells, const unsigned long&, bool) {
  names(cells, {"chunk", "value"});
  cells.endRow();
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const unsigned long& s, bool) {
  cells.u(chunk);
  cells.u(s);
  cells.endRow();
  return 1;
}

// Defines both overloads for each type with a table, so a new entry in QV_CSV_TABLE_TYPES needs no
// layout code here.
#define QV_CSV_TABLE_LAYOUT(T)                                                                               \
  void writeColumnHeader(CSVCells& cells, const T&, bool) {                                                  \
    tableHeader<T>(cells);                                                                                   \
  }                                                                                                          \
  uint64_t writeRows(CSVCells& cells, uint64_t chunk, const T& s, bool) {                                    \
    return tableRow(cells, chunk, s);                                                                        \
  }
QV_CSV_TABLE_TYPES(QV_CSV_TABLE_LAYOUT)
#undef QV_CSV_TABLE_LAYOUT

// ---- wave types ----

void writeColumnHeader(CSVCells& cells, const qvPwaWave&, bool) {
  cells.t("chunk");
  recordfields::forEachField<csvPwaFields>([&](auto f) { cells.t(f.name); });
  cells.endRow();
}
// Writes a summary row, then one row per bin field. With 3 bins, each of the later rows has seven
// cells: chunk, timestamp, the count 3, the field name and three values.
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const qvPwaWave& s, bool) {
  cells.u(chunk);
  recordfields::forEachField<csvPwaFields>([&](auto f) {
    if constexpr (std::is_floating_point<typename decltype(f)::Type>::value) {
      cells.f(s.*f.member, recordfields::valueFor(csvPwaPrecision, f.id, 6));
    } else {
      cells.u(s.*f.member);
    }
  });
  cells.endRow();
  recordfields::forEachField<pwaBinFields>([&](auto f) {
    cells.u(chunk);
    cells.u(s.timestamp);
    cells.u(s.bins.size());
    cells.t(f.name);
    for (const qvPwaBin& bin : s.bins) {
      fieldCell(cells, bin.*f.member);
    }
    cells.endRow();
  });
  // The summary row counts too, so the result matches the rows really written.
  return 1 + std::size(pwaBinFields);
}

void writeColumnHeader(CSVCells& cells, const qvScopeWave& first, bool timestamped) {
  if (!timestamped) {
    cells.t("chunk");
    recordfields::forEachField<csvOldScopeFields>(
        [&](auto f) { cells.t(recordfields::valueFor(oldScopeNames, f.id, f.name)); });
    names(cells, {recordfields::RecordField<ScopeField::samplecount>::name, "wave"});
    // "wave" already stands above the first sample, so four samples need three more cells. The
    // test for empty keeps 0 - 1 from wrapping round to a huge unsigned count.
    emptyCells(cells, first.wave16.empty() ? 0 : first.wave16.size() - 1);
    cells.endRow();
    return;
  }
  cells.t("chunk");
  recordfields::forEachField<csvScopeFields>([&](auto f) {
    if constexpr (std::is_array<typename decltype(f)::Type>::value) {
      channelNames(cells, f.name);
    } else {
      cells.t(f.name);
    }
  });
  names(cells, {recordfields::RecordField<ScopeField::samplecount>::name, "wave"});
  // The width follows the vector chosen by the format of the first wave; later waves with another
  // length do not change it.
  const size_t count = scopeSampleCount(first, scopeSamples(first));
  emptyCells(cells, count == 0 ? 0 : count - 1);
  cells.endRow();
}

uint64_t writeRows(CSVCells& cells, uint64_t chunk, const qvScopeWave& s, bool timestamped) {
  cells.u(chunk);
  if (!timestamped) {
    recordfields::forEachField<csvOldScopeFields>(
        [&](auto f) { fieldCell(cells, oldScopeValue(s.*f.member)); });
    // This layout takes wave16 without looking at the sample format.
    cells.u(s.wave16.size());
    for (const int16_t sample : s.wave16) {
      cells.i(sample);
    }
    cells.endRow();
    return 1;
  }
  // Array fields become several cells here through the array overload of fieldCell, matching
  // channelNames in the header.
  recordfields::forEachField<csvScopeFields>([&](auto f) { fieldCell(cells, s.*f.member); });
  const ScopeSamples samples = scopeSamples(s);
  switch (samples) {
  case ScopeSamples::int16:
    cells.u(s.wave16.size());
    for (const int16_t sample : s.wave16) {
      cells.i(sample);
    }
    break;
  case ScopeSamples::int32:
    cells.u(s.wave32.size());
    for (const int32_t sample : s.wave32) {
      cells.i(sample);
    }
    break;
  case ScopeSamples::float32:
    cells.u(s.waveFloat.size());
    for (const float sample : s.waveFloat) {
      cells.f(sample);
    }
    break;
  case ScopeSamples::none:
    // Stands in for the sample count; the row then ends without samples, but its other fields are
    // kept.
    cells.empty();
    break;
  }
  cells.endRow();
  return 1;
}

void writeColumnHeader(CSVCells& cells, const CoreSweeperWave& first, bool) {
  resultWaveHeader(cells, first.samplecount);
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const CoreSweeperWave& s, bool) {
  for (const auto& column : s.doubleColumns) {
    // These columns get 16 digits so that close grid points stay apart: with six, 1000000.5 would
    // be written as 1e+06.
    const bool frequency =
        column.first == "frequency" || column.first == "frequencypwr" || column.first == "grid";
    columnRow(cells, chunk, s.timestamp, column.first, column.second,
              [&](double value) { cells.f(value, frequency ? 16 : 6); });
  }
  for (const auto& column : s.unsignedColumns) {
    columnRow(cells, chunk, s.timestamp, column.first, column.second,
              [&](unsigned long value) { cells.u(value); });
  }
  // One row was written per column, so a wave without columns returns 0.
  return s.doubleColumns.size() + s.unsignedColumns.size();
}

void writeColumnHeader(CSVCells& cells, const CoreSpectrumWave& first, bool) {
  resultWaveHeader(cells, first.samplecount);
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const CoreSpectrumWave& s, bool) {
  for (const auto& column : s.doubleColumns) {
    columnRow(cells, chunk, s.timestamp, column.first, column.second, [&](double value) { cells.f(value); });
  }
  return s.doubleColumns.size();
}

void writeColumnHeader(CSVCells& cells, const CoreAdvisorWave& first, bool) {
  resultWaveHeader(cells, first.samplecount);
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const CoreAdvisorWave& s, bool) {
  for (const auto& column : s.columns) {
    columnRow(cells, chunk, s.timestamp, column.first, column.second, [&](double value) { cells.f(value); });
  }
  return s.columns.size();
}

void writeColumnHeader(CSVCells& cells, const CoreVectorData&, bool) {
  names(cells, {"chunk", "timestamp", "size", "vector"});
  cells.endRow();
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const CoreVectorData& s, bool) {
  cells.u(chunk);
  cells.u(s.timestamp);
  // The pointer is followed without a test, so s.vector must be set, even for an element type that
  // writes no values.
  const std::vector<uint8_t>& bytes = *s.vector;
  switch (s.elementType) {
  case 0:
    vectorElements<uint8_t>(cells, bytes);
    break;
  case 1:
    vectorElements<uint16_t>(cells, bytes);
    break;
  case 2:
    vectorElements<uint32_t>(cells, bytes);
    break;
  case 3:
    vectorElements<uint64_t>(cells, bytes);
    break;
  case 4:
    vectorElements<float>(cells, bytes);
    break;
  case 5:
    vectorElements<double>(cells, bytes);
    break;
  default:
    // Type 6 is text and fills a single cell with a count of 1. Without a zero byte, find returns
    // the end and the whole buffer is taken.
    if (s.elementType == 6 && !bytes.empty()) {
      // The zero that ends the text is not part of it.
      const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
      cells.u(1);
      cells.t(std::string(bytes.begin(), end));
    } else {
      // Empty text and unknown element types end up here, with a count of 0 and one empty cell.
      cells.u(0);
      cells.empty();
    }
    break;
  }
  cells.endRow();
  return 1;
}

} // namespace vextro
