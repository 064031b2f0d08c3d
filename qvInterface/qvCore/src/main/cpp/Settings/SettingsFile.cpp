/*
 * Reads, prepares, searches and writes settings trees stored as XML. Reading reports trouble
 * through its result and the log, while writing throws.
 */
#include "Settings/SettingsFile.hpp"

#include "ExceptionReport.hpp"
#include "FilesystemUtil.hpp"
#include "Logger.hpp"
#include "QVException.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <chrono>
#include <fstream>
#include <sstream>

namespace vextro {

namespace pt = boost::property_tree;
namespace fs = boost::filesystem;

// A missing file counts as success and leaves the tree as it was. False means that a file exists
// but could not be read.
bool readSettingsFile(pt::ptree& tree, const std::string& path) {
  boost::system::error_code error;
  if (!fs::exists(path, error)) {
    return true;
  }
  try {
    util::filesystem::read_xml(path, tree, pt::xml_parser::trim_whitespace);
    return true;
  } catch (const QVException& e) {
    QV_LOG(error) << "Error during settings read-out (ignored): " << formatExceptionReport(e);
  } catch (const std::exception& e) {
    QV_LOG(error) << "Error reading settings: " << e.what();
  }
  // Drops whatever was parsed before the error, so the caller never goes on with half a file.
  tree.clear();
  return false;
}

// Finds or adds the settings element and renews its head. The returned reference points into the
// tree and lasts only as long as that element.
pt::ptree& prepareSettingsHead(pt::ptree& tree, uint32_t revision) {
  auto found = tree.find("settings");
  pt::ptree& settings =
      found == tree.not_found() ? tree.push_back(pt::ptree::value_type("settings", pt::ptree()))->second
                                : found->second;
  settings.put("<xmlattr>.format", settingsFormat);
  // On an existing head, put replaces the text but keeps the children, so entries other than
  // revision and modified survive.
  pt::ptree& head = settings.put("head", std::string());
  head.put("revision", revision);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  head.put("modified", std::chrono::duration_cast<std::chrono::seconds>(now).count());
  return settings;
}

void removeDeviceSettings(pt::ptree& element) { element.erase("deviceSettings"); }

// Returns a pointer into the tree, or null if nothing matches.
const pt::ptree* findDeviceSettings(const pt::ptree& tree, const std::string& entryName,
                                    const std::string& attributeName, const std::string& value) {
  const auto settings = tree.find("settings");
  if (settings == tree.not_found()) {
    // Without a settings root, a top-level deviceSettings element is accepted as it is, with no
    // comparison of the attribute.
    const auto old = tree.find("deviceSettings");
    return old == tree.not_found() ? nullptr : &old->second;
  }
  for (const auto& child : settings->second) {
    if (child.first == entryName &&
        child.second.get<std::string>("<xmlattr>." + attributeName, "unknown") == value) {
      return &child.second;
    }
  }
  return nullptr;
}

// Formats the text in memory, writes it to a temporary file and renames that over the target, so a
// failed write leaves the existing file untouched.
void ptreeToFile(const pt::ptree& tree, const std::string& path) {
  std::ostringstream text;
  pt::write_xml(text, tree, pt::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
  const QVException failure("Unable to write to file " + path);
  const fs::path target(path);
  if (!target.has_filename()) {
    QV_THROW(failure);
  }
  // The temporary file sits beside the target, as a rename cannot cross file systems. For
  // settings.xml the name looks like .settings.xml.1a2b-3c4d.tmp.
  const fs::path temporary =
      target.parent_path() / fs::unique_path("." + target.filename().string() + ".%%%%-%%%%.tmp");
  bool written = false;
  {
    std::ofstream out(temporary.string(), std::ios::binary | std::ios::trunc);
    if (out) {
      out << text.str();
      // Closing flushes the buffer, so a full disk may show only now; the state is tested
      // afterwards.
      out.close();
      written = static_cast<bool>(out);
    }
  }
  boost::system::error_code error;
  if (written) {
    fs::rename(temporary, target, error);
  }
  if (!written || error) {
    // This overwrites error, which no longer matters because the throw is already decided.
    fs::remove(temporary, error);
    QV_THROW(failure);
  }
}

} // namespace vextro
