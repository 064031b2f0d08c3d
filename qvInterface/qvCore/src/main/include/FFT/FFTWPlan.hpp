#pragma once
// Double-precision FFTW plans with their input and output buffers, sized on
// demand and kept until the length changes. Plans are made with
// FFTW_ESTIMATE; making and destroying them is serialised process-wide
// (FFTW's planner is not thread-safe), executing them is not. One wrapper
// is used by one thread at a time.

#include <complex>
#include <cstddef>
#include <new>
#include <vector>

struct fftw_plan_s;

namespace vextro {

/// Lengths above n (and above INT32_MAX, whatever n is) get no plan, as a
/// length FFTW cannot plan; the tests lower it to reach that branch.
void setFFTWPlanLengthLimit(size_t n);

/// fftw_malloc and fftw_free: memory with FFTW's SIMD alignment.
void* fftwAllocate(size_t bytes);
void fftwRelease(void* memory) noexcept;

template <class T> struct FFTWAllocator {
  using value_type = T;
  FFTWAllocator() = default;
  template <class U> FFTWAllocator(const FFTWAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    void* memory = fftwAllocate(n * sizeof(T));
    if (memory == nullptr) {
      throw std::bad_alloc();
    }
    return static_cast<T*>(memory);
  }
  void deallocate(T* p, size_t) noexcept { fftwRelease(p); }
  template <class U> bool operator==(const FFTWAllocator<U>&) const noexcept { return true; }
  template <class U> bool operator!=(const FFTWAllocator<U>&) const noexcept { return false; }
};

using FFTWComplexVector = std::vector<std::complex<double>, FFTWAllocator<std::complex<double>>>;
using FFTWRealVector = std::vector<double, FFTWAllocator<double>>;

class FFTWBase {
public:
  FFTWBase() = default;
  FFTWBase(const FFTWBase&) = delete;
  FFTWBase& operator=(const FFTWBase&) = delete;
  /// Destroys the plan under the planner mutex.
  virtual ~FFTWBase();

  /// Plans a transform of length n unless planned for n already; the
  /// buffers are resized to fit. A length FFTW cannot plan leaves no plan.
  void setSize(size_t n);
  /// Runs the plan on the buffers; nothing without a plan.
  void execute();
  /// The planned length; 0 without a plan.
  size_t size() const { return m_size; }

protected:
  /// Resizes the buffers for n and plans from input to output (the caller
  /// holds the planner mutex); null when FFTW gives no plan.
  virtual fftw_plan_s* createPlan(size_t n) = 0;

private:
  void destroyPlan();

  size_t m_size = 0;
  fftw_plan_s* m_plan = nullptr;
};

/// Forward transform of n complex values to n complex values.
class FFTWComplexToComplex : public FFTWBase {
public:
  FFTWComplexVector input;
  FFTWComplexVector output;

protected:
  fftw_plan_s* createPlan(size_t n) override;
};

/// Forward transform of n real values to n/2 + 1 complex values.
class FFTWRealToComplex : public FFTWBase {
public:
  FFTWRealVector input;
  FFTWComplexVector output;

protected:
  fftw_plan_s* createPlan(size_t n) override;
};

/// FFTWRealToComplex in one buffer: the n real values at its start, the
/// n/2 + 1 complex values in their place. FFTW plans it in about half the
/// time of the other for long transforms.
class FFTWRealToComplexInPlace : public FFTWBase {
public:
  double* input() { return reinterpret_cast<double*>(m_data.data()); }
  const FFTWComplexVector& output() const { return m_data; }

protected:
  fftw_plan_s* createPlan(size_t n) override;

private:
  FFTWComplexVector m_data;
};

/// Unnormalised inverse of FFTWRealToComplex: n/2 + 1 complex values to n
/// real values, n times the inverse transform. Overwrites its input.
class FFTWComplexToReal : public FFTWBase {
public:
  FFTWComplexVector input;
  FFTWRealVector output;

protected:
  fftw_plan_s* createPlan(size_t n) override;
};

} // namespace vextro
