#include "StepResponse.hpp"

#include "Logger.hpp"
#include "QVException.hpp"

#include <boost/numeric/odeint/integrate/integrate_n_steps.hpp>
#include <boost/numeric/odeint/integrate/integrate_times.hpp>
#include <boost/numeric/odeint/stepper/rosenbrock4.hpp>
#include <boost/numeric/ublas/matrix_proxy.hpp>
#include <boost/numeric/ublas/vector.hpp>

namespace vextro {
namespace control {

namespace ublas = boost::numeric::ublas;
namespace odeint = boost::numeric::odeint;

namespace {

using vector_type = ublas::vector<double>;
using Record = std::pair<double, vector_type>;

// The right-hand side dz/dt = Aaug·z + bAug of the state x followed by one
// filter state w per output.
class StateSpaceSys {
public:
  StateSpaceSys(Matrix system, Matrix input, const std::atomic<bool>* cancelFlag)
      : m_system(std::move(system)), m_input(std::move(input)), m_cancelFlag(cancelFlag) {}

  void operator()(const vector_type& z, vector_type& dzdt, double /*t*/) const {
    if (m_cancelFlag != nullptr && m_cancelFlag->load(std::memory_order_relaxed)) {
      QV_THROW(QVInterruptException());
    }
    dzdt = ublas::prod(m_system, z) + ublas::column(m_input, 0);
  }

private:
  Matrix m_system;
  Matrix m_input;
  const std::atomic<bool>* m_cancelFlag;
};

class StateSpaceJacobian {
public:
  explicit StateSpaceJacobian(Matrix system) : m_system(std::move(system)) {}

  void operator()(const vector_type& /*z*/, Matrix& J, double /*t*/, vector_type& dfdt) const {
    J = m_system;
    dfdt = ublas::zero_vector<double>(dfdt.size());
  }

private:
  Matrix m_system;
};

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

template <typename Integrate>
TimeResponse integrate(const StateSpace& model, size_t pointCount, const std::atomic<bool>* cancelFlag,
                       double initialValue, Integrate run) {
  if (pointCount < 2) {
    QV_LOG(warning) << "At least two time points needed to integrate state space..";
    return {};
  }
  requireIntegrable(model);
  const Matrix system = augmentedSystemMatrix(model);
  vector_type z = ublas::scalar_vector<double>(system.size1(), initialValue);
  std::vector<Record> records;
  records.reserve(pointCount);
  auto observer = [&records](const vector_type& state, double t) { records.emplace_back(t, state); };
  run(std::make_pair(StateSpaceSys(system, augmentedInput(model), cancelFlag), StateSpaceJacobian(system)), z,
      observer);
  return evaluateOutputs(model, records);
}

} // namespace

TimeResponse stepResponse(const StateSpace& model, size_t pointCount, const std::atomic<bool>* cancelFlag,
                          double startTime, double endTime, double initialValue) {
  return integrate(model, pointCount, cancelFlag, initialValue,
                   [&](auto system, vector_type& z, auto observer) {
                     const double dt = (endTime - startTime) / static_cast<double>(pointCount - 1);
                     odeint::integrate_n_steps(odeint::rosenbrock4<double>(), system, z, startTime, dt,
                                               pointCount - 1, observer);
                   });
}

TimeResponse stepResponseAt(const StateSpace& model, const std::vector<double>& times,
                            const std::atomic<bool>* cancelFlag, double initialValue) {
  return integrate(model, times.size(), cancelFlag, initialValue,
                   [&](auto system, vector_type& z, auto observer) {
                     const double dt = (times.back() - times.front()) / static_cast<double>(times.size() - 1);
                     odeint::integrate_times(odeint::rosenbrock4<double>(), system, z, times.begin(),
                                             times.end(), dt, observer);
                   });
}

} // namespace control
} // namespace vextro
