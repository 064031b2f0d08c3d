#pragma once
// The device settings module "deviceSettings": every execute runs the
// command of "command" once on the module thread for the devices of
// "device": "save" writes their settings into the settings file
// ("path"/"filename" + ".xml"), "load" writes the file's settings into them,
// "read" only fetches their settings for the next API read. Errors go to
// "errortext" and, by "throwonerror", to the next API call (1), the log (0)
// or nowhere else (2). The commands are in DeviceSettingsCommands.cpp.

#include "CoreModule/CoreBaseImpl.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace impl {

class DeviceSettingsSaveImpl : public CoreBaseImpl {
public:
  /// Connects as every module does; the default "path" is the folder
  /// "setting" in the module base directory.
  DeviceSettingsSaveImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                         uint32_t apiLevel, const std::string& baseDirectory, const std::string& sessionName);
  ~DeviceSettingsSaveImpl() override;

  /// Normal scheduling priority.
  void onStart() override;
  void run() override;
  /// Always 0.
  double progress() override;
  bool changedSince(uint64_t& lastSeen) override;
  /// Once the command finished, hands over (and forgets) what it fetched.
  void readSpecifics(CoreNodeTree& tree) override;
  /// For execute: QVAPIException "Device has not been set. ..." while
  /// "device" is empty; "finished" goes to 0 otherwise.
  void resetState() override;

  /// QVAPIException "One or more device serials in device list '<list>' is
  /// ill formed"; the list stays set.
  void onChangeDevice();
  /// The settings file path: "filename" + ".xml" made one safe file name in
  /// "path".
  void onChangePath();

  /// The settings file path; empty until "path" or "filename" changes.
  const std::string& settingsFilePath() const { return m_settingsFilePath; }

  /// The device list as the commands use it: lower case, split at commas,
  /// each entry trimmed, empty entries left out.
  static std::vector<std::string> parseDeviceList(const std::string& list);

private:
  void readCommand(const std::vector<std::string>& devices);
  void saveCommand(const std::vector<std::string>& devices);
  void loadCommand(const std::vector<std::string>& devices);
  /// "errortext" = summary + "."; summary + ": " + detail to errorOrException.
  void reportError(const std::string& summary, const std::string& detail);
  void errorOrException(const std::string& message);
  /// Sets "errortext" and passes the same text on.
  void fail(const std::string& message);
  void setErrorText(const std::string& text);
  /// Under the module state mutex: finished, counted, "finished" 1.
  void markCommandFinished();

  std::string m_deviceList;
  CoreNodeTree m_results;
  std::string m_directory;
  std::string m_fileName = "settings";
  std::string m_command;
  std::string m_settingsFilePath;

  std::shared_ptr<ModuleParamString> m_deviceParam;
  std::shared_ptr<ModuleParamInt> m_finishedParam;
  std::shared_ptr<ModuleParamString> m_pathParam;
  std::shared_ptr<ModuleParamString> m_fileNameParam;
  std::shared_ptr<ModuleParamString> m_commandParam;
  std::shared_ptr<ModuleParamInt> m_throwOnErrorParam;
  std::shared_ptr<ModuleParamString> m_errorTextParam;

  std::atomic<uint64_t> m_changeCounter{0};
};

} // namespace impl
} // namespace vextro
