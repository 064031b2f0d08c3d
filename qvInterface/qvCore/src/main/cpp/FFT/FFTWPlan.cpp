/*
 * Runs double-precision one-dimensional FFTs through plans that the wrapper objects own. setSize()
 * builds a plan through the derived class's createPlan(), which sizes the buffers first; the
 * caller then fills the input and calls execute(). Creating and destroying plans share one mutex,
 * while execute() takes none. The length limit is an atomic that can be lowered at run time.
 */
#include "FFT/FFTWPlan.hpp"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace vextro {

namespace fftw_plan {

/// FFTW's planner keeps global state: every plan creation and destruction
/// of these wrappers holds this mutex.
std::mutex fftwPlannerMutex;

/// FFTW takes int lengths.
constexpr size_t longestPlannable = INT32_MAX;
std::atomic<size_t> planLengthLimit{longestPlannable};

// 0 means the length cannot be planned, which setSize() treats like an empty size.
int planLength(size_t n) {
  return n > planLengthLimit.load(std::memory_order_relaxed) ? 0 : static_cast<int>(n);
}

} // namespace fftw_plan

void setFFTWPlanLengthLimit(size_t n) {
  fftw_plan::planLengthLimit.store(std::min(n, fftw_plan::longestPlannable), std::memory_order_relaxed);
}

void* fftwAllocate(size_t bytes) {
  return fftw_malloc(bytes);
}

void fftwRelease(void* memory) noexcept {
  fftw_free(memory);
}

FFTWBase::~FFTWBase() {
  destroyPlan();
}

void FFTWBase::setSize(size_t n) {
  if (n == m_size) {
    return;
  }
  std::lock_guard<std::mutex> lock(fftw_plan::fftwPlannerMutex);
  if (m_plan != nullptr) {
    fftw_destroy_plan(m_plan);
    m_plan = nullptr;
  }
  // Until a new plan exists the size is 0, so execute() does nothing after a refused length or a
  // failed plan.
  m_size = 0;
  if (n == 0 || fftw_plan::planLength(n) == 0) {
    return;
  }
  m_plan = createPlan(n);
  if (m_plan != nullptr) {
    m_size = n;
  }
}

void FFTWBase::execute() {
  if (m_size != 0) {
    fftw_execute(m_plan);
  }
}

void FFTWBase::destroyPlan() {
  if (m_plan != nullptr) {
    std::lock_guard<std::mutex> lock(fftw_plan::fftwPlannerMutex);
    fftw_destroy_plan(m_plan);
    m_plan = nullptr;
  }
}

fftw_plan_s* FFTWComplexToComplex::createPlan(size_t n) {
  // The plan keeps the buffer addresses, so the buffers must not be reallocated before the next
  // setSize().
  input.resize(n);
  output.resize(n);
  return fftw_plan_dft_1d(fftw_plan::planLength(n), reinterpret_cast<fftw_complex*>(input.data()),
                          reinterpret_cast<fftw_complex*>(output.data()), FFTW_FORWARD, FFTW_ESTIMATE);
}

fftw_plan_s* FFTWRealToComplex::createPlan(size_t n) {
  input.resize(n);
  output.resize(n / 2 + 1);
  return fftw_plan_dft_r2c_1d(fftw_plan::planLength(n), input.data(),
                              reinterpret_cast<fftw_complex*>(output.data()), FFTW_ESTIMATE);
}

fftw_plan_s* FFTWRealToComplexInPlace::createPlan(size_t n) {
  // One buffer serves both sides: 8 samples give 5 complex bins, which is room for 10 doubles.
  m_data.resize(n / 2 + 1);
  return fftw_plan_dft_r2c_1d(fftw_plan::planLength(n), input(),
                              reinterpret_cast<fftw_complex*>(m_data.data()), FFTW_ESTIMATE);
}

fftw_plan_s* FFTWComplexToReal::createPlan(size_t n) {
  // A complex-to-real transform may overwrite its input, so refill it before each execute().
  input.resize(n / 2 + 1);
  output.resize(n);
  return fftw_plan_dft_c2r_1d(fftw_plan::planLength(n), reinterpret_cast<fftw_complex*>(input.data()),
                              output.data(), FFTW_ESTIMATE);
}

} // namespace vextro
