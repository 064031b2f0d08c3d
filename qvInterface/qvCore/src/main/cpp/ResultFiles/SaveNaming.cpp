/*
 * Builds directory and file names for saved data from user names and node paths. Names pass
 * through HTML escaping, and directory names also through filename sanitizing, before a number is
 * appended.
 */
#include "ResultFiles/SaveNaming.hpp"

#include "HtmlText.hpp"
#include "QVException.hpp"
#include "SanitizeFilename.hpp"

#include <boost/algorithm/string/erase.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>

namespace vextro {

std::string saveEntityName(std::string name) {
  // Decoding comes first, so characters given as numeric entities are escaped like literal ones.
  decodeHtmlNumericEntities(name);
  escapeHtml(name);
  return name;
}

std::string cleanSaveName(std::string name) {
  const std::string asked = name;
  // Dots and separators written as entities must be decoded before the check. "../.." reduces to
  // "...." and is refused.
  decodeHtmlNumericEntities(name);
  // Nothing but dots and separators leaves nothing to save under.
  if (boost::algorithm::erase_all_copy(boost::algorithm::erase_all_copy(name, "/"), "\\")
          .find_first_not_of('.') == std::string::npos) {
    QV_THROW(QVAPIException("Invalid file name '" + asked + "'."));
  }
  return writerBaseName(std::move(name));
}

std::string writerBaseName(std::string name) {
  // The name becomes one directory below the session directory, never a
  // path that leaves it.
  escapeHtml(name);
  sanitizeFilename(name);
  return name;
}

std::string sequenceDirectoryName(const std::string& name, uint64_t sequence) {
  // Three digits are a minimum: 7 gives "_007", 1234 gives "_1234".
  return writerBaseName(name) + (boost::format("_%03d") % sequence).str();
}

std::string nodeFileStem(const std::string& nodePath, const std::string& suffix) {
  // "/dev/0/x.y" becomes "dev_0_x_y"; the suffix is added afterwards and keeps its dots and
  // slashes.
  std::string stem = boost::algorithm::trim_copy_if(nodePath, [](char c) { return c == '/'; });
  boost::algorithm::replace_all(stem, "/", "_");
  boost::algorithm::replace_all(stem, ".", "_");
  return saveEntityName(stem + suffix);
}

std::string indexedFileName(const std::string& stem, uint64_t index, const std::string& extension) {
  // Index 3 with extension "csv" appends "_00003.csv".
  return stem + (boost::format("_%05d.%s") % index % extension).str();
}

} // namespace vextro
