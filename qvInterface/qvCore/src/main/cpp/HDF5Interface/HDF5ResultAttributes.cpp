/*
 * Collects the descriptive text attributes of a result file, writes them to its root group, and
 * marks node groups with their type and time base. Attributes that already exist are kept, so
 * writing to the same file again leaves the first creation date in place.
 */
#include "HDF5Interface/HDF5ResultAttributes.hpp"

#include "BuildVersion.hpp"
#include "HDF5Interface/H5Attribute.hpp"
#include "HDF5Interface/H5Id.hpp"
#include "HDF5Interface/H5Links.hpp"

#include <boost/algorithm/string/erase.hpp>

#include <ctime>

namespace vextro {

namespace {

// asctime's text of the local time, without the newline; "" when the time
// cannot be converted.
std::string localTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[64] = {0};
  // The _r variants write to the local buffers instead of static ones shared between threads.
  // asctime_r needs at least 26 bytes.
  if (localtime_r(&now, &local) == nullptr || asctime_r(&local, text) == nullptr) {
    return "";
  }
  std::string result(text);
  boost::algorithm::erase_all(result, "\n");
  return result;
}

} // namespace

std::map<std::string, std::string> resultRootAttributes(const std::string& module,
                                                        const std::string& deviceType) {
  return {
      {"module", module},
      {"devicetype", deviceType},
      {"author", "file created by Corvane, Valtor Instruments"},
      {"file creation date", localTimeText()},
      {"Corvane Release", buildRelease()},
      {"Corvane Version", buildVersion()},
      {"Corvane HDF5 Version", resultFileFormatVersion},
  };
}

void writeRootAttributes(hid_t file, const std::map<std::string, std::string>& attributes) {
  const h5::H5Id root = h5::openGroup(file, "/");
  for (const auto& attribute : attributes) {
    if (!h5::hasAttribute(root.get(), attribute.first)) {
      h5::writeTextAttribute(root.get(), attribute.first, attribute.second);
    }
  }
}

void writeNodeAttributes(hid_t group, const std::string& typeName, double timeBase) {
  // "nodetype" stands for both attributes: if it exists, the time base is not written either, so
  // the pair stays as first written.
  if (typeName.empty() || h5::hasAttribute(group, "nodetype")) {
    return;
  }
  h5::writeTextAttribute(group, "nodetype", typeName);
  h5::writeDoubleAttribute(group, "timebase", timeBase);
}

} // namespace vextro
