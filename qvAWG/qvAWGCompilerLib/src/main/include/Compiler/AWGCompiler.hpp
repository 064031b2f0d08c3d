#pragma once
// The one object through which the AWG module compiles a sequencer program
// for one AWG core: fed the waveform folders and the program (a file or a
// text), it compiles the program into the target's program words, writes
// the program image and renders the messages of every stage. A failed
// compilation is a QVAWGCompilerException; its messages are then in
// getMessages, and writeToFile writes nothing. One facade serves one
// compilation; only one compilation may run in a process at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

class CancelCallback;
class ProgressCallback;
struct AWGCompilerConfig;

namespace impl {
class AWGCompilerImpl;
}

class AWGCompiler {
public:
  /// Written into the image's version records and the assembly file's header.
  static constexpr uint32_t compilerVersion = 63834;

  /// The configuration outlives the facade. QVAWGCompilerException for an
  /// unsupported device type.
  explicit AWGCompiler(const AWGCompilerConfig& config);
  ~AWGCompiler();
  AWGCompiler(const AWGCompiler&) = delete;
  AWGCompiler& operator=(const AWGCompiler&) = delete;

  /// Compiles the file's text. QVAWGCompilerException "Input file '<path>'
  /// does not exist" for a file that is missing or cannot be read.
  void compileFile(const std::string& path);
  /// Compiles the text into program words checked against the target's
  /// limits.
  void compileString(const std::string& source);
  /// Enters the waveform files of the folders (walked in path order) and
  /// of the files named: text files by name, raw device words read now.
  /// Missing paths are warnings; QVAWGCompilerException for a raw file that
  /// cannot be opened.
  void loadWaveforms(const std::vector<std::string>& paths);
  /// The program image of the last compilation; nothing after a failed
  /// compilation or without program words. QVAWGCompilerException when it
  /// cannot be written.
  void writeToFile(const std::string& path);
  /// The assembly text behind a generated-file header; nothing after a
  /// syntax error.
  void writeAssemblyToFile(const std::string& path);
  /// Per message "Compiler Error", "Warning" or "Info", " (line: <n>): " or
  /// ": " without a line, the text and a line break; then the assembler's
  /// errors.
  std::string getMessages() const;
  /// Both kept as weak references; the caller keeps them alive.
  void setCancelCallback(const std::shared_ptr<CancelCallback>& callback);
  void setProgressCallback(const std::shared_ptr<ProgressCallback>& callback);

private:
  std::unique_ptr<impl::AWGCompilerImpl> m_impl;
};

} // namespace vextro
