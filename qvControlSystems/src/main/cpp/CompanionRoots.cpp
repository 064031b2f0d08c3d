#include "CompanionRoots.hpp"
#include "MatrixBalancing.hpp"

#include <Eigen/Eigenvalues>

#include <cmath>

namespace vextro {
namespace control {

namespace {

// Parlett and Reinsch's balancing: rows and columns scaled by powers of
// two until their norms agree within a factor of about 2. The eigenvalues
// stay exactly those of the matrix, but their rounding in the QR sweeps
// then follows the balanced norm, which is far smaller for a companion
// matrix of spread coefficients.
void balance(Eigen::MatrixXd& a) {
  const Eigen::Index n = a.rows();
  bool converged = false;
  for (int sweep = 0; sweep < maxBalancingSweeps && !converged; ++sweep) {
    converged = true;
    for (Eigen::Index i = 0; i < n; ++i) {
      const double column = a.col(i).cwiseAbs().sum() - std::abs(a(i, i));
      const double row = a.row(i).cwiseAbs().sum() - std::abs(a(i, i));
      const double factor = balancingFactor(column, row);
      if (factor != 1.0) {
        converged = false;
        a.row(i) /= factor;
        a.col(i) *= factor;
      }
    }
  }
}

} // namespace

ComplexVector companionRoots(const std::vector<double>& p) {
  const Eigen::Index degree = static_cast<Eigen::Index>(p.size()) - 1;
  Eigen::MatrixXd companion = Eigen::MatrixXd::Zero(degree, degree);
  for (Eigen::Index j = 0; j < degree; ++j) {
    companion(0, j) = -p[static_cast<size_t>(j + 1)] / p[0];
  }
  companion.diagonal(-1).setOnes();
  balance(companion);
  const Eigen::EigenSolver<Eigen::MatrixXd> solver(companion, false);
  if (solver.info() != Eigen::Success) {
    return {};
  }
  const Eigen::VectorXcd& found = solver.eigenvalues();
  return ComplexVector(found.data(), found.data() + found.size());
}

} // namespace control
} // namespace vextro
