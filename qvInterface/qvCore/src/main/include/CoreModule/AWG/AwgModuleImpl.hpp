#pragma once
// The AWG module "awgModule": compiles a sequencer program (the text of
// "compiler/sourcestring", or the file "compiler/sourcefile" once
// "compiler/start" is set) for every AWG core it addresses into images in
// its "elf" folder, uploads images ("elf/upload", or after a compilation
// while "compiler/upload" is set) with progress, and mirrors and switches
// the cores' sequencers through "awg/enable". It addresses one core, the
// cores of one device that its channel grouping and "index" give, or every
// core of a synchronised group ("mds/group") when the device's channel
// grouping is -1.
//
// A trigger set through the API takes effect in the next run step once
// execute() was called; its action then reports through the status
// parameters (never by exception) and the triggers return to their idle
// values. Compilation and upload run inside the run step and stop when an
// API set arrives. Everything here runs on the module thread.

#include "CoreModule/AWG/AwgCompilation.hpp"
#include "CoreModule/CoreBaseImpl.hpp"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

struct AWGCompilerConfig;
struct QVEvent;

namespace impl {

class AwgModuleImpl : public CoreBaseImpl {
public:
  /// What the next run step does.
  enum PendingAction : int32_t { actionNone = 0, actionUpload = 1, actionCompile = 2 };

  /// The module's pauses. The defaults are the instruments'; tests shorten
  /// them before the module thread starts.
  struct Pace {
    /// After every status line.
    std::chrono::milliseconds statusLine{100};
    /// An executing module's run step without anything to do.
    std::chrono::milliseconds idleStep{100};
    /// Between the other cores' enable and the master core's.
    std::chrono::milliseconds masterEnable{100};
    /// Between two reads of a core's progress after its image was sent.
    std::chrono::milliseconds devicePoll{50};
  };

  using CompilationFactory = std::function<std::unique_ptr<AwgCompilation>(const AWGCompilerConfig&)>;

  /// Registers the parameters, then removes the waveform cache and creates
  /// the data folders below `directory` + "/awg".
  AwgModuleImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port, uint32_t apiLevel,
                const std::string& baseDirectory, const std::string& sessionName);
  ~AwgModuleImpl() override;

  /// Before the module thread starts.
  void setPace(const Pace& pace) { m_pace = pace; }
  void setCompilationFactory(CompilationFactory factory) { m_createCompilation = std::move(factory); }

  /// Normal scheduling priority.
  void onStart() override;
  void run() override;
  /// The "progress" parameter.
  double progress() override;
  /// Nothing to reset: execute only clears the finished flag.
  void resetState() override;

  /// The AWG data folder, the module's directory + "awg".
  boost::filesystem::path awgDirectory() const;

  // Change callbacks.

  void onChangeSourceString();
  void onChangeCompilerStart();
  void onChangeElfUpload();
  /// `device` or `index`: the device's family, the core list and the watch
  /// of the enable node "awg/enable" follows.
  void onChangeDevice();
  /// Starts (all other cores with plain sets, then the master core
  /// synchronously) or stops (the master core first) every addressed core.
  void onChangeAwgEnable();

  // Actions of the run step; each reports through the status parameters and
  // returns whether it succeeded, throwing nothing.

  /// Compiles the program once per addressed core.
  bool compile();
  /// Writes the image of every addressed core into it.
  bool uploadElf();

  /// Builds the core list; false when a synchronised group cannot be used.
  /// With `report` the findings and refusals go into the status text and a
  /// group's devices get channel grouping -1.
  bool detectAwgCores(bool report);
  /// One event of the connection: the watched enable node sets "awg/enable".
  void pollEnableEvent();

  // The status text ("compiler/statusstring").

  /// Adds a line and pauses.
  void appendStatus(const std::string& message);
  /// Starts the text anew with `message`; "progress" 0, "compiler/status" -1.
  void resetStatus(const std::string& message);
  /// The triggers back to idle: "elf/upload" 0, "compiler/start" 0,
  /// "compiler/sourcestring" "".
  void clearTriggers();

private:
  /// Refuses a device name that is not only letters and digits, so that no
  /// node path of the module ever holds a wildcard.
  void checkDeviceName(const std::string& name) const;
  /// The group's device names; false with `report`'s text when there are
  /// not two names of letters and digits, or the group is not synchronised.
  bool readGroupDevices(bool report);
  void addSirelGroupCores();
  /// The configuration of the device family; false for another family.
  bool fillCompilerConfig(AWGCompilerConfig& config) const;
  /// What the compiler is given to search for waveform files.
  std::vector<std::string> waveformPaths() const;
  /// Compiles for core `core` (0-based); false after a failure it reported.
  bool compileCore(AWGCompilerConfig& config, const std::shared_ptr<CancelCallback>& cancel, uint64_t core,
                   bool fileMode, const boost::filesystem::path& sourcePath);
  /// Uploads the image of list position `position`; false (reported) when
  /// it is too big for the device.
  bool uploadCore(uint64_t position);
  /// Refuses (with a status line) a file name that would leave its folder.
  void checkFileName(const std::string& name, const boost::filesystem::path& folder, const char* what);
  uint32_t bitstreamRevision(const std::string& device);
  uint64_t deviceMemoryLimit(const std::string& device);
  void followDeviceProgress(const std::string& progressPath, uint64_t position);
  std::string enablePath(const std::string& device, uint64_t core) const;
  bool coreListValid() const;
  void pause(std::chrono::milliseconds duration) const;

  // Bound parameter values.
  std::string m_sourceFile;
  std::string m_sourceString;
  std::string m_waveforms;
  bool m_compilerStart = false;
  bool m_compilerUpload = true;
  std::string m_device;
  int32_t m_index = 0;
  std::string m_directory;
  std::string m_elfFile;
  bool m_elfUpload = false;
  int32_t m_mdsGroup = 0;
  bool m_awgEnable = false;

  int32_t m_pendingAction = actionNone;
  uint32_t m_deviceFamily = 0;
  bool m_updatingFromDevice = false;
  /// Every line since the last reset.
  std::string m_statusText;

  // The core list of the last detectAwgCores: the devices of the group (or
  // `device`), one device and core number per addressed core, the position
  // of the core switched on last and off first, and the core whose enable
  // node "awg/enable" follows.
  std::vector<std::string> m_groupDevices;
  uint64_t m_coreCount = 0;
  std::vector<std::string> m_targetDevices;
  std::vector<uint64_t> m_targetCores;
  uint64_t m_masterTarget = 0;
  int64_t m_enableIndex = 0;

  Pace m_pace;
  CompilationFactory m_createCompilation = createSequencerCompilation;
  std::unique_ptr<QVEvent> m_event;

  std::shared_ptr<ModuleParamString> m_sourceFileParam;
  std::shared_ptr<ModuleParamString> m_sourceStringParam;
  std::shared_ptr<ModuleParamString> m_waveformsParam;
  std::shared_ptr<ModuleParamString> m_statusStringParam;
  std::shared_ptr<ModuleParamInt> m_compilerStatusParam;
  std::shared_ptr<ModuleParamInt> m_compilerStartParam;
  std::shared_ptr<ModuleParamInt> m_compilerUploadParam;
  std::shared_ptr<ModuleParamString> m_deviceParam;
  std::shared_ptr<ModuleParamInt> m_indexParam;
  std::shared_ptr<ModuleParamString> m_directoryParam;
  std::shared_ptr<ModuleParamString> m_elfFileParam;
  std::shared_ptr<ModuleParamInt> m_elfUploadParam;
  std::shared_ptr<ModuleParamInt> m_elfStatusParam;
  std::shared_ptr<ModuleParamInt> m_elfChecksumParam;
  std::shared_ptr<ModuleParamDouble> m_progressParam;
  std::shared_ptr<ModuleParamInt> m_mdsGroupParam;
  std::shared_ptr<ModuleParamInt> m_awgEnableParam;
};

} // namespace impl
} // namespace vextro
