// Names and display texts as a user or a data server could hand them over,
// through the entity decoding and escaping that give them their stored
// form. Besides running clean, decoding must not bring in a separator or a
// control character that the text did not hold as such, whatever bytes
// surround a reference, and escaping twice must equal escaping once.

#include "FuzzTarget.hpp"
#include "HtmlText.hpp"

#include <cstdlib>

using namespace vextro;

namespace {

// "/", and what may not appear in a name: C0 controls, DEL and C1 controls
// in UTF-8 (0xC2 followed by 0x80 to 0x9F). Decoding copies the text
// between references as it is and writes no such character for a
// reference, so its output holds exactly as many as the text.
size_t separatorsAndControls(const std::string& text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    count += byte == '/' || byte < 0x20 || byte == 0x7F || c1;
  }
  return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::string decoded = text;
  decodeHtmlNumericEntities(decoded);
  if (separatorsAndControls(decoded) != separatorsAndControls(text)) {
    std::abort();
  }

  std::string escaped = text;
  escapeHtml(escaped);
  std::string twice = escaped;
  escapeHtml(twice);
  if (twice != escaped) {
    std::abort();
  }

  htmlToPlainText(text);
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  for (const char* text :
       {"a & b", "&amp; and &lt;", "&#65; and &#x41;", "&#X41;", "&#;", "x<y>z", "&#956;", "&#x3BC;V",
        "&#8486;", "&#38;#65;", "&#xd83d;&#xde00;", "&#55357;&#56832;", "a&#xd83d;b", "&#xd83d;&#xd83d;&#xde00;",
        "&#1114112;", "&#x10FFFF;", "&#99999999999999999999;", "&#10;", "a&#47;b", "..&#x2F;..&#x2f;x",
        "&#127;&#x85;", "R&#956; <1> & &#47;tmp", "k&#8486;", "V&#178;/Hz", "\xC2&#1114112;\x95",
        "\xC2&#xD800;\x95", "\xC2&#0;\x95", "\xC2&#x10FFFF;\x95"}) {
    seeds.add(std::string(text));
  }
}
