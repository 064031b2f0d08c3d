/*
 * Keeps the parsing state of the calling thread, so that parses on different threads do not
 * disturb each other. Messages go to the callback installed on this thread, or to the log when
 * there is none.
 */
#include "FrontEnd/ParserStateInternal.hpp"

#include "Logger.hpp"

#include <utility>

namespace vextro {

ParserState& parserState() {
  thread_local ParserState state;
  return state;
}

// The callback and pendingFailure are left alone, so a receiver installed before the reset stays
// in place.
void resetParser() {
  ParserState& state = parserState();
  state.parseError = false;
  state.currentLine = 1;
  state.inComment = false;
  state.inLineComment = false;
  state.inBlockComment = false;
}

void setParserCallback(ParserCallback callback) {
  parserState().callback = std::move(callback);
}

bool parseErrorOccurred() {
  return parserState().parseError;
}

void setParseError() {
  parserState().parseError = true;
}

int currentLine() {
  return parserState().currentLine;
}

void reportParserMessage(int line, const std::string& text) {
  // A copy, so a receiver that replaces itself is not destroyed mid-call.
  const ParserCallback callback = parserState().callback;
  if (callback) {
    callback(line, text);
  } else {
    QV_LOG(warning) << "Line " << line << ": Warning not tracked: " << text;
  }
}

ScopedParserCallback::ScopedParserCallback(ParserCallback callback)
    : m_previous(std::exchange(parserState().callback, std::move(callback))) {}

// Scopes can be nested if they end in reverse order, on the thread that created them.
ScopedParserCallback::~ScopedParserCallback() {
  parserState().callback = std::move(m_previous);
}

} // namespace vextro
