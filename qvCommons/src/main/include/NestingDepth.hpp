#pragma once
// Depth checks for outside text before it goes into Property Tree's JSON or
// XML reader. Both readers recurse once per nesting level, so a document
// nested some ten thousand levels deep overflows the stack before any
// syntax error is reported; a format that never nests that deep refuses
// such text first.

#include <cstddef>
#include <string>
#include <string_view>

namespace vextro {

/// Deepest nesting that any document of ours reads back; callers pass less
/// when their format is known to be shallower.
constexpr size_t maxDocumentNesting = 64;

/// Throws QVException "<what> is nested deeper than <maxDepth> levels." when
/// the arrays and objects of the JSON `text` (outside strings) nest deeper
/// than `maxDepth`. Text that is not JSON passes; the reader rejects it.
void checkJsonNesting(std::string_view text, size_t maxDepth, const std::string& what);

/// The same for the elements of the XML `text`; comments, CDATA sections,
/// processing instructions, the document type and quoted attribute values
/// do not count.
void checkXmlNesting(std::string_view text, size_t maxDepth, const std::string& what);

} // namespace vextro
