// Chunks of waves (PWA, sweeper, spectrum, advisor) become a list with one
// dict per wave: header fields as Python scalars, columns as 1-D arrays of
// the wave's own lengths.

#include "ChunkConversions.hpp"
#include "NumpyArray.hpp"

#include "CoreNode/PwaWaveFields.hpp"
#include "CoreNode/ResultWaveFields.hpp"
#include "PythonValues.hpp"
#include "RecordDictList.hpp"
#include "SampleColumns.hpp"

#include <utility>

namespace vextro {

using python::column;
using python::NumpyType;

namespace {

template <size_t... I>
void addPwaBins(boost::python::dict& d, const qvPwaWave& wave, std::index_sequence<I...>) {
  using recordfields::RecordField;
  python::addColumns(d, wave.bins, python::ArrayShape::vector(wave.bins.size()),
                     column(RecordField<pwaBinFields[I]>::name, RecordField<pwaBinFields[I]>::member)...);
}

/// The fields of `Order` of `wave` under their own names.
template <const auto& Order, class Wave> void addFields(boost::python::dict& d, const Wave& wave) {
  recordfields::forEachField<Order>([&](auto f) { d[f.name] = scalarFieldValue(wave.*f.member); });
}

void pwaWaveToDict(boost::python::dict& d, const qvPwaWave& wave) {
  addPwaBins(d, wave, std::make_index_sequence<std::size(pwaBinFields)>{});
  addFields<pwaHeaderOrder>(d, wave);
}

template <class Columns> void addDoubleColumns(boost::python::dict& d, const Columns& columns) {
  for (const auto& c : columns) {
    d[stringToPython(c.first)] =
        python::copyToNumpyArray(python::NumpyType<double>::value, c.second.data(), c.second.size());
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
  recordfields::forEachField<allSweeperFields>([&](auto f) {
    const char* besideColumn = recordfields::valueFor(pythonSweeperNamesBesideColumn, f.id, f.name);
    const bool renamed = besideColumn != f.name &&
                         (wave.doubleColumns.count(f.name) != 0 || wave.unsignedColumns.count(f.name) != 0);
    d[renamed ? besideColumn : f.name] = scalarFieldValue(wave.*f.member);
  });
  addDoubleColumns(d, wave.doubleColumns);
  addUnsignedColumns(d, wave.unsignedColumns);
}

void spectrumWaveToDict(boost::python::dict& d, const CoreSpectrumWave& wave) {
  addFields<allSpectrumFields>(d, wave);
  addDoubleColumns(d, wave.doubleColumns);
  addUnsignedColumns(d, wave.unsignedColumns);
}

void advisorWaveToDict(boost::python::dict& d, const CoreAdvisorWave& wave) {
  addFields<allAdvisorFields>(d, wave);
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
