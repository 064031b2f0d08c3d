#pragma once
// The single-precision counterpart of FFTWPlan.hpp, for the scope module's
// spectra: plans made with FFTW_ESTIMATE under a process-wide mutex of
// their own, kept until the length changes.

#include "FFT/FFTWPlan.hpp"

#include <complex>
#include <cstddef>
#include <vector>

struct fftwf_plan_s;

namespace vextro {

using FFTWFComplexVector = std::vector<std::complex<float>, FFTWAllocator<std::complex<float>>>;
using FFTWFRealVector = std::vector<float, FFTWAllocator<float>>;

class FFTWFBase {
public:
  FFTWFBase() = default;
  FFTWFBase(const FFTWFBase&) = delete;
  FFTWFBase& operator=(const FFTWFBase&) = delete;
  /// Destroys the plan under the planner mutex.
  virtual ~FFTWFBase();

  /// Plans a transform of length n unless planned for n already. A length
  /// FFTW cannot plan leaves no plan (size 0).
  void setSize(size_t n);
  /// Runs the plan on the buffers; nothing without a plan.
  void execute();
  size_t size() const { return m_size; }

protected:
  /// Resizes the buffers for n and plans (the caller holds the mutex).
  virtual fftwf_plan_s* createPlan(size_t n) = 0;

private:
  size_t m_size = 0;
  fftwf_plan_s* m_plan = nullptr;
};

/// Forward transform of n real values to n/2 + 1 complex values.
class FFTWFRealToComplex : public FFTWFBase {
public:
  FFTWFRealVector input;
  FFTWFComplexVector output;

protected:
  fftwf_plan_s* createPlan(size_t n) override;
};

} // namespace vextro
