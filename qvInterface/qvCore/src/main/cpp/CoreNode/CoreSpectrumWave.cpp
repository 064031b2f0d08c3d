/*
 * Holds a zoom FFT result as five columns found by name, each created at the full sample count and
 * filled with NaN, so a point not yet written cannot pass for a measured zero. Construction
 * refuses other result types before it creates a column.
 */
#include "CoreNode/CoreSpectrumWave.hpp"

#include "CoreNode/ResultWaveColumns.hpp"
#include "QVException.hpp"

namespace vextro {

CoreSpectrumWave::CoreSpectrumWave(SpectrumResultType_enum type, size_t sampleCount)
    : samplecount(sampleCount), sampleformat(type) {
  if (type != SPECTRUM_RESULT_ZOOMFFT) {
    QV_THROW(QVAPIException("Unknown type for spectrum wave."));
  }
  for (const char* name : {"grid", "filter", "x", "y", "r"}) {
    doubleColumns.emplace(name, std::vector<double>(sampleCount, qvNaN));
  }
}

const std::vector<double>& CoreSpectrumWave::getVector(const std::string& name) const {
  return detail::findColumn(doubleColumns, spareDouble, samplecount, name);
}

// The column is either this wave's own or its mutable spare vector.
std::vector<double>& CoreSpectrumWave::getVector(const std::string& name) {
  return const_cast<std::vector<double>&>(static_cast<const CoreSpectrumWave&>(*this).getVector(name));
}

} // namespace vextro
