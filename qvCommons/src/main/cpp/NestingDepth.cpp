#include "NestingDepth.hpp"

#include "QVException.hpp"

namespace vextro {

namespace {

[[noreturn]] void throwTooDeep(size_t maxDepth, const std::string& what) {
  QV_THROW(QVException(what + " is nested deeper than " + std::to_string(maxDepth) + " levels."));
}

/// Position just past the first `end` at or after `from`, or the text's end.
size_t skipPast(std::string_view text, size_t from, std::string_view end) {
  const size_t at = text.find(end, from);
  return at == std::string_view::npos ? text.size() : at + end.size();
}

/// Position just past the '>' that closes the tag or declaration opened at
/// `from`; quoted values and, in a document type (`subset`), the bracketed
/// internal subset may hold '>'.
size_t skipMarkup(std::string_view text, size_t from, bool subset) {
  char quote = 0;
  size_t brackets = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      quote = c == quote ? 0 : quote;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[' && subset) {
      ++brackets;
    } else if (c == ']' && brackets) {
      --brackets;
    } else if (c == '>' && !brackets) {
      return i + 1;
    }
  }
  return text.size();
}

} // namespace

void checkJsonNesting(std::string_view text, size_t maxDepth, const std::string& what) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) {
        throwTooDeep(maxDepth, what);
      }
    } else if ((c == ']' || c == '}') && depth) {
      --depth;
    }
  }
}

void checkXmlNesting(std::string_view text, size_t maxDepth, const std::string& what) {
  size_t depth = 0;
  size_t i = text.find('<');
  while (i < text.size()) {
    const std::string_view rest = text.substr(i);
    if (rest.compare(0, 4, "<!--") == 0) {
      i = skipPast(text, i + 4, "-->");
    } else if (rest.compare(0, 9, "<![CDATA[") == 0) {
      i = skipPast(text, i + 9, "]]>");
    } else if (rest.compare(0, 2, "<?") == 0) {
      i = skipPast(text, i + 2, "?>");
    } else if (rest.compare(0, 2, "<!") == 0) {
      i = skipMarkup(text, i + 2, true);
    } else if (rest.compare(0, 2, "</") == 0) {
      depth -= depth != 0;
      i = skipMarkup(text, i + 2, false);
    } else {
      i = skipMarkup(text, i + 1, false);
      if (depth + 1 > maxDepth) {
        throwTooDeep(maxDepth, what);
      }
      const bool selfClosing = i >= 2 && text[i - 1] == '>' && text[i - 2] == '/';
      depth += !selfClosing;
    }
    i = text.find('<', i);
  }
}

} // namespace vextro
