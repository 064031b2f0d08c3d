/*
 * Carries out the read, save and load commands for device settings on the module's thread.
 * Parameters are bound to members, and their callbacks check the device list and derive the
 * settings file path. Each pass of run() handles requests first, then executes the pending command
 * and marks it finished under the module mutex, after which readSpecifics() may hand over the
 * results. Errors end up in a text parameter and, depending on another parameter, in an exception
 * or the log as well.
 */
#include "CoreModule/DeviceSettings/DeviceSettingsSaveImpl.hpp"

#include "CoreModule/ModulePath.hpp"
#include "HtmlText.hpp"
#include "Logger.hpp"
#include "ModuleBaseDirectory.hpp"
#include "QVException.hpp"
#include "SanitizeFilename.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem/path.hpp>

#include <chrono>
#include <thread>

namespace vextro {
namespace impl {

namespace {

constexpr QVBaseImpl::QVPriority normalPriority = 0;
constexpr std::chrono::milliseconds idleStep{10};

std::string defaultSettingsDirectory() {
  return (boost::filesystem::path(moduleBaseDirectory()) / "setting").string();
}

} // namespace

DeviceSettingsSaveImpl::DeviceSettingsSaveImpl(ChildExceptionSlot* threadContext, const std::string& host,
                                               uint16_t port, uint32_t apiLevel, const std::string& baseDirectory,
                                               const std::string& sessionName)
    : CoreBaseImpl("deviceSettings", threadContext, host, port, apiLevel, baseDirectory, sessionName),
      m_directory(defaultSettingsDirectory()) {
  using Self = DeviceSettingsSaveImpl;
  constexpr int32_t readOnly = ModuleParamBase::flagReadOnly;
  bindStringParam(m_deviceParam, "device", m_deviceList, &Self::onChangeDevice);
  addIntParamNoCallback(m_finishedParam, "finished", 0, intParamRange(0, 1), readOnly);
  // Path and file name share one callback because m_settingsFilePath is composed of both and must
  // follow a change of either.
  bindStringParam(m_pathParam, "path", m_directory, &Self::onChangePath);
  bindStringParam(m_fileNameParam, "filename", m_fileName, &Self::onChangePath);
  bindStringParamNoCallback(m_commandParam, "command", m_command, std::string());
  addIntParamNoCallback(m_throwOnErrorParam, "throwonerror", 1, intParamRange(0, 2));
  addStringParamNoCallback(m_errorTextParam, "errortext", std::string(), readOnly);
}

DeviceSettingsSaveImpl::~DeviceSettingsSaveImpl() = default;

void DeviceSettingsSaveImpl::onStart() { setPriority(normalPriority); }

void DeviceSettingsSaveImpl::run() {
  handleRequests();
  if (!finished()) {
    // The destructor marks the command finished on every way out of this block, including an
    // exception from a command. Otherwise the next pass would run the same command again. An
    // unknown command does nothing and finishes at once.
    struct FinishStep {
      DeviceSettingsSaveImpl& module;
      ~FinishStep() { module.markCommandFinished(); }
    } finishStep{*this};
    const std::vector<std::string> devices = parseDeviceList(m_deviceList);
    if (m_command == "read") {
      readCommand(devices);
    } else if (m_command == "save") {
      saveCommand(devices);
    } else if (m_command == "load") {
      loadCommand(devices);
    }
  }
  std::this_thread::sleep_for(idleStep);
}

double DeviceSettingsSaveImpl::progress() { return 0.0; }

bool DeviceSettingsSaveImpl::changedSince(uint64_t& lastSeen) { return checkChangedSince(lastSeen, m_changeCounter); }

void DeviceSettingsSaveImpl::readSpecifics(CoreNodeTree& tree) {
  // An execute clears the finished flag under this mutex, so the module
  // thread stays away from the results while they are handed over.
  boost::lock_guard<boost::mutex> lock(moduleMutex());
  if (finished()) {
    tree.clear();
    // The swap empties m_results, so results are handed over once and a second read finds an empty
    // tree.
    tree.swap(m_results);
  }
}

void DeviceSettingsSaveImpl::resetState() {
  // The check comes before the flag is cleared: without a device the exception leaves "finished"
  // as it was.
  if (m_deviceList.empty()) {
    QV_THROW(QVAPIException("Device has not been set. The parameter " + m_deviceParam->path() +
                            " must be set to a device ID in order for the device settings module to work."));
  }
  m_finishedParam->set(int64_t(0));
}

void DeviceSettingsSaveImpl::onChangeDevice() {
  // An empty list is accepted here, since the parameter may be cleared; resetState() is what
  // refuses it.
  if (!m_deviceList.empty() && !isValidDeviceList(m_deviceList)) {
    QV_THROW(QVAPIException("One or more device serials in device list '" + m_deviceList + "' is ill formed"));
  }
}

void DeviceSettingsSaveImpl::onChangePath() {
  std::string name = m_fileName + ".xml";
  // Entities first, so an encoded "../" cannot slip past the sanitising.
  decodeHtmlNumericEntities(name);
  escapeHtml(name);
  sanitizeFilename(name);
  m_settingsFilePath = (boost::filesystem::path(m_directory) / name).string();
}

std::vector<std::string> DeviceSettingsSaveImpl::parseDeviceList(const std::string& list) {
  // For "DEV1, ,dev2," the split gives "dev1", " ", "dev2" and an empty entry; trimming and the
  // empty check leave "dev1" and "dev2". An empty list gives an empty vector.
  std::string text = boost::algorithm::to_lower_copy(list);
  boost::algorithm::trim(text);
  std::vector<std::string> entries;
  boost::algorithm::split(entries, text, boost::algorithm::is_any_of(","), boost::algorithm::token_compress_on);
  std::vector<std::string> devices;
  for (std::string& entry : entries) {
    boost::algorithm::trim(entry);
    if (!entry.empty()) {
      devices.push_back(std::move(entry));
    }
  }
  return devices;
}

void DeviceSettingsSaveImpl::reportError(const std::string& summary, const std::string& detail) {
  // The text is set first because the next call may throw. Only the summary is kept in the
  // parameter; the detail goes to the exception or the log.
  setErrorText(summary + ".");
  errorOrException(summary + ": " + detail);
}

void DeviceSettingsSaveImpl::errorOrException(const std::string& message) {
  // 1 throws, 0 only logs, and 2 stays silent, leaving the error text parameter as the only trace.
  switch (m_throwOnErrorParam->value()) {
  case 1:
    QV_THROW(QVAPIException(message));
  case 0:
    QV_LOG(error) << message;
    break;
  default:
    break;
  }
}

void DeviceSettingsSaveImpl::fail(const std::string& message) {
  setErrorText(message);
  errorOrException(message);
}

void DeviceSettingsSaveImpl::setErrorText(const std::string& text) { m_errorTextParam->set(text); }

void DeviceSettingsSaveImpl::markCommandFinished() {
  boost::lock_guard<boost::mutex> lock(moduleMutex());
  // The parameter first: a caller told finished reads it as 1.
  m_finishedParam->set(int64_t(1));
  // changedSince() compares against this counter, so the increment is what shows a poller that a
  // command has ended.
  ++m_changeCounter;
  setFinished();
}

} // namespace impl
} // namespace vextro
