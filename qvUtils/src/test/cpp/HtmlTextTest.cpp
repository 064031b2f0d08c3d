/*
 * Runs the in-place escape and decode operations and the plain-text copy over tables of input and
 * expected text. Beyond the single results, several tests apply an operation to its own output,
 * because stored names may pass through again and must not change. Other cases guard against
 * decoded text gaining separators or control characters.
 */
#include "HtmlText.hpp"

#include <gtest/gtest.h>

using namespace vextro;

namespace {
struct TextCase {
  std::string input;
  std::string expected;
};

// Takes its argument by value, so the in-place operation works on a copy and the table entry stays
// intact for the failure message.
std::string escaped(std::string text) {
  escapeHtml(text);
  return text;
}

std::string decoded(std::string text) {
  decodeHtmlNumericEntities(text);
  return text;
}
} // namespace

TEST(HtmlText, EscapeKeepsReferencesAndEscapesTheRest) {
  const TextCase cases[] = {
      {"a & b", "a &amp; b"},
      {"&amp; and &lt;", "&amp; and &lt;"},
      {"&gt;&quot;", "&gt;&quot;"},
      {"&#65; and &#x41;", "&#65; and &#x41;"},
      {"&#X41;", "&amp;#X41;"},
      {"&#;", "&amp;#;"},
      {"x<y>z", "x&lt;y&gt;z"},
      {"'quoted\"", "'quoted\""},
      {"&", "&amp;"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string once = escaped(c.input);
    EXPECT_EQ(once, c.expected) << c.input;
    EXPECT_EQ(escaped(once), once) << "escaping twice changed " << c.input;
  }
}

TEST(HtmlText, DecodeWritesUtf8) {
  // "&#38;#65;" pins down a single pass: "&#38;" becomes "&", and the "&#65;" that forms with the
  // text behind it is not decoded in turn. A second call would give "A", so this table has no
  // decode-twice check.
  const TextCase cases[] = {
      {"&#65; and &#x41;", "A and A"},
      {"&#956;", "\xCE\xBC"},
      {"&#x3BC;V", "\xCE\xBCV"},
      {"&#8486;", "\xE2\x84\xA6"},
      {"&#X41;", "&#X41;"},
      {"&#38;#65;", "&#65;"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decoded(c.input), c.expected) << c.input;
  }
}

TEST(HtmlText, DecodeEdgeCasesOfSurrogatesAndLargeValues) {
  // The pair 0xD83D, 0xDE00 combines as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is F0 9F
  // 98 80 in UTF-8. With three surrogates in a row, the first one that cannot pair must not use up
  // its neighbour, which still pairs with the third.
  const TextCase cases[] = {
      {"&#xd83d;&#xde00;", "\xF0\x9F\x98\x80"},
      {"&#55357;&#56832;", "\xF0\x9F\x98\x80"},
      {"&#xd83d;", "&amp;#xd83d;"},
      {"a&#xd83d;b", "a&amp;#xd83d;b"},
      // Followed by an ordinary reference: the surrogate stays, the other decodes.
      {"&#xd83d;x&#65;", "&amp;#xd83d;xA"},
      // Two surrogates that are not adjacent both stay.
      {"&#xd83d;x&#xde00;y", "&amp;#xd83d;x&amp;#xde00;y"},
      // Adjacent, but not a high surrogate followed by a low one: no pair,
      // both stay; the second may still pair with what follows.
      {"&#xde00;&#xd83d;", "&amp;#xde00;&amp;#xd83d;"},
      {"&#xd83d;&#xd83d;", "&amp;#xd83d;&amp;#xd83d;"},
      {"&#xd83d;&#xd83d;&#xde00;", "&amp;#xd83d;\xF0\x9F\x98\x80"},
      {"&#xde00;&#xd83d;&#xde00;", "&amp;#xde00;\xF0\x9F\x98\x80"},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decoded(c.input), c.expected) << c.input;
  }
}

// C0 controls, DEL and C1 controls in UTF-8 (0xC2 0x80 to 0xC2 0x9F).
size_t controlCharacters(const std::string& text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The mask 0xE0 keeps the top three bits, so only second bytes 0x80 to 0x9F match; 0xC2 0xB5
    // (the micro sign) is not counted. A lone 0x95 is not counted either, so the count rises only
    // when the bytes around a reference really join.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    count += byte < 0x20 || byte == 0x7F || c1;
  }
  return count;
}

// A reference that names no character stays as written: had it vanished,
// the 0xC2 before it and the 0x95 after it would have made U+0095.
TEST(HtmlText, DecodeKeepsReferencesToNoCharacterAsWritten) {
  // 1114112 is 0x110000, one above the last code point, while 1114111 still decodes. The
  // twenty-digit value exceeds 64 bits and 0xFFFFFFFFFFFF exceeds 32, so a number that wrapped
  // around while being read would show up here as a wrong character.
  const TextCase cases[] = {
      {"\xC2&#1114112;\x95", "\xC2&#1114112;\x95"},
      {"\xC2&#x110000;\x95", "\xC2&#x110000;\x95"},
      {"&#1114112;", "&#1114112;"},
      {"&#x110000;!", "&#x110000;!"},
      {"&#99999999999999999999;", "&#99999999999999999999;"},
      {"&#xFFFFFFFFFFFF;", "&#xFFFFFFFFFFFF;"},
      {"\xC2&#xD800;\x95", "\xC2&amp;#xD800;\x95"},
      {"\xC2&#xDFFF;\x95", "\xC2&amp;#xDFFF;\x95"},
      {"&#55296;", "&amp;#55296;"},
      {"&#57343;", "&amp;#57343;"},
      {"\xC2&#0;\x95", "\xC2&amp;#0;\x95"},
      {"&#x0;", "&amp;#x0;"},
      {"\xC2&#x10FFFF;\x95", "\xC2\xF4\x8F\xBF\xBF\x95"},
      {"&#1114111;", "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    const std::string result = decoded(c.input);
    EXPECT_EQ(result, c.expected) << c.input;
    EXPECT_EQ(controlCharacters(result), 0u) << c.input;
    EXPECT_EQ(decoded(result), result) << "decoding twice changed " << c.input;
  }
}

// Decoded names become file and dataset names: no separators, no control
// characters may appear in them.
TEST(HtmlText, DecodeKeepsSeparatorsAndControlCharactersEscaped) {
  // In "&#38;#10;" the decoded "&" would form a new line-feed reference with the text after it;
  // the result must carry "&amp;" instead, so that decoding again cannot complete it.
  const TextCase cases[] = {
      {"&#10;", "&amp;#10;"},
      {"&#38;#10;", "&amp;#10;"},
      {"a&#0;b", "a&amp;#0;b"},
      {"&#x1f;", "&amp;#x1f;"},
      {"a&#47;b", "a&#47;b"},
      {"..&#x2F;..&#x2f;x", "..&#x2F;..&#x2f;x"},
      {"&#127;&#x85;", "&#127;&#x85;"},
      {"&#xd83d;&#10;", "&amp;#xd83d;&amp;#10;"},
  };
  for (const auto& c : cases) {
    const std::string result = decoded(c.input);
    EXPECT_EQ(result, c.expected) << c.input;
    // The NUL is appended separately and the length 4 given explicitly, so the search set holds
    // all five characters.
    EXPECT_EQ(result.find_first_of(std::string("/\n\x1f\x7f", 4) + '\0'), std::string::npos) << c.input;
    EXPECT_EQ(decoded(result), result) << "decoding twice changed " << c.input;
  }
}

// Decoding comes first so that markup characters it produces are escaped as well: "&#60;" turns
// into "<" and then "&lt;". The reference to "/" passes both steps unchanged, since decoding
// leaves it and escaping accepts numeric references.
TEST(HtmlText, DecodeThenEscapeGivesTheStoredFormOfANameOnce) {
  std::string name = "R&#956; <1> & &#47;tmp";
  decodeHtmlNumericEntities(name);
  escapeHtml(name);
  EXPECT_EQ(name, "R\xCE\xBC &lt;1&gt; &amp; &#47;tmp");
  std::string again = name;
  decodeHtmlNumericEntities(again);
  escapeHtml(again);
  EXPECT_EQ(again, name);
}

TEST(HtmlText, PlainTextOfDisplayReferences) {
  // "&#957;" differs from the micro reference "&#956;" by one and is not a display reference, so
  // it must stay.
  const TextCase cases[] = {
      {"k&#8486;", "kOhm"},
      {"&#956;V", "uV"},
      {"V&#178;/Hz", "V^2/Hz"},
      {"m&#179;", "m^3"},
      {"1&#8201;s", "1 s"},
      {"&#60;a&#62; &#38; &#43;&#8722;&#215;", "<a> & +-x"},
      {"&#957;", "&#957;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(htmlToPlainText(c.input), c.expected) << c.input;
  }
}
