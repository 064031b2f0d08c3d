/*
 * Runs the enabled filters over a wave in place and counts the samples of latency they add.
 * applyForwardStages() uses the block-based filters, while applyModelStages() turns the same
 * settings into coefficient lists a and b for applyFilter(). Both take everything from one
 * PrecompSettings, and no filter state survives a call.
 */
#include "CoreModule/PrecompensationAdvisor/PrecompFilterChain.hpp"

#include <utility>

namespace vextro {
namespace impl {

const std::unordered_map<std::string, int32_t>& filterLatency() {
  static const std::unordered_map<std::string, int32_t> latency = {
      {"base", 72}, {"exponential", 88}, {"highpass", 96}, {"bounce", 32}, {"FIR", 136}};
  return latency;
}

int64_t latencySamples(const PrecompSettings& settings) {
  // The names used below must exist in the map, since at() throws for an unknown key.
  const auto& latency = filterLatency();
  int64_t samples = 0;
  for (const ExponentialSetting& exponential : settings.exponentials) {
    if (exponential.enable) {
      samples += latency.at("exponential");
    }
  }
  if (settings.highpassEnable) {
    samples += latency.at("highpass");
  }
  if (settings.bounceEnable) {
    samples += latency.at("bounce");
  }
  if (settings.firEnable) {
    samples += latency.at("FIR");
  }
  // The base share is added once, and only if some filter is on: two exponentials give 2 * 88 + 72
  // = 248, none gives 0.
  if (samples != 0) {
    samples += latency.at("base");
  }
  return samples;
}

void applyForwardStages(const PrecompSettings& settings, AdvisorColumn& x) {
  const double fs = settings.samplingFreq;
  if (settings.highpassEnable) {
    applyHighpass(x, settings.highpassTimeConstant, fs);
  }
  if (settings.bounceEnable) {
    applyBounce(x, settings.bounceDelay, settings.bounceAmplitude, fs);
  }
  std::vector<ExponentialFilter> exponentials;
  for (const ExponentialSetting& exponential : settings.exponentials) {
    if (exponential.enable) {
      exponentials.emplace_back(exponential.timeConstant, exponential.amplitude, fs);
    }
  }
  // An empty list is fine: each block is then mapped to 1 * x + 0.
  applyExponentials(x, std::move(exponentials));
  if (settings.firEnable) {
    applyFilter({1.0}, firTaps(settings.firCoefficients), x);
  }
}

std::vector<FilterModel> exponentialModels(const PrecompSettings& settings) {
  std::vector<FilterModel> models;
  for (const ExponentialSetting& exponential : settings.exponentials) {
    if (exponential.enable) {
      models.push_back(exponentialModel(
          exponentialCoefficients(exponential.timeConstant, exponential.amplitude, settings.samplingFreq)));
    }
  }
  return models;
}

// The order differs from applyForwardStages(), but linear filters starting from rest commute, so
// only rounding is affected.
void applyModelStages(const PrecompSettings& settings, AdvisorColumn& x) {
  const double fs = settings.samplingFreq;
  std::vector<FilterModel> models = exponentialModels(settings);
  if (settings.highpassEnable) {
    models.push_back(highpassModel(settings.highpassTimeConstant, fs));
  }
  if (settings.bounceEnable) {
    models.push_back(bounceModel(settings.bounceDelay, settings.bounceAmplitude, fs));
  }
  if (settings.firEnable) {
    models.push_back(firModel(settings.firCoefficients));
  }
  for (const FilterModel& model : models) {
    applyFilter(model.a, model.b, x);
  }
}

} // namespace impl
} // namespace vextro
