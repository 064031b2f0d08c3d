#include "HtmlText.hpp"

#include <boost/algorithm/string/replace.hpp>
#include <boost/locale/encoding_utf.hpp>
#include <boost/regex.hpp>

#include <cstdint>
#include <limits>

namespace vextro {

namespace {

const boost::regex& numericReference() {
  static const boost::regex pattern("&#x[0-9a-fA-F]+;|&#[0-9]+;", boost::regex::perl);
  return pattern;
}

/// The value of a matched reference; too large values read as INT32_MAX.
int32_t referenceValue(const boost::ssub_match& reference) {
  const bool hex = reference.first[2] == 'x';
  const int base = hex ? 16 : 10;
  int64_t value = 0;
  for (auto it = reference.first + (hex ? 3 : 2); it != reference.second - 1; ++it) {
    const char c = *it;
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * base + digit;
    if (value > std::numeric_limits<int32_t>::max()) {
      return std::numeric_limits<int32_t>::max();
    }
  }
  return static_cast<int32_t>(value);
}

bool isSurrogate(int32_t value) { return value >= 0xD800 && value <= 0xDFFF; }
bool isHighSurrogate(int32_t value) { return value >= 0xD800 && value <= 0xDBFF; }
bool isLowSurrogate(int32_t value) { return value >= 0xDC00 && value <= 0xDFFF; }

// Decoded names become file, group and dataset names: a "/" would open a
// sub-folder and control characters (NUL included) break or hide names.
bool isUnsafeInNames(int32_t value) {
  return value < 0x20 || value == '/' || (value >= 0x7F && value <= 0x9F);
}

// A value beyond Unicode names no character. Dropping its reference would
// join the bytes around it: 0xC2 before and 0x95 after make U+0095.
bool isBeyondUnicode(int32_t value) { return value > 0x10FFFF; }

/// `value` is a character: neither beyond Unicode nor a surrogate.
void appendUtf8(std::string& out, int32_t value) {
  const char32_t codePoint = static_cast<char32_t>(value);
  out += boost::locale::conv::utf_to_utf<char>(&codePoint, &codePoint + 1);
}

/// `reference` is no surrogate.
void appendDecoded(std::string& out, const boost::ssub_match& reference) {
  const int32_t value = referenceValue(reference);
  if (isUnsafeInNames(value) || isBeyondUnicode(value)) {
    out.append(reference.first, reference.second);
  } else {
    appendUtf8(out, value);
  }
}

/// Escapes the "&" of references that must not be decoded later: unpaired
/// surrogates and values below 32.
std::string escapeUnsafeCharRefs(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  auto copiedUpTo = text.cbegin();
  for (boost::sregex_iterator it(text.cbegin(), text.cend(), numericReference()), end; it != end; ++it) {
    const auto& reference = (*it)[0];
    const int32_t value = referenceValue(reference);
    if (isSurrogate(value) || value < 0x20) {
      out.append(copiedUpTo, reference.first);
      out += "&amp;";
      copiedUpTo = reference.first + 1;
    }
  }
  out.append(copiedUpTo, text.cend());
  return out;
}

} // namespace

void escapeHtml(std::string& text) {
  static const boost::regex bareAmpersand("&(?![gl]t;|amp;|quot;|#[0-9]+;|#x[0-9a-fA-F]+;)", boost::regex::perl);
  text = boost::regex_replace(text, bareAmpersand, "&amp;", boost::regex_constants::format_literal);
  boost::replace_all(text, "<", "&lt;");
  boost::replace_all(text, ">", "&gt;");
}

void decodeHtmlNumericEntities(std::string& text) {
  const boost::regex& pattern = numericReference();
  std::string out;
  out.reserve(text.size());
  auto scanFrom = text.cbegin();
  const auto end = text.cend();
  boost::smatch match;
  while (boost::regex_search(scanFrom, end, match, pattern)) {
    const auto reference = match[0];
    out.append(scanFrom, reference.first);
    scanFrom = reference.second;
    const int32_t value = referenceValue(reference);
    if (!isSurrogate(value)) {
      appendDecoded(out, reference);
      continue;
    }
    boost::smatch following;
    if (!boost::regex_search(reference.second, end, following, pattern)) {
      out.append(reference.first, reference.second);
      continue;
    }
    const auto next = following[0];
    const int32_t nextValue = referenceValue(next);
    if (!isSurrogate(nextValue)) {
      out.append(reference.first, next.first);
      appendDecoded(out, next);
    } else if (next.first == reference.second) {
      // Only a high surrogate followed by a low one is a character. Any
      // other neighbour leaves this one unpaired, as written, and may still
      // begin a pair itself.
      if (!isHighSurrogate(value) || !isLowSurrogate(nextValue)) {
        out.append(reference.first, reference.second);
        continue;
      }
      appendUtf8(out, (value - 0xD800) * 0x400 + (nextValue - 0xDC00) + 0x10000);
    } else {
      out.append(reference.first, next.second);
    }
    scanFrom = next.second;
  }
  out.append(scanFrom, end);
  text = escapeUnsafeCharRefs(out);
}

std::string htmlToPlainText(const std::string& text) {
  static const std::pair<const char*, const char*> replacements[] = {
      {"&#8201;", " "}, {"&#178;", "^2"}, {"&#179;", "^3"}, {"&#956;", "u"},    {"&#60;", "<"},   {"&#62;", ">"},
      {"&#38;", "&"},   {"&#8486;", "Ohm"}, {"&#43;", "+"}, {"&#8722;", "-"}, {"&#215;", "x"},
  };
  std::string plain = text;
  for (const auto& r : replacements) {
    boost::replace_all(plain, r.first, r.second);
  }
  return plain;
}

} // namespace vextro
