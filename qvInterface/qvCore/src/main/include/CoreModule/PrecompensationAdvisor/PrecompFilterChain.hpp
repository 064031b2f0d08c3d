#pragma once
// The chain of precompensation filters of one AWG output: up to eight
// exponential filters, a high-pass compensation, a bounce compensation and
// a FIR filter, their order in both directions and the latency they add.

#include "CoreModule/PrecompensationAdvisor/PrecompFilterStages.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vextro {
namespace impl {

constexpr size_t exponentialFilterCount = 8;

struct ExponentialSetting {
  bool enable = false;
  double timeConstant = 1e-6;
  double amplitude = 0.0;
};

/// The filter settings as stored by the advisor; times in seconds.
struct PrecompSettings {
  double samplingFreq = 2.4e9;
  std::array<ExponentialSetting, exponentialFilterCount> exponentials;
  bool highpassEnable = false;
  double highpassTimeConstant = 1e-6;
  bool bounceEnable = false;
  double bounceDelay = 5e-9;
  double bounceAmplitude = 0.0;
  bool firEnable = false;
  std::vector<double> firCoefficients;
};

/// Latency of each stage in samples: "base" (added once any stage is on),
/// "exponential", "highpass", "bounce" and "FIR".
const std::unordered_map<std::string, int32_t>& filterLatency();

/// The samples of delay the enabled stages add.
int64_t latencySamples(const PrecompSettings& settings);

/// What the AWG outputs for `x`: high-pass, bounce, the exponentials in
/// index order, FIR; each if enabled.
void applyForwardStages(const PrecompSettings& settings, AdvisorColumn& x);

/// The exponential models of the enabled filters, in index order.
std::vector<FilterModel> exponentialModels(const PrecompSettings& settings);

/// The signal-path response that the settings compensate: the exponential
/// models, then high-pass, bounce and FIR models; each if enabled.
void applyModelStages(const PrecompSettings& settings, AdvisorColumn& x);

} // namespace impl
} // namespace vextro
