#include "FFT/FFTWFPlan.hpp"

#include <fftw3.h>

#include <cstdint>
#include <mutex>

namespace vextro {

namespace fftwf_plan {

/// The single-precision planner's global state is separate from the double
/// one's, so it has a mutex of its own.
std::mutex fftwfPlannerMutex;

} // namespace fftwf_plan

FFTWFBase::~FFTWFBase() {
  if (m_plan != nullptr) {
    std::lock_guard<std::mutex> lock(fftwf_plan::fftwfPlannerMutex);
    fftwf_destroy_plan(m_plan);
  }
}

void FFTWFBase::setSize(size_t n) {
  if (n == m_size) {
    return;
  }
  std::lock_guard<std::mutex> lock(fftwf_plan::fftwfPlannerMutex);
  if (m_plan != nullptr) {
    fftwf_destroy_plan(m_plan);
    m_plan = nullptr;
  }
  m_size = 0;
  if (n == 0 || n > static_cast<size_t>(INT32_MAX)) {
    return;
  }
  m_plan = createPlan(n);
  if (m_plan != nullptr) {
    m_size = n;
  }
}

void FFTWFBase::execute() {
  if (m_size != 0) {
    fftwf_execute(m_plan);
  }
}

fftwf_plan_s* FFTWFRealToComplex::createPlan(size_t n) {
  input.resize(n);
  output.resize(n / 2 + 1);
  return fftwf_plan_dft_r2c_1d(static_cast<int>(n), input.data(),
                               reinterpret_cast<fftwf_complex*>(output.data()), FFTW_ESTIMATE);
}

} // namespace vextro
