// Spectra in the data acquisition module's grids: the FFT worker's
// unscaled transform of a row becomes one grid row of amplitudes (real,
// imaginary, absolute, phase) or of the demodulator filter's response on the
// same frequencies, with the frequency axis in the chunk header.

#include "CoreModule/DataAcquisition/DataAcquisitionModuleImpl.hpp"

#include "CoreModule/DataAcquisition/DataAcquisitionModuleSigInfo.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {
namespace impl {

// Works out the frequency axis and the filter data for the header, then writes the bins into the
// current grid row. A plain spectrum runs from 0 Hz upwards; a complex pair has its negative
// frequencies first. The header is returned even if no row is written.
GridRowHeader DataAcquisitionModuleImpl::writeSpectrumRow(const NodeTrigMetaData& row,
                                                          const DataAcquisitionModuleSigInfo& info,
                                                          const FFTMetaData& spectrum, GridAccumulator& acc,
                                                          qvDataChunk<CoreDouble>& chunk,
                                                          bool writeIncomplete) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::complex<double>>& s = spectrum.spectrum;
  const uint64_t n = s.size();
  // At least 1, since it divides the bin width and is the distance between the columns written.
  const uint64_t decimation = std::max<uint64_t>(1, spectrum.decimation);
  const double timeConstant = spectrum.filterTimeConstant;
  const bool complexPair = spectrum.complexMode == SIGNAL_COMPLEX_PAIR;
  GridRowHeader header;
  // A NaN time constant stands for an unknown filter, and the header then keeps its initial filter
  // fields.
  if (!std::isnan(timeConstant)) {
    header.moduleFlags = static_cast<uint32_t>(spectrum.window) & 3u;
    header.filterOrder = spectrum.filterOrder;
    header.filterTimeConstant = timeConstant;
  }
  header.center = spectrum.centerFrequency;
  // The inverse of the transformed time span: 1000 points at 1000 ticks of 1 µs last 1 s, which
  // gives 1 Hz.
  const double binWidth = 1.0 / (static_cast<double>(spectrum.fftLength) * spectrum.timebase *
                                 static_cast<double>(spectrum.gridStep));
  const uint64_t half = complexPair ? n / 2 : n;
  header.colDelta = binWidth / static_cast<double>(decimation);
  if (complexPair) {
    // For 8 bins of 1 Hz and decimation 1 this is -3 Hz: bins 5 to 7 fill columns 0 to 2, and 0 Hz
    // falls on column 3.
    header.colOffset = (1.0 - static_cast<double>(n * decimation / 2)) * header.colDelta;
  }
  // Only a known filter has a response; without it the output stays NaN.
  const FilterResponse* filter =
      info.fftOperation == FFT_OPERATION_FILTER && !std::isnan(timeConstant)
          ? &transferFunctions->curve(binWidth, timeConstant, spectrum.filterOrder, half)
          : nullptr;
  const double scale = spectrum.amplitudeScale;
  // The filter index is separate from the bin because the response is the same for both signs of
  // the frequency and is held for the positive side only.
  const auto value = [&](uint64_t bin, uint64_t filterIndex, double factor) {
    const int32_t operation = info.fftOperation;
    // Absolute value and phase need both parts. A part the operation does not use is NaN and is
    // not read.
    const bool hasReal =
        operation == FFT_OPERATION_REAL || operation == FFT_OPERATION_ABS || operation == FFT_OPERATION_PHASE;
    const bool hasImag =
        operation == FFT_OPERATION_IMAG || operation == FFT_OPERATION_ABS || operation == FFT_OPERATION_PHASE;
    const double re = hasReal ? scale * factor * s[bin].real() : nan;
    const double im = hasImag ? scale * factor * s[bin].imag() : nan;
    switch (operation) {
    case FFT_OPERATION_REAL:
      return re;
    case FFT_OPERATION_IMAG:
      return im;
    case FFT_OPERATION_ABS:
      return std::sqrt(re * re + im * im);
    case FFT_OPERATION_PHASE:
      return std::atan2(im, re);
    case FFT_OPERATION_FILTER:
      return filter != nullptr && filterIndex < filter->magnitude.size() ? filter->magnitude[filterIndex]
                                                                         : nan;
    default:
      return nan;
    }
  };
  bool complete = false;
  // Once the grid has all its rows, nothing more is written.
  if (currentRow < acc.rows) {
    const uint64_t outRow = prepareGridRow(acc, chunk, row, writeIncomplete);
    const uint64_t repetitions = triggerSettings.gridRepetitions;
    const auto write = [&](uint64_t bin, uint64_t column, uint64_t filterIndex, double factor) {
      // The call stands left of the || so that it runs for every cell; the other way round, cells
      // would be skipped once one had reported completion.
      complete = accumulateCell(outRow, acc.cols, 0, column, chunk, acc, value(bin, filterIndex, factor), row,
                                info, repetitions, currentRow, writeIncomplete) ||
                 complete;
    };
    uint64_t column = 0;
    if (complexPair) {
      // The negative frequencies first, so that 0 Hz lies in the middle.
      for (uint64_t bin = half + 1; bin < n; ++bin) {
        column += decimation;
        write(bin, column - 1, n - bin, 1.0);
      }
      // Moves on to the column of 0 Hz: with 8 bins and decimation 2 the last negative bin is in
      // column 5, and 6 + 1 gives 7, matching the offset of -7 columns.
      column += decimation - 1;
    }
    for (uint64_t bin = 0; bin < half; ++bin, column += decimation) {
      // A one-sided spectrum carries the amplitude of the missing negative side too, so each bin
      // but 0 Hz is doubled.
      double factor = bin == 0 ? 1.0 : 2.0;
      if (spectrum.complexMode == SIGNAL_PHASE_DERIVATIVE) {
        // A derivative in time is a multiplication by frequency: bin 3 at 0.5 Hz per bin gives 2 *
        // 1.5 = 3, and bin 0 becomes 0.
        factor *= static_cast<double>(bin) * binWidth;
      } else if (complexPair) {
        // Both sides are written here, so nothing has to be doubled.
        factor = 1.0;
      }
      write(bin, column, bin, factor);
    }
  }
  // Once set by a completed cell, the flag is not cleared by later rows here.
  gridStart = gridStart || complete;
  header.nenbw = spectrum.nenbw;
  return header;
}

} // namespace impl
} // namespace vextro
