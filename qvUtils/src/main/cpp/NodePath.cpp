/*
 * Cleans, checks and splits node path text, and matches paths against patterns with "*" wildcards.
 * Normalized paths are upper case with a leading slash, the form that pathRoot relies on; wildcard
 * matching ignores case and takes paths as given.
 */
#include "NodePath.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <string_view>
#include <locale>

namespace vextro {

namespace {

std::string trimmed(const std::string& text) {
  return boost::trim_copy_if(text, boost::is_space(std::locale::classic()));
}

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

// Only these are escaped: in Boost's syntax an escaped "<" or ">" would be a
// word anchor.
bool isRegexMetacharacter(char c) {
  static const std::string metacharacters = ".[]{}()\\*+?|^$";
  return metacharacters.find(c) != std::string::npos;
}

// Blank text and text of slashes alone give "", so the root has no path of its own. " dev1/x/ "
// becomes "/DEV1/X"; just one trailing slash is removed.
std::string normalizePath(const std::string& path) {
  std::string result = trimmed(path);
  if (result.find_first_not_of('/') == std::string::npos) {
    return "";
  }
  if (result.front() != '/') {
    result.insert(result.begin(), '/');
  }
  if (result.back() == '/') {
    result.pop_back();
  }
  boost::to_upper(result, std::locale());
  return result;
}

std::string pathRoot(const std::string& normalizedPath) {
  if (normalizedPath.empty()) {
    return "";
  }
  // The search starts after the leading slash: in "/DEV1/X" it finds 5, and 4 characters from
  // index 1 give "DEV1".
  const size_t end = normalizedPath.find('/', 1);
  return normalizedPath.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

// Outer whitespace is ignored, and empty text passes because there is no character to reject.
bool isValidNodePath(const std::string& text) {
  const std::string path = trimmed(text);
  return std::all_of(path.begin(), path.end(), [](char c) {
    return c == '/' || c == '_' || isAsciiAlnum(c) || std::string_view(nodePathWildcards).find(c) != std::string_view::npos;
  });
}

bool isPathList(const std::string& text) { return text.find(',') != std::string::npos; }

std::vector<std::string> splitPathList(const std::string& text) {
  std::vector<std::string> pieces;
  boost::split(pieces, text, boost::is_any_of(pathListSeparators), boost::token_compress_on);
  std::vector<std::string> paths;
  for (const auto& piece : pieces) {
    std::string path = trimmed(piece);
    // Separators at the ends and pieces of pure whitespace leave empty strings, which must not
    // become paths.
    if (!path.empty()) {
      paths.push_back(std::move(path));
    }
  }
  return paths;
}

WildcardPath::WildcardPath(const std::string& pattern) {
  std::string translation;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '*') {
      if (i + 1 < pattern.size() && pattern[i + 1] == '/') {
        translation += "[^/]+/";
        // The slash is already in the translation, so it is skipped here.
        ++i;
      } else if (i + 1 == pattern.size()) {
        translation += "[^/]+";
      } else {
        translation += "[^/]*";
      }
    } else {
      if (isRegexMetacharacter(c)) {
        translation += '\\';
      }
      translation += c;
    }
  }
  m_expression = boost::regex("^(" + translation + ")(/.*)?", boost::regex::perl | boost::regex::icase);
}

bool WildcardPath::matches(const std::string& path) const { return boost::regex_match(path, m_expression); }

} // namespace vextro
