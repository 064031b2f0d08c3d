/*
 * Wires up the compiler's helpers and gathers the messages of a compilation. Warnings from the
 * wavetable, the waveform generator and the custom functions come back through callbacks into one
 * message list, which drops repeats. Errors also set the flag that compile checks, and the current
 * source line is shared with the helpers.
 */
#include "Compiler/Compiler.hpp"

#include "Builtins/CustomFunctions.hpp"
#include "FrontEnd/ParserState.hpp"
#include "Waveform/WaveformGenerator.hpp"
#include "Waveform/Wavetable.hpp"

#include <boost/algorithm/string/replace.hpp>

#include <algorithm>
#include <utility>

namespace vextro {

// Helpers are given this->wavetable because the parameter of the same name is empty once it has
// been moved from.
Compiler::Compiler(const AWGCompilerConfig& config, const DeviceConstants* deviceConstants,
                   std::shared_ptr<Wavetable> wavetable)
    : config(config), deviceConstants(deviceConstants), wavetable(std::move(wavetable)),
      asmCommands(std::make_shared<AsmCommands>(deviceConstants->deviceType)),
      waveformGenerator(std::make_shared<WaveformGenerator>(
          this->wavetable, [this](const std::string& text) { reportWarning(text); })),
      customFunctions(std::make_shared<CustomFunctions>(
          config, deviceConstants, this->wavetable, waveformGenerator, asmCommands,
          [this](const std::string& text) { reportWarning(text); })),
      programGraph(*deviceConstants) {
  this->wavetable->setMessageCallback([this](const std::string& text) { reportWarning(text); });
}

Compiler::~Compiler() {
  // The table outlives this compiler in the facade; its warnings must not
  // reach a compiler that is gone.
  wavetable->setMessageCallback(&Wavetable::logUntrackedWarning);
}

void Compiler::addMessage(int32_t type, int32_t line, const std::string& text) {
  // One trailing newline is removed before the comparison, so "x\n" and "x" on the same line with
  // the same type count as one message.
  std::string message = text;
  if (!message.empty() && message.back() == '\n') {
    message.pop_back();
  }
  const bool repeated = std::any_of(messages.begin(), messages.end(), [&](const CompilerMessage& earlier) {
    return earlier.type == type && earlier.line == line && earlier.message == message;
  });
  if (!repeated) {
    messages.push_back({type, line, std::move(message)});
  }
}

// A negative line stands for the current one. The flag is set even when the message itself is
// dropped as a repeat.
void Compiler::reportError(const std::string& text, int32_t line) {
  addMessage(CompilerMessage::ERROR, line < 0 ? currentLine : line, text);
  errorOccurred = true;
}

void Compiler::reportWarning(const std::string& text, int32_t line) {
  addMessage(CompilerMessage::WARNING, line < 0 ? currentLine : line, text);
}

void Compiler::reportInfo(const std::string& text, int32_t line) {
  addMessage(CompilerMessage::INFO, line < 0 ? currentLine : line, text);
}

void Compiler::reportParserError(int32_t line, const std::string& text) {
  addMessage(CompilerMessage::ERROR, line, text);
  setParseError();
}

// Keeps the three copies of the line in step; setting just one would leave the others at an
// earlier line.
void Compiler::setCurrentLine(int32_t line) {
  currentLine = line;
  asmCommands->line = line;
  wavetable->currentLine = line;
}

std::string normalizeLineEndings(const std::string& text) {
  if (text.find("\r\n") != std::string::npos) {
    return boost::algorithm::replace_all_copy(text, "\r\n", "\n");
  }
  // Reached only without any "\r\n": lone "\r" become "\n", and text with plain "\n" passes
  // unchanged.
  return boost::algorithm::replace_all_copy(text, "\r", "\n");
}

} // namespace vextro
