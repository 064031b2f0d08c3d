#pragma once
// Plain-text help for people from the JSON node descriptions of the data
// server or of a module.

#include <string>

namespace vextro {

/// One block per node of `json` (an object whose members are node paths
/// holding "Description", "Properties", "Type", "Unit" and optionally
/// "Options"), in document order: the path, the wrapped description, the
/// properties, type and unit, and the options. No node gives
/// "\nNo corresponding node has been found. \n". Text nested deeper than
/// 64 levels raises QVException "The node help reply is nested deeper than
/// 64 levels."; other text that is not JSON raises the JSON reader's error; a node lacking one of the four texts
/// raises the property tree's missing-path error.
std::string formatNodeHelp(const std::string& json);

/// `text` broken at blanks into lines of at most 80 columns where a blank
/// allows; continuation lines are indented by `indent` blanks. A non-empty
/// `key` is put in front as `indent` blanks, the key and ": ", and
/// continuation lines line up after it, or at column 40 after a long key.
std::string wrapHelpText(std::string text, size_t indent, const std::string& key);

} // namespace vextro
