#pragma once
// Help texts printed where a Python user sees them: sys.stdout, whatever
// it currently is (a redirect_stdout catches the text).

#include <string>

namespace vextro {

/// Writes the text (UTF-8; other bytes as surrogates) in pieces of at most
/// 1000 characters, flushing after each, then a line end. Needs the
/// interpreter lock; a failing write raises its Python error.
void printToPythonStdout(const std::string& text);

} // namespace vextro
