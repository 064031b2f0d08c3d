#pragma once
// A settings file as a whole: an XML document whose "settings" element holds
// a "head" (revision, time of the save) and one "deviceSettings" entry per
// saved instrument. Older files hold a single "deviceSettings" at the top.

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <string>

namespace vextro {

/// The library revision written into "head/revision".
constexpr uint32_t settingsRevision = 64471;
/// The value of the "format" attribute of "settings".
constexpr int settingsFormat = 6;

/// Fills `tree` from the file at `path` (texts trimmed). Returns true when
/// there is no such file (the tree stays as it was) or it was read; false,
/// with the failure logged and the tree emptied, when an existing file
/// could not be read or parsed.
bool readSettingsFile(boost::property_tree::ptree& tree, const std::string& path);

/// The top-level "settings" element (appended when missing) with its
/// "format" attribute and its head's "revision" and "modified" (seconds
/// since the Unix epoch) brought up to date; other children stay.
boost::property_tree::ptree& prepareSettingsHead(boost::property_tree::ptree& tree, uint32_t revision);

/// Removes every child named "deviceSettings"; the others keep their order.
void removeDeviceSettings(boost::property_tree::ptree& element);

/// Below a top-level "settings": its first child named `entryName` whose
/// attribute `attributeName` ("unknown" when missing) equals `value`. In a
/// file without "settings": its first top-level "deviceSettings". Null when
/// nothing matches.
const boost::property_tree::ptree* findDeviceSettings(const boost::property_tree::ptree& tree,
                                                      const std::string& entryName,
                                                      const std::string& attributeName, const std::string& value);

/// Writes the document (utf-8 declaration, two blanks per level) under a
/// temporary name beside `path` and renames it, so `path` holds either the
/// old or the whole new document. Folders are not created. QVException
/// "Unable to write to file <path>" when that fails.
void ptreeToFile(const boost::property_tree::ptree& tree, const std::string& path);

} // namespace vextro
