/*
 * Builds state-space models from transfer functions and joins them in series or in a negative
 * feedback loop. The constructor writes a ratio of polynomials as a chain of states plus a direct
 * gain D. series and feedback stack the states of both models and fill the coupling blocks,
 * feedback after solving for the loop signals with an LU factorisation. Sizes are checked before
 * any block is written, because the block positions are computed from them.
 */
#include "StateSpace.hpp"

#include "QVException.hpp"

#include <boost/numeric/ublas/lu.hpp>
#include <boost/numeric/ublas/matrix_proxy.hpp>

namespace vextro {
namespace control {

namespace ublas = boost::numeric::ublas;

namespace {

Matrix zeroMatrix(size_t rows, size_t columns) {
  return ublas::zero_matrix<double>(rows, columns);
}

Matrix scalarMatrix(double value) {
  return ublas::scalar_matrix<double>(1, 1, value);
}

// ublas::range excludes its end, so span(2, 3) covers indices 2, 3 and 4.
ublas::range span(size_t start, size_t count) {
  return ublas::range(start, start + count);
}

// Columns [first..first+count) of m.
Matrix columns(const Matrix& m, size_t first, size_t count) {
  return ublas::project(m, span(0, m.size1()), span(first, count));
}

} // namespace

StateSpaceProps::StateSpaceProps(bool flag_, ublas::matrix<std::string> inputNames_, std::string name_,
                                 std::string inputName_, std::string outputName_, double samplingTime_,
                                 double inputValue_, double outputValue_)
    : flag(flag_), inputNames(std::move(inputNames_)), samplingTime(samplingTime_), inputValue(inputValue_),
      outputValue(outputValue_), name(std::move(name_)), inputName(std::move(inputName_)),
      outputName(std::move(outputName_)) {}

// A model without states that passes its input through with gain 1; the matrix sizes still tell
// one input and one output.
StateSpace::StateSpace() : A(0, 0), B(0, 1), C(1, 0), D(scalarMatrix(1.0)) {}

StateSpace::StateSpace(const TransferFn& transferFn) : StateSpace() {
  // The copy brings both polynomials to one length.
  const TransferFn g(transferFn);
  // Nothing remains of a ratio whose coefficients are all zero, and the unit gain of the default
  // constructor stands.
  if (g.den.empty()) {
    return;
  }
  // With both polynomials at one length, a leading zero in the denominator means that the
  // numerator has the higher degree.
  if (g.den[0] == 0.0) {
    QV_THROW(QVException("An improper transfer function has no state-space model."));
  }
  const size_t order = g.den.size() - 1;
  const double leading = g.den[0];
  // b0 is the gain at infinite frequency, split off as D so that the remainder is strictly proper.
  // For (2s + 3)/(s + 4), b0 = 2, A = -4 and C = 3 - 4·2 = -5, since 2 - 5/(s + 4) is the same
  // ratio.
  const double b0 = g.num[0] / leading;
  D = scalarMatrix(b0);
  if (order == 0) {
    return;
  }
  A = zeroMatrix(order, order);
  B = zeroMatrix(order, 1);
  C = zeroMatrix(1, order);
  for (size_t k = 1; k <= order; ++k) {
    const double a = g.den[k] / leading;
    A(0, k - 1) = -a;
    C(0, k - 1) = g.num[k] / leading - a * b0;
  }
  // The ones below the diagonal make each state the derivative (or next value) of the one after
  // it; the input enters at the first state.
  for (size_t i = 1; i < order; ++i) {
    A(i, i - 1) = 1.0;
  }
  B(0, 0) = 1.0;
  props.samplingTime = g.props.samplingTime;
  props.delay = g.props.delay;
  props.inputNames = ublas::matrix<std::string>(1, 1, std::string());
}

// The corner blocks stay zero, so neither model acts on the other: a 1×2 and a 3×1 matrix give a
// 4×3 one.
Matrix blockDiagonal(const Matrix& M1, const Matrix& M2) {
  Matrix r = zeroMatrix(M1.size1() + M2.size1(), M1.size2() + M2.size2());
  ublas::project(r, span(0, M1.size1()), span(0, M1.size2())) = M1;
  ublas::project(r, span(M1.size1(), M2.size1()), span(M1.size2(), M2.size2())) = M2;
  return r;
}

StateSpace series(const StateSpace& first, const StateSpace& second) {
  if (first.outputs() != second.inputs()) {
    QV_THROW(
        QVException("Series connection needs as many inputs of the second model as outputs of the first."));
  }
  const size_t n1 = first.states();
  const size_t n2 = second.states();
  StateSpace r;
  // The second model's states come first. Its input is the first model's output C1·x1 + D1·u,
  // hence B2·C1 beside A2, B2·D1 in B, and D2·C1 in C. The block below A2 stays zero because
  // nothing flows back.
  r.A = zeroMatrix(n2 + n1, n2 + n1);
  ublas::project(r.A, span(0, n2), span(0, n2)) = second.A;
  ublas::project(r.A, span(0, n2), span(n2, n1)) = ublas::prod(second.B, first.C);
  ublas::project(r.A, span(n2, n1), span(n2, n1)) = first.A;
  r.B = zeroMatrix(n2 + n1, first.inputs());
  ublas::project(r.B, span(0, n2), span(0, first.inputs())) = ublas::prod(second.B, first.D);
  ublas::project(r.B, span(n2, n1), span(0, first.inputs())) = first.B;
  r.C = zeroMatrix(second.outputs(), n2 + n1);
  ublas::project(r.C, span(0, second.outputs()), span(0, n2)) = second.C;
  ublas::project(r.C, span(0, second.outputs()), span(n2, n1)) = ublas::prod(second.D, first.C);
  r.D = ublas::prod(second.D, first.D);
  r.props.samplingTime = first.props.samplingTime;
  r.props.inputValue = first.props.inputValue;
  r.props.outputValue = second.props.outputValue;
  return r;
}

// Closes the loop with forward's input reduced by back's output and back's input raised by
// forward's output. With w = (forward's output, -back's output), w = G·(x, u) + Gu·w, so w = (I -
// Gu)⁻¹·G·(x, u), and F·w is what the loop adds to M. Static gains 2 and 3 give 2 - 12/7 = 2/7,
// which is 2/(1 + 2·3).
StateSpace feedback(const StateSpace& forward, const StateSpace& back) {
  const size_t n1 = forward.states();
  const size_t m1 = forward.inputs();
  const size_t p1 = forward.outputs();
  const size_t m2 = back.inputs();
  const size_t p2 = back.outputs();
  if (m1 != p2 || m2 != p1) {
    QV_THROW(QVException("Feedback connection needs as many inputs of each model as outputs of the other."));
  }
  const size_t n = n1 + back.states();
  const size_t m = m1 + m2;
  const size_t p = p1 + p2;

  // M maps (states, forward's inputs, back's inputs) to (state
  // derivatives, forward's outputs, back's outputs).
  Matrix M = zeroMatrix(n + p, n + m);
  ublas::project(M, span(0, n), span(0, n)) = blockDiagonal(forward.A, back.A);
  ublas::project(M, span(0, n), span(n, m)) = blockDiagonal(forward.B, back.B);
  ublas::project(M, span(n, p), span(0, n)) = blockDiagonal(forward.C, back.C);
  ublas::project(M, span(n, p), span(n, m)) = blockDiagonal(forward.D, back.D);

  // Inputs in the order the outputs feed them: back's output drives
  // forward's input and the other way round.
  Matrix F = zeroMatrix(n + p, m);
  ublas::project(F, span(0, n + p), span(0, m2)) = columns(M, n + m1, m2);
  ublas::project(F, span(0, n + p), span(m2, m1)) = columns(M, n, m1);

  Matrix G = ublas::project(M, span(n, p), span(0, n + m));
  // This sign makes the feedback negative. It has to precede the copying into Gu, which must carry
  // it as well.
  ublas::project(G, span(p1, p2), span(0, n + m)) *= -1.0;

  Matrix Gu = zeroMatrix(p, m);
  ublas::project(Gu, span(0, p), span(0, m2)) = columns(G, n + m1, m2);
  ublas::project(Gu, span(0, p), span(m2, m1)) = columns(G, n, m1);
  // Square because the size check gives p1 + p2 = m2 + m1. It is singular when the direct gains
  // close an algebraic loop, as with D = 1 forward and D = -1 back.
  Matrix E = ublas::identity_matrix<double>(p) - Gu;

  ublas::permutation_matrix<size_t> pivots(p);
  if (ublas::lu_factorize(E, pivots) != 0) {
    QV_THROW(QVException(
        "Matrix is not invertible. Therefore cannot compute aggregate state space for feedback connection."));
  }
  Matrix Einv = ublas::identity_matrix<double>(p);
  // Einv enters as the identity and leaves as the inverse; E holds the LU factors by now.
  ublas::lu_substitute(E, pivots, Einv);

  const Matrix EinvG = ublas::prod(Einv, G);
  const Matrix closed = M + ublas::prod(F, EinvG);

  StateSpace r;
  // Both models' states stay, but just forward's inputs and outputs are cut out; back's are
  // internal to the loop.
  r.A = ublas::project(closed, span(0, n), span(0, n));
  r.B = ublas::project(closed, span(0, n), span(n, m1));
  r.C = ublas::project(closed, span(n, p1), span(0, n));
  r.D = ublas::project(closed, span(n, p1), span(n, m1));
  return r;
}

} // namespace control
} // namespace vextro
