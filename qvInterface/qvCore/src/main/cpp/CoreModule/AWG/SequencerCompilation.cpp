// The sequencer compiler behind the AWG module's compile step: its facade,
// one per core and compilation.

#include "CoreModule/AWG/AwgCompilation.hpp"

#include "Compiler/AWGCompiler.hpp"

namespace vextro {

namespace {

// Owns one AWGCompiler and forwards each call to it unchanged, so callers depend only on the
// AwgCompilation interface.
class SequencerCompilation : public AwgCompilation {
public:
  explicit SequencerCompilation(const AWGCompilerConfig& config) : m_compiler(config) {}

  void setCancelCallback(const std::shared_ptr<CancelCallback>& callback) override {
    m_compiler.setCancelCallback(callback);
  }
  void loadWaveforms(const std::vector<std::string>& paths) override { m_compiler.loadWaveforms(paths); }
  void compileFile(const std::string& path) override { m_compiler.compileFile(path); }
  void compileString(const std::string& source) override { m_compiler.compileString(source); }
  void writeToFile(const std::string& path) override { m_compiler.writeToFile(path); }
  std::string getMessages() const override { return m_compiler.getMessages(); }

private:
  AWGCompiler m_compiler;
};

} // namespace

// Each call builds a new compiler, so no state passes from one compilation object to the next; the
// caller owns the result.
std::unique_ptr<AwgCompilation> createSequencerCompilation(const AWGCompilerConfig& config) {
  return std::make_unique<SequencerCompilation>(config);
}

// One mutex for the whole process, created on first use, which C++ makes thread-safe.
// prepareFolders holds it while it empties the wave cache.
std::mutex& sequencerCompileMutex() {
  static std::mutex mutex;
  return mutex;
}

} // namespace vextro
