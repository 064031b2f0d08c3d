/*
 * Integrates the unit step response of a state-space model with a fixed-step Rosenbrock stepper.
 * The entry function builds one augmented matrix, gives it to both the system and its Jacobian,
 * and lets odeint advance the state while an observer turns each state into an output sample.
 */
#include "RosenbrockStepResponse.hpp"

#include <boost/numeric/odeint.hpp>
#include <boost/numeric/ublas/matrix_proxy.hpp>

namespace vextro {
namespace control {
namespace probe {

namespace {

namespace odeint = boost::numeric::odeint;
namespace ublas = boost::numeric::ublas;
using State = ublas::vector<double>;

// dz/dt = Aaug·z + bAug with z = (x, w), Aaug = [[A, 0], [C, -I]] and
// bAug = [B(:, 0); D(:, 0)].
struct AugmentedSystem {
  Matrix system;
  State input;

  void operator()(const State& z, State& dzdt, double) const { dzdt = ublas::prod(system, z) + input; }
};

struct AugmentedJacobian {
  Matrix system;

  void operator()(const State&, Matrix& j, double, State& dfdt) const {
    // The system is linear, so its Jacobian is the same matrix everywhere, and the constant input
    // makes the time derivative zero.
    j = system;
    dfdt = ublas::zero_vector<double>(system.size1());
  }
};

} // namespace

TimeResponse rosenbrockStepResponse(const StateSpace& model, size_t pointCount, double startTime,
                                    double endTime) {
  const size_t n = model.states();
  const size_t p = model.outputs();
  Matrix system = ublas::zero_matrix<double>(n + p, n + p);
  ublas::project(system, ublas::range(0, n), ublas::range(0, n)) = model.A;
  ublas::project(system, ublas::range(n, n + p), ublas::range(0, n)) = model.C;
  ublas::project(system, ublas::range(n, n + p), ublas::range(n, n + p)) = -ublas::identity_matrix<double>(p);
  State input(n + p);
  for (size_t i = 0; i < n; ++i) {
    input(i) = model.B(i, 0);
  }
  for (size_t i = 0; i < p; ++i) {
    input(n + i) = model.D(i, 0);
  }
  TimeResponse result;
  const auto observe = [&](const State& z, double t) {
    // The output is computed from the model's own states; the w part of z is integrated but not
    // read.
    double value = model.D(0, 0);
    for (size_t j = 0; j < n; ++j) {
      value += model.C(0, j) * z(j);
    }
    result.emplace_back(t, value);
  };
  State z = ublas::zero_vector<double>(n + p);
  // Five points from 0 to 2 give dt = 0.5 and four steps. The observer also sees the start state,
  // which makes five samples. pointCount must be at least 2.
  const double dt = (endTime - startTime) / static_cast<double>(pointCount - 1);
  odeint::integrate_n_steps(odeint::rosenbrock4<double>(),
                            std::make_pair(AugmentedSystem{system, input}, AugmentedJacobian{system}), z,
                            startTime, dt, pointCount - 1, observe);
  return result;
}

} // namespace probe
} // namespace control
} // namespace vextro
