#pragma once
// The library's display texts are HTML-flavoured: units and messages carry
// numeric character references ("&#956;" for micro, "&#8486;" for ohm).
// User-given names are brought into one entity-safe form with these
// operations before they are stored or written.

#include <string>

namespace vextro {

/// Escapes in place: every "&" that does not begin "&gt;", "&lt;", "&amp;",
/// "&quot;" or a numeric reference ("&#65;", "&#x41;") becomes "&amp;",
/// then "<" and ">" become "&lt;" and "&gt;". Applying it twice equals
/// applying it once.
void escapeHtml(std::string& text);

/// Replaces numeric character references in place by their UTF-8
/// characters; UTF-16 surrogate pairs written as two adjacent references
/// make one character. References to "/", to control characters and to
/// values above U+10FFFF stay references, so a decoded name can neither
/// name a sub-folder nor carry invisible characters, nor have the bytes
/// around a reference join into one; references to values below 32 and
/// unpaired surrogates get their "&" escaped to "&amp;".
void decodeHtmlNumericEntities(std::string& text);

/// A plain-text copy for messages: the references of the library's own
/// display texts ("&#8486;", "&#956;", "&#178;", ...) become ASCII
/// ("Ohm", "u", "^2", ...); other references stay.
std::string htmlToPlainText(const std::string& text);

} // namespace vextro
