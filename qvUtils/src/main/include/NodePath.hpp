#pragma once
// Small operations on node paths such as "/dev1234/demods/0/sample" and on
// lists of them.

#include <boost/regex.hpp>

#include <string>
#include <vector>

namespace vextro {

/// Characters that separate the paths of a path list.
inline constexpr char pathListSeparators[] = ",\n";
/// Characters that stand for wildcards in node paths.
inline constexpr char nodePathWildcards[] = "*";

/// Trims whitespace, makes the path absolute, drops one trailing "/" and
/// upper-cases it: " dev1/demods/0/ " gives "/DEV1/DEMODS/0". Empty text or
/// slashes only give "".
std::string normalizePath(const std::string& path);

/// The first component of a normalised path without its leading "/":
/// "/DEV1/DEMODS/0" gives "DEV1".
std::string pathRoot(const std::string& normalizedPath);

/// True when the trimmed text holds only "/", ASCII letters and digits,
/// "_" and wildcards (the empty text included).
bool isValidNodePath(const std::string& text);

/// True when the text holds more than one path expression (a comma).
bool isPathList(const std::string& text);

/// The trimmed, non-empty paths of a list separated by commas and line feeds.
std::vector<std::string> splitPathList(const std::string& text);

/// True for the characters that carry meaning in a Perl-syntax regular
/// expression; a path turned into an expression escapes them.
bool isRegexMetacharacter(char c);

/// A node path with "*" wildcards. It matches, without regard to case, the
/// paths it names and every path below them. A "*" stands for characters
/// other than "/" (at least one at the end of the pattern or before a "/");
/// every other character matches only itself.
class WildcardPath {
public:
  explicit WildcardPath(const std::string& pattern);
  bool matches(const std::string& path) const;

private:
  boost::regex m_expression;
};

} // namespace vextro
