// The compile step: the program compiled once per addressed core into the
// "elf" folder, reported line by line in the status text.

#include "CoreModule/AWG/AwgModuleImpl.hpp"

#include "Compiler/AWGCompilerConfig.hpp"
#include "CoreModule/AWG/AwgCallbacks.hpp"
#include "CoreModule/AWG/AwgFolders.hpp"
#include "DeviceFamily.hpp"
#include "ExceptionReport.hpp"
#include "Logger.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <mutex>

namespace vextro {
namespace impl {

namespace {

constexpr char defaultElfName[] = "awg_default.elf";

} // namespace

// Must run before a name is joined to its folder and used. The reason goes into the status text as
// well as the exception, because compile only logs the exception's own text.
void AwgModuleImpl::checkFileName(const std::string& name, const boost::filesystem::path& folder,
                                  const char* what) {
  if (!awg::staysInsideFolder(name)) {
    const std::string text =
        std::string(what) + " '" + name + "' lies outside the folder " + folder.string() + ".";
    appendStatus(text);
    QV_THROW(QVAPIException(text));
  }
}

// Fills in everything but the core index, which compileCore sets for each core. For other families
// it returns false and leaves config as it was.
bool AwgModuleImpl::fillCompilerConfig(AWGCompilerConfig& config) const {
  if (m_deviceFamily == DEVICE_FAMILY_PELLAS) {
    config.deviceType = DEVICE_TYPE_TALUMBO;
    config.waveFormat = 0;
    config.baseAddress = 0xD0000000;
    config.wideAddressing = false;
  } else if (m_deviceFamily == DEVICE_FAMILY_SIREL) {
    config.deviceType = DEVICE_TYPE_VOSKET;
    config.waveFormat = 1;
    config.baseAddress = 0x80000000;
    config.wideAddressing = true;
  } else {
    return false;
  }
  config.channelCount = 2;
  config.channelCountMode2 = 4;
  // Comes from detectAwgCores, which must therefore have run first.
  config.coreCount = m_coreCount;
  config.optimizationFlags = 0xFF;
  config.debugFlags = 0;
  config.maxUnrollIterations = 0x20000;
  config.annotateSource = false;
  config.timingAnalysis = false;
  config.compressSections = false;
  config.cacheSize = 0x8000000;
  config.cacheDirectory = (awgDirectory() / awg::wavesFolder / awg::cacheFolder).string();
  return true;
}

std::vector<std::string> AwgModuleImpl::waveformPaths() const {
  const boost::filesystem::path waves = awgDirectory() / awg::wavesFolder;
  if (m_waveforms.empty()) {
    // With no waveforms named, the whole folder is passed on.
    return {waves.string()};
  }
  std::vector<std::string> names;
  // Neighbouring separators count as one, so "a.csv;;b.csv" gives two paths and not an empty name
  // between them.
  boost::algorithm::split(names, m_waveforms, boost::algorithm::is_any_of(";"),
                          boost::algorithm::token_compress_on);
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    paths.push_back((waves / name).string());
  }
  return paths;
}

// Checks the input, detects the cores and then compiles for each in turn. The compiler status ends
// as 0 for success, 2 for success with messages and 1 for failure; compileCore sets -1 while it
// works. Failures caught here are logged and turned into status 1 and a false result.
bool AwgModuleImpl::compile() {
  try {
    // The start flag selects file mode; without it the source string is compiled.
    const bool fileMode = m_compilerStart;
    if (fileMode && m_sourceFile.empty()) {
      QV_THROW(QVAPIException("Sequencer file to compile missing."));
    }
    if (!fileMode && m_sourceString.empty()) {
      QV_THROW(QVAPIException("Sequencer string to compile empty."));
    }
    const boost::filesystem::path sources = awgDirectory() / awg::sourceFolder;
    boost::filesystem::path sourcePath;
    if (fileMode) {
      checkFileName(m_sourceFile, sources, "Sequencer file");
      sourcePath = sources / m_sourceFile;
    }
    if (m_elfFile.empty()) {
      // An unset ELF name follows the source: "prog.seqc" gives "prog.elf", and a source string
      // gives the fixed default. It is set before the check so that the derived name is checked
      // too.
      m_elfFileParam->set(fileMode ? boost::filesystem::path(m_sourceFile).stem().string() + ".elf"
                                   : std::string(defaultElfName));
    }
    checkFileName(m_elfFile, awgDirectory() / awg::elfFolder, "ELF file");
    // Passing true lets detection explain itself in the status text, so no message is added here.
    if (!detectAwgCores(true)) {
      m_compilerStatusParam->set(int64_t(1));
      return false;
    }
    // Compiling for no core would report success for a device nothing runs on.
    if (m_coreCount == 0) {
      m_compilerStatusParam->set(int64_t(1));
      return false;
    }
    AWGCompilerConfig config;
    if (!fillCompilerConfig(config)) {
      appendStatus("Trying to compile for unsupported instrument");
      m_compilerStatusParam->set(int64_t(1));
      return false;
    }
    const auto cancel = std::make_shared<CompilerCancelCallback>(interruptFlag());
    // The first core that fails ends the loop. ELF files already written for earlier cores stay in
    // place.
    for (uint64_t core = 0; core < m_coreCount; ++core) {
      if (!compileCore(config, cancel, core, fileMode, sourcePath)) {
        return false;
      }
    }
    return true;
  } catch (const QVException& e) {
    QV_LOG(error) << "AWG module: compiler failed: " << formatExceptionReport(e);
  } catch (const std::exception& e) {
    QV_LOG(warning) << "AWG module: compiler failed: " << e.what();
  }
  appendStatus("Compilation failed");
  m_compilerStatusParam->set(int64_t(1));
  return false;
}

// Compiles the program for one core and writes its ELF file. Compiler exceptions are handled here,
// where the compilation's messages can still be read; other exceptions pass up to compile.
bool AwgModuleImpl::compileCore(AWGCompilerConfig& config, const std::shared_ptr<CancelCallback>& cancel,
                                uint64_t core, bool fileMode, const boost::filesystem::path& sourcePath) {
  // The compiler's process-wide state belongs to one compilation at a time.
  std::lock_guard<std::mutex> lock(sequencerCompileMutex());
  // Must be set before the compilation is created from config, as each core gets a compilation of
  // its own.
  config.coreIndex = core;
  const std::unique_ptr<AwgCompilation> compilation = m_createCompilation(config);
  // Set before any work starts, so that it is in place for loading the waveforms as well as for
  // compiling.
  compilation->setCancelCallback(cancel);
  try {
    compilation->loadWaveforms(waveformPaths());
  } catch (const QVAWGCompilerException&) {
    appendStatus(compilation->getMessages());
    m_compilerStatusParam->set(int64_t(1));
    return false;
  }
  // The compiler's -1 stands until an outcome below replaces it. The ELF status is reset too, as a
  // new file is about to be written.
  m_compilerStatusParam->set(int64_t(-1));
  m_elfStatusParam->set(int64_t(-1));
  const boost::filesystem::path elfPath =
      awg::coreFilePath(awgDirectory() / awg::elfFolder, m_elfFile, core, m_coreCount);
  // Cores are counted from 1 in the text, so core 0 of 2 reads " for core 1 of 2". With a single
  // core nothing is added.
  const std::string ofCores =
      m_coreCount >= 2 ? " for core " + std::to_string(core + 1) + " of " + std::to_string(m_coreCount) : "";
  try {
    const std::string line =
        fileMode ? "Compiling file " + sourcePath.string() + ofCores : "Compiling source string" + ofCores;
    appendStatus(line);
    QV_LOG(status) << line;
    if (fileMode) {
      compilation->compileFile(sourcePath.string());
    } else {
      compilation->compileString(m_sourceString);
    }
    compilation->writeToFile(elfPath.string());
    // Read after the file is written, so messages from that step are included.
    const std::string messages = compilation->getMessages();
    if (messages.empty()) {
      appendStatus("Compilation successful");
      m_compilerStatusParam->set(int64_t(0));
    } else {
      appendStatus(messages);
      // Messages without an exception mean the ELF file exists but the user should read them,
      // hence 2 and not 1.
      m_compilerStatusParam->set(int64_t(2));
    }
  } catch (const QVAWGCompilerException& e) {
    const std::string messages = compilation->getMessages();
    // The exception's own text is used only when the compilation left no messages, so the status
    // never lacks a reason line.
    appendStatus(messages.empty() ? std::string(e.what()) : messages);
    appendStatus("Compilation failed");
    m_compilerStatusParam->set(int64_t(1));
    return false;
  }
  QV_LOG(status) << "Sequence successfully compiled and written to " << elfPath.string();
  return true;
}

} // namespace impl
} // namespace vextro
