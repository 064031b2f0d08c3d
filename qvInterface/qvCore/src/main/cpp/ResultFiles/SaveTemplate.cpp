/*
 * Splits a save template into a header and a row: the last line is the row, and all lines before
 * it form the header. The text comes directly from a string or from a file, which is first created
 * from the default text if it does not exist.
 */
#include "ResultFiles/SaveTemplate.hpp"

#include "Logger.hpp"
#include "QVException.hpp"
#include "ResultFiles/SaveDirectories.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <fstream>
#include <sstream>
#include <vector>

namespace vextro {

namespace {

// Lines are split at line feeds only: a carriage return before one stays in
// its line, so CR LF templates keep their line ends.
void parseTemplate(std::istream& in, SaveTemplate& result) {
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  // Empty input leaves header and row as they were.
  if (lines.empty()) {
    return;
  }
  // The line feed is put back because getline removes it, and is added even if the last line had
  // none. "a\nb" gives header "a\n" and row "b\n".
  result.row = lines.back() + "\n";
  lines.pop_back();
  for (const std::string& headerLine : lines) {
    result.header += headerLine + "\n";
  }
}

void createDefaultSaveTemplate(const std::string& defaultText, const boost::filesystem::path& path,
                               bool binary) {
  QV_LOG(status) << "Creating default save template in " << path.string();
  const boost::filesystem::path parent = path.parent_path();
  if (!parent.empty() && !boost::filesystem::exists(parent)) {
    createDirectories(parent.string());
  }
  std::ofstream out(path.string(), binary ? std::ios_base::out | std::ios_base::binary : std::ios_base::out);
  out << defaultText;
  // Closed before the check so that errors while flushing are noticed.
  out.close();
  if (out.fail()) {
    QV_THROW(QVException("Could not create default save template " + path.string()));
  }
}

} // namespace

SaveTemplate::SaveTemplate(const std::string& text) {
  std::istringstream in(text);
  parseTemplate(in, *this);
}

SaveTemplate::SaveTemplate(const std::string& defaultText, const std::string& path, bool binary) {
  boost::system::error_code ec;
  // A failed existence query also counts as missing and leads to an attempt to create the file.
  if (!boost::filesystem::exists(path, ec)) {
    createDefaultSaveTemplate(defaultText, path, binary);
  }
  std::ifstream in(path, binary ? std::ios_base::in | std::ios_base::binary : std::ios_base::in);
  // A file that cannot be opened raises no error here; header and row stay unset by this call.
  if (in.is_open()) {
    parseTemplate(in, *this);
  }
}

} // namespace vextro
