/*
 * Builds the directory and file names of saved results from entry names, node paths and counters.
 */
#include "Save/SaveNaming.hpp"

#include "HtmlText.hpp"
#include "SanitizeFilename.hpp"

#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>

namespace vextro {

std::string saveEntityName(std::string name) {
  // Decoding comes first, so that characters written as numeric entities are escaped like the
  // others.
  decodeHtmlNumericEntities(name);
  escapeHtml(name);
  return name;
}

std::string sequenceDirectoryName(const std::string& name, uint64_t sequence) {
  // The name becomes one directory below the session directory, never a
  // path that leaves it.
  std::string directory = saveEntityName(name);
  sanitizeFilename(directory);
  // Three digits are a minimum: 7 gives _007 and 1234 gives _1234.
  return directory + (boost::format("_%03d") % sequence).str();
}

std::string nodeFileStem(const std::string& nodePath, const std::string& suffix) {
  // With an empty suffix, /dev1/demods/0/sample.x becomes dev1_demods_0_sample_x. The suffix is
  // added afterwards, so its own dots and slashes are not replaced.
  std::string stem = boost::algorithm::trim_copy_if(nodePath, [](char c) { return c == '/'; });
  boost::algorithm::replace_all(stem, "/", "_");
  boost::algorithm::replace_all(stem, ".", "_");
  return saveEntityName(stem + suffix);
}

std::string indexedFileName(const std::string& stem, uint64_t index, const std::string& extension) {
  return stem + (boost::format("_%05d.%s") % index % extension).str();
}

} // namespace vextro
