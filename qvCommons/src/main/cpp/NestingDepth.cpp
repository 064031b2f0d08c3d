#include "NestingDepth.hpp"

#include "QVException.hpp"

#include <optional>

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

/// Position just past the '>' that closes the document type opened at
/// `from`: brackets (the internal subset) may hold '>', quotes do not.
size_t skipDoctype(std::string_view text, size_t from) {
  size_t brackets = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '[') {
      ++brackets;
    } else if (c == ']' && brackets) {
      --brackets;
    } else if (c == '>' && !brackets) {
      return i + 1;
    }
  }
  return text.size();
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// The reader's name characters: element names take quotes, '!', '<' and
/// '=' too.
bool isElementNameChar(char c) { return !isXmlSpace(c) && c != '/' && c != '>' && c != '?'; }
bool isAttributeNameChar(char c) { return isElementNameChar(c) && c != '!' && c != '<' && c != '='; }

struct StartTag {
  size_t end;      // just past its '>'
  bool selfClosing;
};

/// The start tag whose name begins at `from`, read by the reader's grammar:
/// a name, attributes `name = "value"` or `'value'`, then '>' or "/>";
/// nothing where the reader fails.
std::optional<StartTag> readStartTag(std::string_view text, size_t from) {
  size_t i = from;
  const auto skip = [&](bool (*pred)(char)) {
    while (i < text.size() && pred(text[i])) {
      ++i;
    }
  };
  skip(isElementNameChar);
  if (i == from) {
    return std::nullopt;
  }
  skip(isXmlSpace);
  while (i < text.size() && isAttributeNameChar(text[i])) {
    skip(isAttributeNameChar);
    skip(isXmlSpace);
    if (i == text.size() || text[i] != '=') {
      return std::nullopt;
    }
    ++i;
    skip(isXmlSpace);
    if (i == text.size() || (text[i] != '"' && text[i] != '\'')) {
      return std::nullopt;
    }
    const size_t close = text.find(text[i], i + 1);
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    i = close + 1;
    skip(isXmlSpace);
  }
  if (text.substr(i, 1) == ">") {
    return StartTag{i + 1, false};
  }
  if (text.substr(i, 2) == "/>") {
    return StartTag{i + 2, true};
  }
  return std::nullopt;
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
    } else if (rest.compare(0, 9, "<!DOCTYPE") == 0 && rest.size() > 9 && isXmlSpace(rest[9])) {
      i = skipDoctype(text, i + 10);
    } else if (rest.compare(0, 2, "<!") == 0) {
      // The reader skips any other declaration up to its first '>'.
      i = skipPast(text, i + 2, ">");
    } else if (rest.compare(0, 2, "<?") == 0) {
      i = skipPast(text, i + 2, "?>");
    } else if (rest.compare(0, 2, "</") == 0) {
      depth -= depth != 0;
      i = skipPast(text, i + 2, ">");
    } else {
      if (depth + 1 > maxDepth) {
        throwTooDeep(maxDepth, what);
      }
      const std::optional<StartTag> tag = readStartTag(text, i + 1);
      if (!tag) {
        return; // the reader stops with a syntax error here
      }
      i = tag->end;
      depth += !tag->selfClosing;
    }
    i = text.find('<', i);
  }
}

} // namespace vextro
