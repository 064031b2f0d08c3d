#pragma once
// The thread of the FFT worker. Per job and row, each frequency-domain
// signal's first N columns (N the largest power of two within the row, or
// within the samples of a preview row) are windowed and transformed: a
// complex pair as x + iy, a phase unwrapped and less its end-to-end line, any
// other signal as real values. The spectrum is stored unscaled with its
// amplitude scale 1 / (gain * N) and the window's noise bandwidth.
//
// Plans and windows live per signal name for the worker's lifetime; a plan
// is made again when N changes. A spectrum that cannot be made (unknown
// window, no plan, fewer than 2 points) is NaN and logged; the job goes on.

#include "CoreModule/DataAcquisition/MetaDataQueues.hpp"
#include "FFT/FFTWPlan.hpp"
#include "FFT/FFTWindowCache.hpp"
#include "QVBaseImpl.hpp"

#include <map>
#include <memory>
#include <string>

namespace vextro {
namespace impl {

/// Plans, buffers and windows of one signal name.
struct RawFFT {
  FFTWComplexToComplex complexFFT;
  FFTWRealToComplexInPlace realFFT;
  FFTWindowCache windows;
};

class FFTCalcImpl : public QVBaseImpl {
public:
  FFTCalcImpl(ChildExceptionSlot* workerContext, std::shared_ptr<MetaDataQueues> queues);
  ~FFTCalcImpl() override;

  void onStart() override;
  /// Moves the oldest input job, with its spectra, to the output; without a
  /// job sleeps 10 ms.
  void run() override;
  /// Adds the spectra of every frequency-domain signal of `job`.
  void process(TriggerMetaData& job);

private:
  void transform(const NodeTrigMetaData& row, const std::string& name, FFTMetaData& signal);

  std::shared_ptr<MetaDataQueues> m_queues;
  std::map<std::string, std::shared_ptr<RawFFT>> m_rawFFTs;
};

} // namespace impl
} // namespace vextro
