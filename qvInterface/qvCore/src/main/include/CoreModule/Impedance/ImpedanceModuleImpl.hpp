#pragma once
// The impedance module "impedanceModule": guides the user compensation of
// an impedance analyser through up to four load steps (0 the first load or
// short, 1 the second load or open, 2 the third load, 3 the fourth,
// high-impedance load), measured by a sweeper submodule. Everything is
// triggered through parameters; the module reports through "status" (bit n:
// step n done), "step", "expectedstatus" (the bits a complete compensation
// of the mode needs), "message" and "progress".
//
// The parameter change callbacks run on the module thread while it applies
// queued sets; choosing a device reads its family, board revision and
// maximum frequency and sets the family's defaults and range tables.
//
// The run step is a state machine over ImpedanceRunState_enum: an idle run
// step looks at the trigger parameters "calibrate", "todevice", "save" and
// "load" (in that order), the next one carries the request out, and the
// report part of that same run step resets the trigger and publishes
// "status" and "message".

#include "CoreModule/CoreBaseImpl.hpp"
#include "CoreModule/Sweeper/SweeperModule.hpp"
#include "DeviceFamily.hpp"
#include "ImpedanceCalibration/CalibTraces.hpp"
#include "ImpedanceCalibration/ImpedanceCalibNames.hpp"
#include "CoreModule/Impedance/CalibRange.hpp"
#include "CoreModule/Impedance/SettingsSnapshot.hpp"
#include "CoreModule/Impedance/StatusMessages.hpp"

#include <array>
#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vextro {

class PlaceholderMap;

namespace impl {

/// The state of the impedance module's run step: a request seen in idle,
/// carried out in the next run step, reported and reset in that same one.
enum ImpedanceRunState_enum : int64_t {
  IMPEDANCE_IDLE = 0,
  IMPEDANCE_INTERNAL_STEP_REQUESTED = 1,
  IMPEDANCE_INTERNAL_STEP_DONE = 2,
  IMPEDANCE_USER_STEP_REQUESTED = 3,
  IMPEDANCE_USER_STEP_DONE = 4,
  IMPEDANCE_TRANSFER_REQUESTED = 5,
  IMPEDANCE_TRANSFER_DONE = 6,
  IMPEDANCE_SAVE_REQUESTED = 7,
  IMPEDANCE_SAVE_DONE = 8,
  IMPEDANCE_LOAD_REQUESTED = 9,
  IMPEDANCE_LOAD_DONE = 10,
  IMPEDANCE_FAILED = 11
};

class ImpedanceModuleImpl : public CoreBaseImpl {
public:
  /// A reference load: resistance, Ohm, and parallel capacitance, F.
  using Load = std::pair<double, double>;

  /// F: the capacitance of a compensation load's connection.
  static constexpr double strayCapacitance = 6.57e-15;

  /// Connects as every module does and creates the sweeper submodule with
  /// the same arguments (its thread starts here). The default "path" is the
  /// folder "setting" in the module base directory.
  ImpedanceModuleImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                      uint32_t apiLevel, const std::string& baseDirectory, const std::string& sessionName);
  /// Lets the sweeper submodule go first.
  ~ImpedanceModuleImpl() override;

  /// Normal scheduling priority.
  void onStart() override;
  /// Serves the requests and follows the device's inputs; then, once
  /// executed and with a device, carries out the request of the run state
  /// and reports. Errors of the device's nodes outside a compensation step
  /// leave the run step.
  void run() override;
  /// Progress of the running compensation step, 0 to 1; any thread.
  double progress() override;
  /// Nothing to reset: execute only makes the module active.
  void resetState() override;

  // Compensation bookkeeping.

  /// The bits of the steps a complete compensation in `mode` needs: SO 3,
  /// L 4, SL 5, OL 6, SOL and LLL 7, INTERNAL 5 on a Tarvo device and 13
  /// otherwise, any other mode 0; with `highImpedanceLoad` bit 3 is added
  /// except in SO and LLL.
  static int64_t expectedStatusForMode(int64_t mode, uint32_t deviceFamily, bool highImpedanceLoad);
  /// The lowest step that "expectedstatus" needs and "status" lacks; the
  /// current step when the compensation is complete, or expects nothing.
  int64_t nextCalibrationStep() const;
  /// The reference load that `step` measures in the current mode.
  Load loadForStep(size_t step) const;
  /// Whether the load values can make a compensation; every reason against
  /// it becomes a message (also logged).
  bool checkLoadValues();
  /// "message" := the messages joined by line feeds, with a progress line
  /// when asked for.
  void updateMessageParameter(bool withProgress);
  /// Step `step` (0 to 3) is compensated.
  void markStepDone(int64_t step) { m_statusBits |= int64_t(1) << step; }

  // The compensation steps: the measurement of one step's traces through the
  // sweeper, and the guard of the device settings a compensation relies on.

  /// The first step of a compensation (status 0): reads the channels'
  /// demodulators and output, the compensation delays (not on Tarvo) and
  /// inverts, switches the impedance channel on, limits the sweep to the
  /// device and starts a new record of one trace per range condition.
  void startCompensation(bool internal);
  /// Every run step, with a device: a switch between 4T and 2T moves the
  /// third load between 1 kOhm and 100 kOhm when it holds the other default;
  /// reads the input selections.
  void trackDeviceInputs();
  /// Reads the guarded device settings, then the auxiliary-input flags.
  void takeSettingsSnapshot();
  /// Compares the guarded settings with the snapshot. With `reset`, writes
  /// the changed ones back and says so (false); without, a change clears
  /// "status" and the messages and explains why (true).
  bool checkSettingsUnchanged(bool reset);
  /// Measures the traces of `step` that the range table does not make from
  /// others; true when all were measured and the settings held. Every
  /// outcome is a message; nothing is thrown.
  bool runCalibrationStep(size_t step, const std::atomic<bool>& interrupt);
  /// The sweeper's settings for the module's sweep and precision, and its
  /// subscriptions of the impedance and the two demodulators.
  void configureSweeper(const PlaceholderMap& channels);
  /// Sets the range condition, sweeps and stores the result into trace
  /// `rangeIndex`; `counter` counts the traces of the step, of `total`.
  /// QVInterruptException when `interrupt` is raised while it sweeps.
  bool measureCalibrationTrace(size_t step, const size_t& rangeIndex, const CalibRange& range, bool twoTerminal,
                               size_t& counter, const size_t& total, const std::atomic<bool>& interrupt,
                               bool validate);
  /// The sweep `result` of the three subscribed nodes into trace
  /// `rangeIndex`, then its validation; `drive` is the output amplitude
  /// times the current input's gain, which over the current gives the
  /// two-terminal impedance. QVException when a node is missing, a column
  /// is not one value per trace point, or the record has no such trace.
  void storeCalibrationTrace(const CoreNodeTree& result, size_t step, size_t rangeIndex, bool twoTerminal,
                             double drive, const Load& target, bool validate);
  /// Input ranges, external amplifier (Tarvo) and the drive for a load of
  /// `targetR` Ohm; the amplitude set (the device's own amplitude, nothing
  /// set, for other families).
  double setRangesAndAmplitude(const CalibRange& range, double targetR);
  /// The sweeper submodule, for inspection.
  SweeperModule& sweeper() { return *m_sweeper; }

  // Change callbacks.

  /// "mode" and "highimpedanceload": a new mode or flag starts a new
  /// compensation, sets "expectedstatus" and "step" and, between INTERNAL
  /// and the user modes, the load capacitances.
  void onModeChanged();
  /// "loads/<n>/r" and "loads/<n>/c": step n must be compensated again.
  template <size_t N> void onLoadChanged() { m_statusBits &= ~(int64_t(1) << N); }
  /// "freq/start", "freq/stop", "freq/samplecount": the compensation is
  /// invalidated; a stop above the device's maximum is reported, a point
  /// count above 1500 is cut to 1500.
  void onCompensationSettingsChanged();
  void onPrecisionChanged();
  /// "device": reads the device's family (and an Ondra device's board
  /// revision), then applies the family's defaults and frequency limits.
  /// The device's read errors pass through.
  void onDeviceChange();

  // The compensation record, its transfer to the device and the files of
  // the device's user compensation. Every outcome is also a message.

  /// The record being built; tests fill it directly.
  CalibTraces& calibTraces() { return m_calibTraces; }
  /// The device's input selections, as last read; above 7 an auxiliary input.
  void setInputSelections(int32_t voltageInput, int32_t currentInput) {
    m_voltageInputSelect = voltageInput;
    m_currentInputSelect = currentInput;
  }
  /// Whether each selection names an auxiliary input, for the compensation
  /// that starts.
  void updateAuxInputFlags() {
    m_currentInputAux = static_cast<uint32_t>(m_currentInputSelect) > 7;
    m_voltageInputAux = static_cast<uint32_t>(m_voltageInputSelect) > 7;
  }
  /// The high-impedance table in a mode other than SO, LLL and INTERNAL
  /// with the fourth load and no auxiliary current input; else the
  /// internal table in INTERNAL; else the user table.
  const std::vector<CalibRange>& calibRangesInUse() const;
  /// Completes the record (sweep, comment, time, inputs, the traces made
  /// from others, range conditions; on Ondra devices the limits of the
  /// minimum current ranges), writes it to the device and switches the
  /// impedance channel to it. False, with the reason, when a step failed.
  bool transferToDevice();
  /// Writes a blob to the device's internal (for an INTERNAL record) or
  /// user compensation; a stop or set of the module interrupts it
  /// (QVException "File download interrupted."). False for an empty blob.
  bool transferCalibrationData(const std::vector<uint8_t>& blob, ImpedanceCalibMode_enum mode);
  /// Copies the device's user compensation into "<path>/<filename>.cal",
  /// the name made safe; errors of the device's nodes pass through.
  bool saveUserCompensation();
  /// Writes the compensation of that file to the device; its record is
  /// used for nothing else.
  bool loadUserCompensation();
  /// Lowers the limit frequencies of the minimum current ranges (the
  /// two-terminal table or the four-terminal one) to where the matching
  /// load trace falls away; true when the table changed. A failed search
  /// leaves the record as it was.
  bool findFreqLimitsMinRange(CalibTraces& calib, bool twoTerminal);
  /// Hz: where the smoothed magnitude of `trace` starts to fall below its
  /// maximum up to `standardLimit`; `standardLimit` when the trace does
  /// not show it.
  static double computeFreqLimitsMinRange(const std::vector<std::complex<double>>& trace,
                                          const std::vector<double>& frequencies, double standardLimit);

  // Device-dependent state, for inspection.

  uint32_t deviceFamily() const { return m_deviceFamily; }
  const std::string& hardwareRevision() const { return m_hardwareRevision; }
  double maxFrequency() const { return m_maxFrequency; }
  const std::vector<CalibRange>& internalCalibRanges() const { return m_internalCalibRanges; }
  const std::vector<CalibRange>& userCalibRanges() const { return m_userCalibRanges; }
  /// Tests give the user table other rules.
  std::vector<CalibRange>& userCalibRanges() { return m_userCalibRanges; }
  const std::vector<CalibRange>& highImpedanceCalibRanges() const { return m_highImpedanceCalibRanges; }
  const std::vector<std::complex<double>>& openReference() const { return m_openReference; }
  double internalOpenCapacitance() const { return m_internalOpenCapacitance; }
  double internalOpenResistance() const { return m_internalOpenResistance; }
  const StatusMessages& calibMessages() const { return m_calibMessages; }
  int64_t statusBits() const { return m_statusBits; }

private:
  /// Adds a message and logs it in plain text at status severity.
  void addMessage(int32_t level, const std::string& text);
  /// The action part of a compensation step request.
  void compensationStep(bool internal);
  /// The report part of the run step, under the module mutex.
  void reportRunState();
  /// The module's progress, kept within 0 and 1.
  void setProgress(double value);
  /// "progress" and the message progress, when the module's progress has
  /// moved on by more than a percent since `published`.
  void publishProgress(double& published);
  /// The traces of a step: in 4T, then (INTERNAL on Ondra) in 2T.
  void measureFourTerminalPass(size_t step, const std::vector<CalibRange>& ranges, bool twoTerminal,
                               size_t& counter, size_t total, const std::atomic<bool>& interrupt);
  void measureTwoTerminalPass(size_t step, const std::vector<CalibRange>& ranges, size_t& counter, size_t total,
                              const std::atomic<bool>& interrupt);
  /// Adds an error message and logs it at error severity.
  void addErrorMessage(const std::string& text);
  /// The range conditions, channels, gains and offsets of entry `index`
  /// into its trace, after the traces made from others.
  void completeTrace(size_t index, const CalibRange& entry);
  /// The file name that the "filename" parameter's text gives: its
  /// entities escaped, every path part removed, then ".cal".
  static std::string compensationFileName(std::string filename);
  /// The device's user compensation, its blocks placed at their offsets;
  /// false when the data do not arrive as they should.
  bool readUserCompensation(std::vector<uint8_t>& text);
  /// Whether the resistances and capacitances of the loads that the mode
  /// measures are finite; a message names each one that is not.
  bool checkLoadsFinite();
  /// The comparisons of the resistances in checkLoadValues.
  bool checkLoadResistances();
  void setDeviceDefaults();
  void setTarvoDefaults();
  void setOndraDefaults();
  void updateFrequencyLimits();
  /// The point count into the member and "freq/samplecount" alike, without
  /// calling back.
  void setSampleCount(int64_t count);

  // Device properties.
  uint32_t m_deviceFamily = DEVICE_FAMILY_NONE;
  std::string m_hardwareRevision;
  double m_maxFrequency = 1e12;
  std::vector<CalibRange> m_internalCalibRanges;
  std::vector<CalibRange> m_userCalibRanges;
  std::vector<CalibRange> m_highImpedanceCalibRanges;
  /// Ohm, at the points of the default Ondra sweep; empty for Tarvo.
  std::vector<std::complex<double>> m_openReference;
  double m_internalOpenCapacitance = 6.3e-14;
  double m_internalOpenStrayCapacitance = strayCapacitance;
  double m_internalShortOffset = 0;
  double m_internalOpenResistance = 1e10;
  /// Input selections; above 7 an auxiliary input.
  int32_t m_voltageInputSelect = 0;
  int32_t m_currentInputSelect = 0;
  int32_t m_outputChannel = 0;
  bool m_currentInputAux = false;
  bool m_voltageInputAux = false;

  // Compensation state.
  ImpedanceRunState_enum m_runState = IMPEDANCE_IDLE;
  /// The device's 2T/4T mode as trackDeviceInputs last saw it.
  int64_t m_lastImpMode = 0;
  SettingsSnapshot m_snapshot;
  /// Read from the device at the first step of a compensation.
  bool m_voltageInvert = false;
  bool m_currentInvert = false;
  int64_t m_voltageDemod = 2;
  int64_t m_currentDemod = 0;
  int64_t m_outputDemod = 0;
  int64_t m_outputSelect = 0;
  /// The output's amplitude and range at the first step, put back after
  /// every step once they were read.
  double m_savedAmplitude = 0;
  double m_savedRange = 1.0;
  bool m_outputSaved = false;
  /// Ranges of the measurement range set last, shown with INTERNAL traces.
  float m_displayCurrentRange = 0;
  float m_displayVoltageRange = 0;
  StatusMessages m_calibMessages;
  CalibTraces m_calibTraces;
  std::string m_deviceId;
  std::string m_directory;
  int64_t m_statusBits = 0;
  /// The mode in force, as "mode" held it when it last changed.
  int64_t m_calibMode = CALIB_MODE_NONE;
  int64_t m_step = 0;
  bool m_highImpedanceLoad = false;
  /// Load 0 is the short, whose capacitance is 0; the others start at the
  /// stray capacitance their parameters show.
  std::array<Load, 4> m_loads{
      {{10, 0}, {100000, strayCapacitance}, {1000, strayCapacitance}, {1000000, strayCapacitance}}};
  double m_freqStart = 0;
  double m_freqStop = 0;
  int64_t m_sampleCount = 201;
  bool m_validationEnabled = true;
  int32_t m_precision = 0;
  std::atomic<double> m_progress{0.0};

  std::shared_ptr<ModuleParamString> m_directoryParam;
  std::shared_ptr<ModuleParamInt> m_calibrateParam;
  std::shared_ptr<ModuleParamString> m_deviceParam;
  std::shared_ptr<ModuleParamInt> m_stepParam;
  std::shared_ptr<ModuleParamInt> m_modeParam;
  std::shared_ptr<ModuleParamInt> m_statusParam;
  std::array<std::shared_ptr<ModuleParamDouble>, 4> m_loadResistanceParams;
  std::array<std::shared_ptr<ModuleParamDouble>, 4> m_loadCapacitanceParams;
  std::shared_ptr<ModuleParamDouble> m_freqStartParam;
  std::shared_ptr<ModuleParamDouble> m_freqStopParam;
  std::shared_ptr<ModuleParamInt> m_sampleCountParam;
  std::shared_ptr<ModuleParamInt> m_highImpedanceLoadParam;
  std::shared_ptr<ModuleParamInt> m_expectedStatusParam;
  std::shared_ptr<ModuleParamString> m_messageParam;
  std::shared_ptr<ModuleParamString> m_commentParam;
  std::shared_ptr<ModuleParamInt> m_validationParam;
  std::shared_ptr<ModuleParamInt> m_precisionParam;
  std::shared_ptr<ModuleParamInt> m_toDeviceParam;
  std::shared_ptr<ModuleParamDouble> m_progressParam;
  std::shared_ptr<ModuleParamInt> m_saveParam;
  std::shared_ptr<ModuleParamInt> m_loadParam;
  std::shared_ptr<ModuleParamString> m_fileNameParam;
  std::shared_ptr<ModuleParamString> m_pathParam;

  std::unique_ptr<SweeperModule> m_sweeper;
};

} // namespace impl
} // namespace vextro
