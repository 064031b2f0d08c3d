// The three commands of the device settings module.

#include "CoreModule/DeviceSettings/DeviceSettingsSaveImpl.hpp"

#include "ExceptionReport.hpp"
#include "FilesystemUtil.hpp"
#include "Logger.hpp"
#include "QVException.hpp"
#include "Settings/SettingsDevice.hpp"
#include "Settings/SettingsFile.hpp"
#include "Settings/SettingsLoader.hpp"
#include "Settings/SettingsNodeWriter.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

namespace vextro {
namespace impl {

namespace pt = boost::property_tree;

namespace {

const std::string interruptedSaveText = "Saving of settings interrupted";

// Uses the overload that does not throw; a path that cannot be examined counts as missing.
bool fileExists(const std::string& path) {
  boost::system::error_code error;
  return boost::filesystem::exists(path, error);
}

} // namespace

// Reads the devices one after another into m_results. Interruption is checked after each device,
// so the first is read in any case. An exception ends the loop, and devices read before it stay in
// m_results.
void DeviceSettingsSaveImpl::readCommand(const std::vector<std::string>& devices) {
  try {
    for (const std::string& device : devices) {
      QV_LOG(status) << "Getting device settings of /" << device;
      readDeviceSettingsTree(connection(), m_results, device);
      setErrorText(std::string());
      if (interrupted()) {
        break;
      }
    }
  } catch (const QVException& e) {
    reportError("Error during device settings read-out", formatExceptionReport(e));
  }
}

// Builds the new content in memory and writes the file once at the end, so an exception before
// that leaves the file as it was. Other content of the file is kept, while its device settings are
// replaced by those of the given devices.
void DeviceSettingsSaveImpl::saveCommand(const std::vector<std::string>& devices) {
  try {
    pt::ptree tree;
    // A file that exists but cannot be read could hold anything: it stays.
    if (!readSettingsFile(tree, m_settingsFilePath)) {
      QV_THROW(QVException("Settings file " + m_settingsFilePath + " could not be read and is left unchanged."));
    }
    const auto settings = tree.find("settings");
    // An empty tree is accepted and filled. A tree with content but neither of the two sections is
    // refused before anything is changed.
    if (!tree.empty() && settings == tree.not_found() && tree.find("deviceSettings") == tree.not_found()) {
      fail("Settings file " + m_settingsFilePath + " is an old format file containing only ui settings.");
      return;
    }
    // Device settings may sit below "settings" or directly at the root, so they are removed from
    // where this file has them.
    removeDeviceSettings(settings == tree.not_found() ? tree : settings->second);
    bool complete = true;
    for (const std::string& device : devices) {
      if (interrupted()) {
        QV_LOG(warning) << interruptedSaveText;
        // An interrupted save still writes the devices finished so far; the error text then tells
        // that the file is incomplete.
        complete = false;
        break;
      }
      // m_results must be refreshed for this device first, as writeDeviceNodes() below takes the
      // node values from it.
      readDeviceSettingsTree(connection(), m_results, device);
      pt::ptree& head = prepareSettingsHead(tree, settingsRevision);
      pt::ptree& entry = head.push_back(pt::ptree::value_type("deviceSettings", pt::ptree()))->second;
      const std::string deviceType = readDeviceType(connection(), device);
      writeDeviceHeader(entry, readDeviceOptions(connection(), device), deviceType, device);
      writeDeviceNodes(entry, m_results, device);
    }
    ptreeToFile(tree, m_settingsFilePath);
    setErrorText(complete ? std::string() : interruptedSaveText);
  } catch (const QVException& e) {
    reportError("Error during saving of settings", formatExceptionReport(e));
  } catch (const std::exception& e) {
    reportError("Error saving settings", e.what());
  }
}

// A single device is matched by type and several by serial. The file is read completely before the
// first device is changed, so a malformed file leaves the devices alone.
void DeviceSettingsSaveImpl::loadCommand(const std::vector<std::string>& devices) {
  try {
    if (!fileExists(m_settingsFilePath)) {
      fail("Settings file " + m_settingsFilePath + " does not exist.");
      return;
    }
    pt::ptree tree;
    // Without trimming, the indentation of the XML file would end up as text in the tree.
    util::filesystem::read_xml(m_settingsFilePath, tree, pt::xml_parser::trim_whitespace);
    // Matching by type lets settings saved from one device be loaded into another of the same
    // type. With several devices the type could be ambiguous, so the loop below goes by serial.
    if (devices.size() == 1) {
      const std::string& device = devices.front();
      const pt::ptree* entry =
          findDeviceSettings(tree, "deviceSettings", "deviceType", readDeviceType(connection(), device));
      if (entry == nullptr) {
        fail("Settings file " + m_settingsFilePath + " does not contain suitable device settings for device " +
             device);
        return;
      }
      loadDeviceSettings(connection(), *entry, device);
      setErrorText(std::string());
      return;
    }
    for (const std::string& device : devices) {
      if (interrupted()) {
        // Devices loaded before the interruption keep their new settings; nothing is rolled back.
        return;
      }
      const pt::ptree* entry = findDeviceSettings(tree, "deviceSettings", "deviceSerial", device);
      if (entry == nullptr) {
        fail("Settings file " + m_settingsFilePath + " does not contain device settings for device " + device);
        // A device without an entry does not stop the loading of the remaining ones.
        continue;
      }
      loadDeviceSettings(connection(), *entry, device);
      setErrorText(std::string());
    }
  } catch (const QVException& e) {
    reportError("Error during loading of settings", formatExceptionReport(e));
  } catch (const std::exception& e) {
    reportError("Error loading settings", e.what());
  }
}

} // namespace impl
} // namespace vextro
