#pragma once
// What the scanner, the parser and the node factories share during one
// parse: the current source line, the comment state, the parse-error flag
// and the receiver of the front end's messages. Each thread has its own, so
// programs may be parsed on several threads at once.

#include <functional>
#include <string>

namespace vextro {

using ParserCallback = std::function<void(int line, const std::string& text)>;

/// Line 1, no comment open, no error. Called before every parse.
void resetParser();
/// Replaces this thread's receiver; an empty function removes it.
void setParserCallback(ParserCallback callback);
bool parseErrorOccurred();
void setParseError();
/// The line the scanner stands on.
int currentLine();
/// Hands (line, text) to the receiver; without one, logs "Line <line>:
/// Warning not tracked: <text>" at warning. Leaves the error flag alone.
void reportParserMessage(int line, const std::string& text);

/// Installs a receiver on this thread for its lifetime and puts the
/// previous one back afterwards, so a receiver never outlives its owner.
class ScopedParserCallback {
public:
  explicit ScopedParserCallback(ParserCallback callback);
  ~ScopedParserCallback();
  ScopedParserCallback(const ScopedParserCallback&) = delete;
  ScopedParserCallback& operator=(const ScopedParserCallback&) = delete;

private:
  ParserCallback m_previous;
};

} // namespace vextro
