#pragma once
// The precompensation advisor ("precompensationAdvisor"): simulates the
// precompensation filters of one AWG output on a test wave (a step, a pulse,
// a wave of the instrument's AWG or a vector of the user's) and keeps three
// waves up to date: the test wave, the AWG output with this precompensation
// (forward) and the signal-path response the settings compensate
// (backward). There is nothing to execute: every parameter change is
// handled on the module thread, and settings of the filters are written
// back as the hardware realises them. With a device set, the run step
// follows the device's sample clock and, for the AWG source, loads the
// selected wave of the AWG core.

#include "CoreModule/CoreBaseImpl.hpp"
#include "CoreModule/PrecompensationAdvisor/PrecompFilterChain.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace impl {

class PrecompAdvisorImpl : public CoreBaseImpl {
public:
  /// The shortest generated wave.
  static constexpr int64_t minWaveLength = 200;
  /// The longest AWG wave loaded and the longest generated wave.
  static constexpr int64_t maxWaveLength = 10000000;
  /// Samples before the step (or the pulse) of a generated wave.
  static constexpr int64_t stepIndex = 96;

  /// `wave/input/source` values.
  enum Source_enum : int64_t { SOURCE_STEP = 0, SOURCE_PULSE = 1, SOURCE_AWG = 2, SOURCE_VECTOR = 3 };

  PrecompAdvisorImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                     uint32_t apiLevel, const std::string& baseDirectory, const std::string& sessionName);
  ~PrecompAdvisorImpl() override;

  /// Normal scheduling for the module thread.
  void onStart() override;
  /// Applies the queued sets, then, with a device, polls it for 0.1 s.
  void run() override;
  /// Always 0.5: the advisor never finishes a measurement.
  double progress() override;
  /// Nothing to reset.
  void resetState() override;

  // Change callbacks.

  void onChangeFilter();
  /// Writes back the time constants and amplitudes the exponentials realise.
  void onChangeExponential();
  void onChangeHighpass();
  void onChangeBounce();
  void onChangeFirCoefficients();
  void onChangeLatency();
  /// Re-realises every time-based setting, then the test wave.
  void onChangeSamplingFreq();
  void onChangeInputWave();
  /// Moves the sample-clock subscription to the device.
  void onChangeDevice();
  /// Moves the descriptors subscription to the selected AWG core.
  void onChangeAwgIndex();
  void onChangeWaveIndex();

private:
  PrecompSettings settings() const;
  void updateLatency();
  void computeWaves();
  void applyLatency();
  /// The grid of the forward wave: the test wave's, shifted by the latency
  /// when that is on.
  AdvisorColumn forwardGrid(const AdvisorColumn& grid) const;
  void makeGeneratedWave(bool pulse);
  /// True when the length it set changed, so that the length's callback
  /// ran and made the waves.
  bool makeVectorWave();
  /// Sets the length for a test wave of `samples`; true when that counted
  /// as a change and ran the length's callback.
  bool setLength(size_t samples);
  void makeAwgWave();
  /// The test wave on the grid i / fs.
  void setInitialWave(const std::vector<double>& values);
  /// `pattern` with the device, the AWG core and the wave index filled in.
  std::string devicePath(const std::string& pattern) const;
  void requestDescriptors();
  /// The device part of the run step.
  void followDevice();
  void takeSampleClock();
  void readDescriptors(const CoreNodeTree& tree);
  void readAwgWave(int32_t channels, bool markers);

  std::vector<double> m_awgWave;

  std::array<std::shared_ptr<ModuleParamInt>, exponentialFilterCount> m_exponentialEnable;
  std::array<std::shared_ptr<ModuleParamDouble>, exponentialFilterCount> m_exponentialTimeConstant;
  std::array<std::shared_ptr<ModuleParamDouble>, exponentialFilterCount> m_exponentialAmplitude;
  std::shared_ptr<ModuleParamInt> m_highpassEnable;
  std::shared_ptr<ModuleParamDouble> m_highpassTimeConstant;
  std::shared_ptr<ModuleParamInt> m_bounceEnable;
  std::shared_ptr<ModuleParamDouble> m_bounceDelay;
  std::shared_ptr<ModuleParamDouble> m_bounceAmplitude;
  std::shared_ptr<ModuleParamInt> m_firEnable;
  std::shared_ptr<ModuleParamVector<double>> m_firCoefficients;
  std::shared_ptr<ModuleParamVector<double>> m_inputVector;
  std::shared_ptr<ModuleParamInt> m_length;
  std::shared_ptr<ModuleParamInt> m_source;
  std::shared_ptr<ModuleParamInt> m_awgIndex;
  std::shared_ptr<ModuleParamInt> m_waveIndex;
  std::shared_ptr<ModuleParamCoreAdvisorWave> m_initialWave;
  std::shared_ptr<ModuleParamCoreAdvisorWave> m_forwardWave;
  std::shared_ptr<ModuleParamCoreAdvisorWave> m_backwardWave;
  std::shared_ptr<ModuleParamInt> m_latencyEnable;
  std::shared_ptr<ModuleParamDouble> m_latencyValue;
  std::shared_ptr<ModuleParamDouble> m_samplingFreq;
  std::shared_ptr<ModuleParamString> m_device;
};

} // namespace impl
} // namespace vextro
