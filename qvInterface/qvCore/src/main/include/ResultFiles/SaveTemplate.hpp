#pragma once
// Header and row templates of the text writers: texts with "${name}"
// placeholders that each writer replaces. The last line of a template is
// the row, every line before it the header; each line keeps a line feed.

#include <string>

namespace vextro {

struct SaveTemplate {
  std::string header;
  std::string row;

  /// Parses a built-in template text.
  explicit SaveTemplate(const std::string& text);
  /// Reads the template file at `path`, first creating it (and its
  /// directory) with `defaultText` when nothing exists there; `binary`
  /// opens it without text translation. A file that cannot be created
  /// throws QVException "Could not create default save template <path>"; one
  /// that exists but cannot be read gives an empty template.
  SaveTemplate(const std::string& defaultText, const std::string& path, bool binary);
};

} // namespace vextro
