#pragma once
// Rational transfer functions of one input and one output, continuous
// (variable s) or discrete (variable z), with a pure delay and labels.
// Coefficient vectors hold the highest power first.

#include <complex>
#include <string>
#include <utility>
#include <vector>

namespace vextro {
namespace control {

struct TransferFnProps {
  /// 0 exactly: continuous time; otherwise the sampling time in seconds.
  double samplingTime = 0;
  /// Seconds when continuous, samples when discrete.
  double delay = 0;
  std::string inputName;
  std::string outputName;
  std::string name;
};

class TransferFn {
public:
  /// Empty polynomials; the only way to get them directly.
  TransferFn();
  /// Pads the shorter polynomial at the front, then drops the leading
  /// positions where both are exactly zero.
  TransferFn(std::vector<double> num, std::vector<double> den, TransferFnProps props);
  /// Copies and normalises; a copied TransferFnPade becomes a plain one.
  TransferFn(const TransferFn& other);
  /// Member-wise copy without normalisation; keeps this object's kind.
  TransferFn& operator=(const TransferFn& other);

  /// True for a factor that only approximates a delay.
  virtual bool isPade() const;

  bool isContinuous() const { return props.samplingTime == 0; }

  /// Raises the system to the n-th power in place; n = 0 gives [1]/[1].
  void power(unsigned n);
  /// The value at x, delay factor included.
  std::complex<double> evaluate(std::complex<double> x) const;
  /// Static gain; common roots at the origin (s = 0) cancel first.
  double dcGain() const;
  /// The frequency where the gain has fallen 3 dB below the static gain, in
  /// rad/s or Hz; NaN for an infinite static gain, +inf for a zero one.
  double bandwidth(bool inHz) const;

  std::vector<double> num;
  std::vector<double> den;
  TransferFnProps props;
};

/// A factor approximating a delay: mult() never takes its labels.
class TransferFnPade : public TransferFn {
public:
  TransferFnPade(std::vector<double> num, std::vector<double> den, double samplingTime);
  bool isPade() const override;
};

/// Series product. Throws QVException "Sampling times must agree.".
TransferFn mult(const TransferFn& a, const TransferFn& b);
/// Closed loop G/(1 - sign·G·H). Throws QVException when the loop is
/// singular at all frequencies.
TransferFn feedback(const TransferFn& G, const TransferFn& H, double sign);
/// Negative feedback: feedback(G, H, -1).
TransferFn feedback(const TransferFn& G, const TransferFn& H);
/// Negative feedback through the static gain k (no delay of its own).
TransferFn feedback(const TransferFn& G, double k);

/// The (n, n) Padé approximant of exp(-sT): (numerator, monic denominator).
std::pair<std::vector<double>, std::vector<double>> padeApprox(unsigned n, double T);
/// G with its delay folded into the polynomials: a Padé approximant of
/// `order` when continuous, z^-k (k whole samples) when discrete.
TransferFn absorbDelay(const TransferFn& G, unsigned order);
/// absorbDelay with the order min(ceil(delay + 3), 10), 0 without delay.
TransferFn absorbDelay(const TransferFn& G);
/// G with x replaced by 1/x (delay aside).
TransferFn invertVariable(const TransferFn& G);

} // namespace control
} // namespace vextro
