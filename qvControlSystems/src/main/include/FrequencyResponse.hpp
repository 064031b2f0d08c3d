#pragma once
// Values of a transfer function along the frequency axis: at s = jω when
// continuous, at z = exp(jωT) when discrete. Frequencies are in rad/s, or
// in Hz when inHz is true.

#include "PolynomialHelpers.hpp"
#include "TransferFn.hpp"

#include <cstddef>
#include <vector>

namespace vextro {
namespace control {

struct BodeData {
  std::vector<double> magnitude;
  /// Radians, atan2 of the value, not unwrapped.
  std::vector<double> phase;
};

struct FreqResponse {
  ComplexVector response;
  std::vector<double> frequencies;
};

BodeData bode(const TransferFn& G, const std::vector<double>& freqs, bool inHz);
/// On 512 points from 0 to π/T when discrete; empty when continuous.
BodeData bode(const TransferFn& G, bool inHz);
/// G's value, delay included, at each frequency.
ComplexVector freqresp(const TransferFn& G, const std::vector<double>& freqs, bool inHz);

/// The bare polynomials at exp(-jω), without sampling time or delay.
FreqResponse freqz(const TransferFn& G, const std::vector<double>& freqs, bool inHz);
/// freqz on n points from 0 to π - π/n.
FreqResponse freqz(const TransferFn& G, size_t n, bool inHz);
/// The bare polynomials at -jω, without delay.
FreqResponse freqs(const TransferFn& G, const std::vector<double>& freqs, bool inHz);

} // namespace control
} // namespace vextro
