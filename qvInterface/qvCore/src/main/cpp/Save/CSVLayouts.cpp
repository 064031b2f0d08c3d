/*
 * Turns samples and waves into CSV cells. Each data type has a pair of overloads, picked by the
 * type of the argument: writeColumnHeader writes the row of column names, and writeRows writes one
 * sample or wave and returns the number of rows it took. Only position links a value to its name,
 * so both overloads of a pair must keep the same columns in the same order. Each data row opens
 * with the chunk number. The bool parameter matters to the scope wave alone, where header and rows
 * must be given the same value.
 */
#include "Save/CSVLayouts.hpp"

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

// The array bound is part of the parameter type, so a field that does not have exactly four
// elements fails to compile instead of drifting away from the four names of channelNames. The
// branch is chosen at compile time by the element type.
template <class T> void channelValues(CSVCells& cells, const T (&values)[4]) {
  for (const T value : values) {
    if constexpr (std::is_floating_point<T>::value) {
      cells.f(value);
    } else {
      cells.u(value);
    }
  }
}

// Pads a header row so that it is as wide as the data rows below it, whose values run on past the
// last named column.
void emptyCells(CSVCells& cells, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    cells.empty();
  }
}

/// The sample vector a scope wave's format selects; format 3 has none.
enum class ScopeSamples { int16, int32, float32, none };

ScopeSamples scopeSamples(const qvScopeWave& wave) {
  // Only the two lowest bits choose the vector: a format of 5 gives 1 and so int32. The
  // sampleformat column still shows the whole number.
  switch (wave.sampleformat & 3) {
  case 0:
    return ScopeSamples::int16;
  case 1:
    return ScopeSamples::int32;
  case 2:
    return ScopeSamples::float32;
  default:
    // Logged on each call, so once for a timestamped header and again for each timestamped row
    // with this format.
    QV_LOG(error) << "Unknown scope sample format " << static_cast<int>(wave.sampleformat & 3)
                  << " in CSVFile.";
    return ScopeSamples::none;
  }
}

// Must measure the same vector that writeRows prints for this format, because the header is padded
// to this count.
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

// Header for waves that write one row per field. With three value columns it has seven cells, four
// named and three empty. The width comes from the one wave given to the header, so a later wave
// with more samples writes rows longer than the header.
void resultWaveHeader(CSVCells& cells, size_t valueColumns) {
  names(cells, {"chunk", "timestamp", "size", "fieldname"});
  emptyCells(cells, valueColumns);
  cells.endRow();
}

// Writes one field of a wave as a row: chunk, timestamp, number of values, field name, then the
// values. The size cell is taken from the vector itself and not from the samplecount of the wave.
// The format callback has to write exactly one cell per value, or the size no longer matches the
// row.
template <class V, class Format>
void columnRow(CSVCells& cells, uint64_t chunk, uint64_t timestamp, const std::string& name,
               const std::vector<V>& values, Format format) {
  cells.u(chunk);
  cells.u(timestamp);
  cells.u(values.size());
  cells.t(name);
  for (const V& value : values) {
    format(value);
  }
  cells.endRow();
}

// Reads the bytes as consecutive elements of type E and writes their count, then one cell for
// each. The division rounds down: 10 bytes read as uint32_t give 2 elements, and the last 2 bytes
// are not written.
template <class E> void vectorElements(CSVCells& cells, const std::vector<uint8_t>& bytes) {
  const size_t count = bytes.size() / sizeof(E);
  cells.u(count);
  for (size_t k = 0; k < count; ++k) {
    E element;
    // The copy avoids reading the byte buffer through a pointer of another type, which would break
    // the aliasing rules and could be misaligned. The bytes are taken in the byte order of the
    // host.
    std::memcpy(&element, bytes.data() + k * sizeof(E), sizeof(E));
    if constexpr (std::is_floating_point<E>::value) {
      cells.f(element);
    } else {
      cells.u(element);
    }
  }
}

} // namespace

// ---- one-row types ----

void writeColumnHeader(CSVCells& cells, const CoreString&, bool) {
  names(cells, {"chunk", "timestamp", "value"});
  cells.endRow();
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const CoreString& s, bool) {
  cells.u(chunk);
  cells.u(s.timestamp);
  cells.t(s.value);
  cells.endRow();
  return 1;
}

// A plain string carries no timestamp, so its table has two columns where CoreString has three.
void writeColumnHeader(CSVCells& cells, const std::string&, bool) {
  names(cells, {"chunk", "value"});
  cells.endRow();
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const std::string& s, bool) {
  cells.u(chunk);
  cells.t(s);
  cells.endRow();
  return 1;
}

void writeColumnHeader(CSVCells& cells, const CoreInteger&, bool) {
  names(cells, {"chunk", "timestamp", "value"});
  cells.endRow();
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const CoreInteger& s, bool) {
  cells.u(chunk);
  cells.u(s.timestamp);
  cells.i(s.value);
  cells.endRow();
  return 1;
}

// As with the plain string, there is no timestamp to write, and the value follows the chunk
// directly.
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

void writeColumnHeader(CSVCells& cells, const qvDemodSample&, bool) {
  names(cells, {"chunk", "timestamp", "x", "y", "freq", "phase", "dio", "trigger", "auxin0", "auxin1"});
  cells.endRow();
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const qvDemodSample& s, bool) {
  cells.u(chunk);
  cells.u(s.timestamp);
  cells.f(s.x);
  cells.f(s.y);
  // The frequency passes its own second argument to f, while the other floating-point cells of
  // this row rely on the default.
  cells.f(s.frequency, 14);
  cells.f(s.phase);
  cells.u(s.dio);
  cells.u(s.trigger);
  cells.f(s.auxin0);
  cells.f(s.auxin1);
  cells.endRow();
  return 1;
}

void writeColumnHeader(CSVCells& cells, const qvAuxInSample&, bool) {
  names(cells, {"chunk", "timestamp", "ch0", "ch1"});
  cells.endRow();
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const qvAuxInSample& s, bool) {
  cells.u(chunk);
  cells.u(s.timestamp);
  cells.f(s.ch0);
  cells.f(s.ch1);
  cells.endRow();
  return 1;
}

void writeColumnHeader(CSVCells& cells, const qvDioSample&, bool) {
  names(cells, {"chunk", "timestamp", "bits"});
  cells.endRow();
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const qvDioSample& s, bool) {
  cells.u(chunk);
  cells.u(s.timestamp);
  cells.u(s.dio);
  cells.endRow();
  return 1;
}

void writeColumnHeader(CSVCells& cells, const CoreDouble&, bool) {
  names(cells, {"chunk", "timestamp", "value"});
  cells.endRow();
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const CoreDouble& s, bool) {
  cells.u(chunk);
  cells.u(s.timestamp);
  cells.f(s.value);
  cells.endRow();
  return 1;
}

void writeColumnHeader(CSVCells& cells, const CoreComplex&, bool) {
  names(cells, {"chunk", "timestamp", "real", "imag"});
  cells.endRow();
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const CoreComplex& s, bool) {
  cells.u(chunk);
  cells.u(s.timestamp);
  cells.f(s.real);
  cells.f(s.imag);
  cells.endRow();
  return 1;
}

void writeColumnHeader(CSVCells& cells, const qvTreeChanged&, bool) {
  names(cells, {"chunk", "timestamp", "action", "name"});
  cells.endRow();
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const qvTreeChanged& s, bool) {
  cells.u(chunk);
  cells.u(s.timestamp);
  // The action is written as its number, not as a word.
  cells.u(s.action);
  cells.t(s.name);
  cells.endRow();
  return 1;
}

void writeColumnHeader(CSVCells& cells, const CoreAsyncReply&, bool) {
  names(cells, {"chunk", "timestamp", "sampletimestamp", "command", "resultcode", "tag"});
  cells.endRow();
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const CoreAsyncReply& s, bool) {
  cells.u(chunk);
  cells.u(s.timestamp);
  cells.u(s.sampletimestamp);
  cells.u(s.command);
  // Goes through the signed writer, so a 32-bit code with its top bit set shows as a negative
  // number: 0xFFFFFFFF becomes -1.
  cells.i(static_cast<int32_t>(s.resultcode));
  cells.u(s.tag);
  cells.endRow();
  return 1;
}

void writeColumnHeader(CSVCells& cells, const CoreImpedanceSample&, bool) {
  names(cells, {"chunk", "timestamp", "realz", "imagz", "freq", "phase", "flags", "trigger", "param0",
                "param1", "drive", "bias"});
  cells.endRow();
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const CoreImpedanceSample& s, bool) {
  cells.u(chunk);
  cells.u(s.timestamp);
  cells.f(s.realz);
  cells.f(s.imagz);
  // Same second argument as for the frequency of the demodulator sample; keep the two alike if
  // their columns are to stay comparable.
  cells.f(s.frequency, 14);
  cells.f(s.phase);
  cells.u(s.flags);
  cells.u(s.trigger);
  cells.f(s.param0);
  cells.f(s.param1);
  cells.f(s.drive);
  cells.f(s.bias);
  cells.endRow();
  return 1;
}

void writeColumnHeader(CSVCells& cells, const CoreCounterSample&, bool) {
  names(cells, {"chunk", "timestamp", "counter", "trigger"});
  cells.endRow();
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const CoreCounterSample& s, bool) {
  cells.u(chunk);
  cells.u(s.timestamp);
  // The counter is written as a signed number, unlike the trigger next to it.
  cells.i(s.counter);
  cells.u(s.trigger);
  cells.endRow();
  return 1;
}

void writeColumnHeader(CSVCells& cells, const CoreTriggerSample&, bool) {
  names(cells, {"chunk", "timeStamp", "sampleTick", "trigger", "missedTriggers", "awgTrigger", "dio",
                "sequenceIndex"});
  cells.endRow();
}
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const CoreTriggerSample& s, bool) {
  cells.u(chunk);
  cells.u(s.timestamp);
  cells.u(s.sampletick);
  cells.u(s.trigger);
  cells.u(s.missedtriggers);
  cells.u(s.awgtrigger);
  cells.u(s.dio);
  cells.u(s.sequenceindex);
  cells.endRow();
  return 1;
}

// ---- wave types ----

void writeColumnHeader(CSVCells& cells, const qvPwaWave&, bool) {
  // These names fit only the first row of a wave. The four bin rows after it have their own shape:
  // chunk, timestamp, number of bins, field name, then one cell per bin.
  names(cells, {"chunk", "timestamp", "samplecount", "frequency", "harmonic", "inputselect", "oscselect",
                "mode", "type", "overflow", "commensurable"});
  cells.endRow();
}
// Writes the scalar fields as one row and then turns the bins on their side: each bin field
// becomes a row that runs across all bins.
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const qvPwaWave& s, bool) {
  cells.u(chunk);
  cells.u(s.timestamp);
  cells.u(s.samplecount);
  cells.f(s.frequency, 16);
  cells.u(s.harmonic);
  cells.u(s.inputselect);
  cells.u(s.oscselect);
  cells.u(s.mode);
  cells.u(s.type);
  cells.u(s.overflow);
  cells.u(s.commensurable);
  cells.endRow();
  // Walks all bins once per field and lets the callback write the cell. With 3 bins a row has 4 +
  // 3 = 7 cells; with none it still has the first four.
  const auto binRow = [&](const char* name, auto value) {
    cells.u(chunk);
    cells.u(s.timestamp);
    cells.u(s.bins.size());
    cells.t(name);
    for (const qvPwaBin& bin : s.bins) {
      value(bin);
    }
    cells.endRow();
  };
  binRow("binphase", [&](const qvPwaBin& bin) { cells.f(bin.binphase); });
  binRow("x", [&](const qvPwaBin& bin) { cells.f(bin.x); });
  binRow("y", [&](const qvPwaBin& bin) { cells.f(bin.y); });
  binRow("countbin", [&](const qvPwaBin& bin) { cells.u(bin.countbin); });
  // One scalar row plus four bin rows, whatever the number of bins. The number is fixed by hand,
  // so it has to change along with the binRow calls.
  return 5;
}

// The layout without timestamps has 8 named columns and covers channel 0 only; the other has 41
// and covers all four channels. In both, the last name, wave, stands above the first sample, and
// the remaining samples get empty header cells.
void writeColumnHeader(CSVCells& cells, const qvScopeWave& first, bool timestamped) {
  if (!timestamped) {
    names(cells,
          {"chunk", "timestamp", "dt", "scopechannel", "triggerchannel", "bwlimit", "samplecount", "wave"});
    // Four samples need three empty cells, as the first sits under wave. The check for an empty
    // wave keeps the unsigned subtraction from wrapping to a huge count. This layout looks at
    // wave16 whatever the sample format says.
    emptyCells(cells, first.wave16.empty() ? 0 : first.wave16.size() - 1);
    cells.endRow();
    return;
  }
  names(cells, {"chunk", "timestamp", "triggertimestamp", "dt"});
  channelNames(cells, "channelenable");
  channelNames(cells, "channelinput");
  names(cells, {"triggerenable", "triggerinput"});
  channelNames(cells, "channelbwlimit");
  channelNames(cells, "channelmath");
  channelNames(cells, "channelscaling");
  channelNames(cells, "channeloffset");
  names(cells, {"sequencenumber", "segmentnumber", "totalsegments", "blocknumber", "totalsamples",
                "datatransfermode", "blockmarker", "flags", "sampleformat", "samplecount", "wave"});
  // Here the sample format decides which vector sets the width. Four samples give 41 + 3 = 44
  // header cells, the same as the 40 cells before the samples plus the 4 samples in the row.
  const size_t count = scopeSampleCount(first, scopeSamples(first));
  emptyCells(cells, count == 0 ? 0 : count - 1);
  cells.endRow();
}

// Writes one wave as a single row. Chunk and timestamp are common to both layouts; from there on
// the order of the cells has to follow the matching branch of the header.
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const qvScopeWave& s, bool timestamped) {
  cells.u(chunk);
  cells.u(s.timestamp);
  if (!timestamped) {
    // Only element 0 of the per-channel arrays is written here, and the samples come from wave16
    // without a look at the sample format.
    cells.f(s.dt);
    cells.u(s.channelinput[0]);
    cells.u(s.triggerinput);
    cells.u(s.channelbwlimit[0]);
    cells.u(s.wave16.size());
    for (const int16_t sample : s.wave16) {
      cells.i(sample);
    }
    cells.endRow();
    return 1;
  }
  cells.u(s.triggertimestamp);
  cells.f(s.dt);
  channelValues(cells, s.channelenable);
  channelValues(cells, s.channelinput);
  cells.u(s.triggerenable);
  cells.u(s.triggerinput);
  channelValues(cells, s.channelbwlimit);
  channelValues(cells, s.channelmath);
  channelValues(cells, s.channelscaling);
  channelValues(cells, s.channeloffset);
  cells.u(s.sequencenumber);
  cells.u(s.segmentnumber);
  cells.u(s.totalsegments);
  cells.u(s.blocknumber);
  cells.u(s.totalsamples);
  cells.u(s.datatransfermode);
  cells.u(s.blockmarker);
  cells.u(s.flags);
  cells.u(s.sampleformat);
  // The sample count is written inside the cases, since it is the size of the vector that the
  // format selects.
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
    cells.empty();
    break;
  }
  cells.endRow();
  return 1;
}

void writeColumnHeader(CSVCells& cells, const CoreSweeperWave& first, bool) {
  resultWaveHeader(cells, first.samplecount);
}
// Writes one row per column, the floating-point columns first and the unsigned ones after them. A
// wave without columns writes nothing and returns 0.
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const CoreSweeperWave& s, bool) {
  for (const auto& column : s.doubleColumns) {
    // These three columns pass 16 as the second argument of f, and the other floating-point
    // columns pass 6. The match is on the exact column name, so a renamed column silently falls
    // back to 6.
    const bool frequency =
        column.first == "frequency" || column.first == "frequencypwr" || column.first == "grid";
    columnRow(cells, chunk, s.timestamp, column.first, column.second,
              [&](double value) { cells.f(value, frequency ? 16 : 6); });
  }
  for (const auto& column : s.unsignedColumns) {
    columnRow(cells, chunk, s.timestamp, column.first, column.second,
              [&](unsigned long value) { cells.u(value); });
  }
  // Each column gave one row, so 10 floating-point and 2 unsigned columns make 12.
  return s.doubleColumns.size() + s.unsignedColumns.size();
}

void writeColumnHeader(CSVCells& cells, const CoreSpectrumWave& first, bool) {
  resultWaveHeader(cells, first.samplecount);
}
// Like the sweeper rows, but with floating-point columns only and the default form of f for each
// of them, frequencies included.
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const CoreSpectrumWave& s, bool) {
  for (const auto& column : s.doubleColumns) {
    columnRow(cells, chunk, s.timestamp, column.first, column.second, [&](double value) { cells.f(value); });
  }
  return s.doubleColumns.size();
}

void writeColumnHeader(CSVCells& cells, const CoreAdvisorWave& first, bool) {
  resultWaveHeader(cells, first.samplecount);
}
// Same shape as the spectrum rows; the number of columns is the number of rows.
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const CoreAdvisorWave& s, bool) {
  for (const auto& column : s.columns) {
    columnRow(cells, chunk, s.timestamp, column.first, column.second, [&](double value) { cells.f(value); });
  }
  return s.columns.size();
}

// The name vector stands above the first element only. No empty cells are added, so longer vectors
// run past the end of the header.
void writeColumnHeader(CSVCells& cells, const CoreVectorData&, bool) {
  names(cells, {"chunk", "timestamp", "size", "vector"});
  cells.endRow();
}
// The element type decides how the raw bytes are read: 0 to 3 as unsigned integers of 1, 2, 4 and
// 8 bytes, 4 as float, 5 as double and 6 as text. The size cell counts elements, not bytes.
uint64_t writeRows(CSVCells& cells, uint64_t chunk, const CoreVectorData& s, bool) {
  cells.u(chunk);
  cells.u(s.timestamp);
  // The vector pointer is followed without a check, so the caller has to supply a sample that has
  // one.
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
    // Text counts as one element however long it is: the bytes a, b, 0, c give size 1 and the cell
    // ab. Text without a zero is taken whole. Empty text and unknown element types end up with
    // size 0 and an empty cell.
    if (s.elementType == 6 && !bytes.empty()) {
      // The zero that ends the text is not part of it.
      const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
      cells.u(1);
      cells.t(std::string(bytes.begin(), end));
    } else {
      cells.u(0);
      cells.empty();
    }
    break;
  }
  cells.endRow();
  return 1;
}

} // namespace vextro
