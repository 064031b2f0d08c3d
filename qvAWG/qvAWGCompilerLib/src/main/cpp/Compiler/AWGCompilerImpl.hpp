#pragma once
// What one compilation of the facade owns: the target's constants, the
// waveform table it shares with the compiler, the compiler, the assembler,
// the texts the program image keeps and the messages of every stage.

#include "Assembler/AWGAssembler.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "Compiler/Compiler.hpp"
#include "Compiler/CompilerMessage.hpp"
#include "DeviceConstants.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

class CancelCallback;
class ProgressCallback;
class Wavetable;

namespace impl {

class AWGCompilerImpl {
public:
  explicit AWGCompilerImpl(const AWGCompilerConfig& config);

  void compileFile(const std::string& path);
  void compileString(const std::string& source);
  void loadWaveforms(const std::vector<std::string>& paths);
  void writeToFile(const std::string& path);
  void writeAssemblyToFile(const std::string& path);
  std::string getMessages() const;
  void setCancelCallback(const std::shared_ptr<CancelCallback>& callback);
  void setProgressCallback(const std::shared_ptr<ProgressCallback>& callback);

  /// zlib stream of the text at level 9; QVAWGCompilerException 30 naming
  /// the image's path when deflate fails.
  static std::vector<uint8_t> compressSection(const std::string& text, const std::string& path);

  const AWGCompilerConfig& config;
  DeviceConstants deviceConstants;
  std::shared_ptr<Wavetable> wavetable;
  Compiler compiler;
  /// The path of the last compileFile.
  std::string sourceFileName;
  std::string sourceText;
  std::string assemblyText;
  std::vector<CompilerMessage> messages;
  AWGAssembler assembler;
  /// Every path handed to loadWaveforms, in call order.
  std::vector<std::string> waveformPaths;
  std::weak_ptr<CancelCallback> cancelCallback;
  std::weak_ptr<ProgressCallback> progressCallback;

private:
  /// Copies the compiler's messages not taken over yet.
  void takeCompilerMessages();

  size_t m_compilerMessagesTaken = 0;
  /// The last compilation succeeded: only then is there an image to write.
  bool m_compiled = false;
  /// The last compilation failed in its parse.
  bool m_parseFailed = false;
};

} // namespace impl
} // namespace vextro
