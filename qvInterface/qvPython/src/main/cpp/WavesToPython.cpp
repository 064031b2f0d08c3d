// Chunks of waves (PWA, sweeper, spectrum, advisor) become a list with one
// dict per wave: header fields as Python scalars, columns as 1-D arrays of
// the wave's own lengths.

#include "ChunkConversions.hpp"
#include "NumpyArray.hpp"

#include "CoreNode/PwaWaveFields.hpp"
#include "PythonValues.hpp"
#include "RecordDictList.hpp"
#include "SampleColumns.hpp"

#include <type_traits>
#include <utility>

namespace vextro {

using python::column;

namespace {

template <size_t... I> void addPwaBins(boost::python::dict& d, const qvPwaWave& wave, std::index_sequence<I...>) {
  using recordfields::RecordField;
  python::addColumns(d, wave.bins, python::ArrayShape::vector(wave.bins.size()),
                     column(RecordField<pwaBinFields[I]>::name, RecordField<pwaBinFields[I]>::member)...);
}

void pwaWaveToDict(boost::python::dict& d, const qvPwaWave& wave) {
  addPwaBins(d, wave, std::make_index_sequence<std::size(pwaBinFields)>{});
  recordfields::forEachField<pwaHeaderOrder>([&](auto f) {
    const auto& value = wave.*f.member;
    if constexpr (std::is_same<typename decltype(f)::Type, uint8_t>::value) {
      d[f.name] = unsigned{value};
    } else {
      d[f.name] = value;
    }
  });
}

/// The fields every result wave starts with.
template <class Wave>
void addWaveHeader(boost::python::dict& d, const Wave& wave, const char* flagsKey = "flags") {
  d["timestamp"] = wave.timestamp;
  d["samplecount"] = wave.samplecount;
  d[flagsKey] = unsigned{wave.flags};
  d["sampleformat"] = unsigned{wave.sampleformat};
}

template <class Columns> void addDoubleColumns(boost::python::dict& d, const Columns& columns) {
  for (const auto& c : columns) {
    d[stringToPython(c.first)] =
        python::copyToNumpyArray(NumpyType<double>::value, c.second.data(), c.second.size());
  }
}

template <class Columns> void addUnsignedColumns(boost::python::dict& d, const Columns& columns) {
  for (const auto& c : columns) {
    d[stringToPython(c.first)] = uint64VectorToNumpyArray(c.second);
  }
}

void sweeperWaveToDict(boost::python::dict& d, const CoreSweeperWave& wave) {
  // Impedance sweeps have a column "flags" of per-point flags; the wave's own
  // flags byte then moves to "sweeperflags" so that neither is lost.
  const bool flagsColumn = wave.doubleColumns.count("flags") != 0 || wave.unsignedColumns.count("flags") != 0;
  addWaveHeader(d, wave, flagsColumn ? "sweeperflags" : "flags");
  d["sweepmode"] = unsigned{wave.sweepmode};
  d["bandwidthmode"] = unsigned{wave.bandwidthmode};
  addDoubleColumns(d, wave.doubleColumns);
  addUnsignedColumns(d, wave.unsignedColumns);
}

void spectrumWaveToDict(boost::python::dict& d, const CoreSpectrumWave& wave) {
  addWaveHeader(d, wave);
  d["spectrummode"] = unsigned{wave.spectrummode};
  d["window"] = unsigned{wave.window};
  d["bandwidth"] = wave.bandwidth;
  d["rate"] = wave.rate;
  d["center"] = wave.center;
  d["resolution"] = wave.resolution;
  d["aliasingreject"] = wave.aliasingreject;
  d["nenbw"] = wave.nenbw;
  d["overlap"] = wave.overlap;
  addDoubleColumns(d, wave.doubleColumns);
  addUnsignedColumns(d, wave.unsignedColumns);
}

void advisorWaveToDict(boost::python::dict& d, const CoreAdvisorWave& wave) {
  addWaveHeader(d, wave);
  addDoubleColumns(d, wave.columns);
}

} // namespace

boost::python::object pwaChunkToPython(const qvDataChunk<qvPwaWave>& chunk, bool) {
  return recordDictList(chunk, pwaWaveToDict);
}

boost::python::object sweeperChunkToPython(const qvDataChunk<CoreSweeperWave>& chunk, bool) {
  return recordDictList(chunk, sweeperWaveToDict);
}

boost::python::object spectrumChunkToPython(const qvDataChunk<CoreSpectrumWave>& chunk, bool) {
  return recordDictList(chunk, spectrumWaveToDict);
}

boost::python::object advisorChunkToPython(const qvDataChunk<CoreAdvisorWave>& chunk, bool) {
  return recordDictList(chunk, advisorWaveToDict);
}

} // namespace vextro
