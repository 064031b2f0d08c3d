#pragma once
// One AWG core's compilation through the sequencer compiler, as the AWG
// module's compile step drives it: made from the configuration, given the
// cancel query, fed the waveform files and the program, then asked to
// write the program image and for its messages, and dropped. A failure of
// the compiler is a QVAWGCompilerException; getMessages then holds the
// details. A QVInterruptException of the cancel query and other errors
// pass through.
//
// Only one compilation may run in a process at a time: the compiler keeps
// process-wide state (its counters, the parser's state, the random engine
// of the waveform functions) and every module shares the waveform cache
// folder. Whoever makes a compilation holds sequencerCompileMutex() until
// it is gone.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vextro {

class CancelCallback;
struct AWGCompilerConfig;

class AwgCompilation {
public:
  virtual ~AwgCompilation() = default;

  /// Kept as a weak reference; the compiler asks it during long work.
  virtual void setCancelCallback(const std::shared_ptr<CancelCallback>& callback) = 0;
  /// Enters the waveform files of these folders and files.
  virtual void loadWaveforms(const std::vector<std::string>& paths) = 0;
  /// Compiles the program file, or the program text.
  virtual void compileFile(const std::string& path) = 0;
  virtual void compileString(const std::string& source) = 0;
  /// Writes the program image of the last compilation.
  virtual void writeToFile(const std::string& path) = 0;
  /// The errors, warnings and infos so far, one line each; empty when none.
  virtual std::string getMessages() const = 0;
};

/// A compilation by the library's sequencer compiler; `config` outlives it.
std::unique_ptr<AwgCompilation> createSequencerCompilation(const AWGCompilerConfig& config);

/// The one lock of every compilation in the process.
std::mutex& sequencerCompileMutex();

} // namespace vextro
