// The sequencer compiler behind the AWG module's compile step. Until the
// compiler facade is part of the library, every program fails to compile
// with the text below.

#include "CoreModule/AWG/AwgCompilation.hpp"

#include "QVException.hpp"

namespace vextro {

namespace {

constexpr char compilerMissing[] = "The sequencer compiler is not part of this build.";

class SequencerCompilation : public AwgCompilation {
public:
  void setCancelCallback(const std::shared_ptr<CancelCallback>&) override {}
  void loadWaveforms(const std::vector<std::string>&) override {}
  void compileFile(const std::string&) override { QV_THROW(QVAWGCompilerException(compilerMissing)); }
  void compileString(const std::string&) override { QV_THROW(QVAWGCompilerException(compilerMissing)); }
  void writeToFile(const std::string&) override { QV_THROW(QVAWGCompilerException(compilerMissing)); }
  std::string getMessages() const override { return std::string(); }
};

} // namespace

std::unique_ptr<AwgCompilation> createSequencerCompilation(const AWGCompilerConfig&) {
  return std::make_unique<SequencerCompilation>();
}

std::mutex& sequencerCompileMutex() {
  static std::mutex mutex;
  return mutex;
}

} // namespace vextro
