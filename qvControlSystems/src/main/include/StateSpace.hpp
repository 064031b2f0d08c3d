#pragma once
// Linear time-invariant systems in state-space form, dx/dt = A x + B u and
// y = C x + D u, built from transfer functions in controllable canonical
// form, and their series and feedback connections.

#include "TransferFn.hpp"

#include <boost/numeric/ublas/matrix.hpp>

#include <string>

namespace vextro {
namespace control {

using Matrix = boost::numeric::ublas::matrix<double>;

/// Descriptive properties; no computation reads them.
struct StateSpaceProps {
  StateSpaceProps() = default;
  /// Leaves delay 0.
  StateSpaceProps(bool flag, boost::numeric::ublas::matrix<std::string> inputNames, std::string name,
                  std::string inputName, std::string outputName, double samplingTime, double inputValue,
                  double outputValue);

  bool flag = false;
  /// One (empty) name per input in a model built from a transfer function
  /// of order one or more.
  boost::numeric::ublas::matrix<std::string> inputNames;
  double delay = 0;
  /// 0 for continuous time; every model is integrated as continuous.
  double samplingTime = 0;
  double inputValue = 0;
  double outputValue = 0;
  std::string name;
  std::string inputName;
  std::string outputName;
};

class StateSpace {
public:
  /// No states and the unit static gain: D = [1].
  StateSpace();
  /// The controllable canonical form of g. Throws QVException for an
  /// improper g (leading denominator coefficient 0).
  explicit StateSpace(const TransferFn& g);

  size_t states() const { return A.size1(); }
  size_t inputs() const { return B.size2(); }
  size_t outputs() const { return C.size1(); }

  Matrix A;
  Matrix B;
  Matrix C;
  Matrix D;
  StateSpaceProps props;
};

/// The input drives `first`, whose output drives `second`. State: second's
/// states, then first's. Throws QVException unless first's outputs match
/// second's inputs.
StateSpace series(const StateSpace& first, const StateSpace& second);
/// Negative feedback: reference minus back's output drives forward, whose
/// output drives back and is the result's output. State: forward's states,
/// then back's. Throws QVException when the loop is algebraically singular
/// or the inputs of each do not match the outputs of the other.
StateSpace feedback(const StateSpace& forward, const StateSpace& back);
/// [[M1, 0], [0, M2]].
Matrix blockDiagonal(const Matrix& M1, const Matrix& M2);

} // namespace control
} // namespace vextro
