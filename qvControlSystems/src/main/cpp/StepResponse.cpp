#include "StepResponse.hpp"

#include "Logger.hpp"
#include "MatrixExponential.hpp"
#include "QVException.hpp"

#include <boost/numeric/ublas/matrix_proxy.hpp>
#include <boost/numeric/ublas/vector.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {
namespace control {

namespace ublas = boost::numeric::ublas;

namespace {

using vector_type = ublas::vector<double>;
using Record = std::pair<double, vector_type>;

void throwIfCancelled(const std::atomic<bool>* cancelFlag) {
  if (cancelFlag != nullptr && cancelFlag->load(std::memory_order_relaxed)) {
    QV_THROW(QVInterruptException());
  }
}

// [[A, 0], [C, -I]].
Matrix augmentedSystemMatrix(const StateSpace& model) {
  const size_t n = model.states();
  const size_t p = model.outputs();
  Matrix aug = ublas::zero_matrix<double>(n + p, n + p);
  ublas::project(aug, ublas::range(0, n), ublas::range(0, n)) = model.A;
  ublas::project(aug, ublas::range(n, n + p), ublas::range(0, n)) = model.C;
  ublas::project(aug, ublas::range(n, n + p), ublas::range(n, n + p)) = -ublas::identity_matrix<double>(p);
  return aug;
}

// [B(:, 0); D(:, 0)]: the unit step acts on the first input only.
Matrix augmentedInput(const StateSpace& model) {
  const size_t n = model.states();
  Matrix input(n + model.outputs(), 1);
  ublas::project(input, ublas::range(0, n), ublas::range(0, 1)) =
      ublas::project(model.B, ublas::range(0, n), ublas::range(0, 1));
  ublas::project(input, ublas::range(n, n + model.outputs()), ublas::range(0, 1)) =
      ublas::project(model.D, ublas::range(0, model.outputs()), ublas::range(0, 1));
  return input;
}

void requireIntegrable(const StateSpace& model) {
  const size_t n = model.states();
  if (model.A.size2() != n || model.B.size1() != n || model.C.size2() != n || model.inputs() == 0 ||
      model.outputs() == 0 || model.D.size1() != model.outputs() || model.D.size2() != model.inputs()) {
    QV_THROW(QVException("State space matrices have inconsistent sizes."));
  }
}

// y = C(0, :)·x + D(0, 0): the output for the unit step on the first input.
TimeResponse evaluateOutputs(const StateSpace& model, const std::vector<Record>& records) {
  TimeResponse result;
  result.reserve(records.size());
  const size_t n = model.states();
  for (const Record& record : records) {
    double value = model.D(0, 0);
    for (size_t j = 0; j < n; ++j) {
      value += model.C(0, j) * record.second(j);
    }
    result.emplace_back(record.first, value);
  }
  return result;
}

// The exact step of dz/dt = Aaug·z + bAug over a time h with the input held
// constant: z ← Φ·z + γ, where [[Φ, γ], [0, 1]] = e^(h·[[Aaug, bAug], [0, 0]]).
// A fixed stiff step per grid spacing left modes much faster than the
// spacing undamped for several points, and the sub-steps that would damp
// them cost hundreds of thousands of steps on the advisors' loops.
class ExactStep {
public:
  ExactStep(const Matrix& system, const Matrix& input) : m_system(system), m_input(input) {}

  // Spacings of one grid differ by the rounding of their times (timeScale);
  // one exponential serves them all.
  void advance(vector_type& z, double h, double timeScale) {
    if (!(std::abs(h - m_h) <= 4 * std::numeric_limits<double>::epsilon() * timeScale)) {
      discretise(h);
    }
    z = ublas::prod(m_transition, z) + m_offset;
  }

private:
  void discretise(double h) {
    const size_t n = m_system.size1();
    Matrix scaled = ublas::zero_matrix<double>(n + 1, n + 1);
    ublas::project(scaled, ublas::range(0, n), ublas::range(0, n)) = h * m_system;
    ublas::project(scaled, ublas::range(0, n), ublas::range(n, n + 1)) = h * m_input;
    const Matrix e = matrixExponential(scaled);
    m_transition = ublas::project(e, ublas::range(0, n), ublas::range(0, n));
    m_offset = ublas::column(e, n);
    m_offset.resize(n);
    m_h = h;
  }

  const Matrix& m_system;
  const Matrix& m_input;
  double m_h = std::nan("");
  Matrix m_transition;
  vector_type m_offset;
};

// Records z at times(k) for k = 0 .. pointCount − 1, stepping exactly from
// one to the next; the flag is read before every step.
template <typename Times>
TimeResponse integrate(const StateSpace& model, size_t pointCount, const std::atomic<bool>* cancelFlag,
                       double initialValue, Times times) {
  if (pointCount < 2) {
    QV_LOG(warning) << "At least two time points needed to integrate state space..";
    return {};
  }
  requireIntegrable(model);
  const Matrix system = augmentedSystemMatrix(model);
  const Matrix input = augmentedInput(model);
  ExactStep step(system, input);
  vector_type z = ublas::scalar_vector<double>(system.size1(), initialValue);
  std::vector<Record> records;
  records.reserve(pointCount);
  throwIfCancelled(cancelFlag);
  records.emplace_back(times(0), z);
  for (size_t k = 1; k < pointCount; ++k) {
    throwIfCancelled(cancelFlag);
    const double t = times(k);
    const double previous = records.back().first;
    step.advance(z, t - previous, std::max(std::abs(t), std::abs(previous)));
    records.emplace_back(t, z);
  }
  return evaluateOutputs(model, records);
}

} // namespace

TimeResponse stepResponse(const StateSpace& model, size_t pointCount, const std::atomic<bool>* cancelFlag,
                          double startTime, double endTime, double initialValue) {
  const double dt = pointCount < 2 ? 0.0 : (endTime - startTime) / static_cast<double>(pointCount - 1);
  return integrate(model, pointCount, cancelFlag, initialValue,
                   [&](size_t k) { return startTime + static_cast<double>(k) * dt; });
}

TimeResponse stepResponseAt(const StateSpace& model, const std::vector<double>& times,
                            const std::atomic<bool>* cancelFlag, double initialValue) {
  return integrate(model, times.size(), cancelFlag, initialValue, [&](size_t k) { return times[k]; });
}

} // namespace control
} // namespace vextro
