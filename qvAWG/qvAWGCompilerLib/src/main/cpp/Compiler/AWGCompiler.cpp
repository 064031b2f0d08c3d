#include "Compiler/AWGCompiler.hpp"

#include "AWGCompilerImpl.hpp"
#include "Assembler/AsmToString.hpp"
#include "Compiler/CompilerExceptions.hpp"
#include "FrontEnd/ParserState.hpp"
#include "Messages/ErrorMessages.hpp"
#include "QVException.hpp"
#include "TimeStampText.hpp"
#include "VectorTransferCallbacks.hpp"
#include "Waveform/WaveformGenerator.hpp"
#include "Waveform/Wavetable.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>

namespace vextro {

AWGCompiler::AWGCompiler(const AWGCompilerConfig& config)
    : m_impl(std::make_unique<impl::AWGCompilerImpl>(config)) {}
AWGCompiler::~AWGCompiler() = default;

void AWGCompiler::compileFile(const std::string& path) {
  m_impl->compileFile(path);
}
void AWGCompiler::compileString(const std::string& source) {
  m_impl->compileString(source);
}
void AWGCompiler::loadWaveforms(const std::vector<std::string>& paths) {
  m_impl->loadWaveforms(paths);
}
void AWGCompiler::writeToFile(const std::string& path) {
  m_impl->writeToFile(path);
}
void AWGCompiler::writeAssemblyToFile(const std::string& path) {
  m_impl->writeAssemblyToFile(path);
}
std::string AWGCompiler::getMessages() const {
  return m_impl->getMessages();
}
void AWGCompiler::setCancelCallback(const std::shared_ptr<CancelCallback>& callback) {
  m_impl->setCancelCallback(callback);
}
void AWGCompiler::setProgressCallback(const std::shared_ptr<ProgressCallback>& callback) {
  m_impl->setProgressCallback(callback);
}

namespace impl {

namespace {

constexpr char compilerRelease[] = "19.05";

const char* messageTypeWord(int32_t type) {
  switch (type) {
  case CompilerMessage::ERROR:
    return "Compiler Error";
  case CompilerMessage::WARNING:
    return "Warning";
  default:
    return "Info";
  }
}

std::string generatedFileHeader(const std::string& path, const std::string& sourceFileName) {
  const std::string stars(78, '*');
  std::string header = "//" + stars + "\n// " + path + "\n//" + std::string(78, '-') + "\n//\n" +
                       "// This file was generated automatically, do not edit!\n//\n";
  if (!sourceFileName.empty()) {
    header += "// Source file : " + sourceFileName + "\n";
  }
  header += std::string("// Compiler    : qvAWG Compiler Version ") + compilerRelease + "." +
            std::to_string(AWGCompiler::compilerVersion) + "\n";
  header +=
      "// Created     : " + formatPosixTime(boost::posix_time::second_clock::local_time(), false) + "\n";
  header += "//\n//" + stars + "\n\n\n";
  return header;
}

} // namespace

AWGCompilerImpl::AWGCompilerImpl(const AWGCompilerConfig& config)
    : config(config), deviceConstants(getDeviceConstants(config.deviceType)),
      wavetable(std::make_shared<Wavetable>(&deviceConstants, config.baseAddress, config.cacheSize,
                                            config.cacheDirectory)),
      compiler(config, &deviceConstants, wavetable), assembler(deviceConstants) {}

void AWGCompilerImpl::setCancelCallback(const std::shared_ptr<CancelCallback>& callback) {
  cancelCallback = callback;
  compiler.cancelCallback = callback;
  compiler.waveformGenerator->cancelCallback = callback;
  wavetable->cancelCallback = callback;
}

void AWGCompilerImpl::setProgressCallback(const std::shared_ptr<ProgressCallback>& callback) {
  progressCallback = callback;
  compiler.progressCallback = callback;
}

void AWGCompilerImpl::compileFile(const std::string& path) {
  const std::string missing = ErrorMessages::format(92, path);
  boost::system::error_code error;
  if (!boost::filesystem::exists(path, error) || error || boost::filesystem::is_directory(path, error)) {
    throw QVAWGCompilerException(missing);
  }
  // A file that cannot be read must not compile as an empty program.
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) {
    throw QVAWGCompilerException(missing);
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    throw QVAWGCompilerException(missing);
  }
  sourceFileName = path;
  compileString(text);
}

void AWGCompilerImpl::takeCompilerMessages() {
  messages.insert(messages.end(),
                  compiler.messages.begin() + static_cast<std::ptrdiff_t>(m_compilerMessagesTaken),
                  compiler.messages.end());
  m_compilerMessagesTaken = compiler.messages.size();
}

void AWGCompilerImpl::compileString(const std::string& source) {
  m_compiled = false;
  m_parseFailed = false;
  sourceText = source;
  std::vector<Assembler> instructions;
  try {
    instructions = compiler.compile(source);
  } catch (const CompilerException& error) {
    m_parseFailed = parseErrorOccurred();
    takeCompilerMessages();
    throw QVAWGCompilerException(error.what());
  }
  assemblyText.clear();
  for (const Assembler& instruction : instructions) {
    if (instruction.command != COMMAND_EMPTY) {
      assemblyText += asmToString(instruction) + "\n";
    }
  }
  takeCompilerMessages();
  // The assembler's errors fail the compilation; its report ends getMessages.
  assembler.assemble(instructions);
  const std::vector<uint32_t>& program = assembler.getProgram();
  if (config.debugFlags & 0x20) {
    std::cout << "Generated machine code:\n-----------------------------------------------\n";
    assembler.printListing(0);
  }
  if (program.size() > deviceConstants.maxInstructions) {
    messages.push_back(
        {CompilerMessage::ERROR, 0,
         ErrorMessages::format(12, uint64_t{program.size()}, deviceConstants.maxInstructions)});
    throw QVAWGCompilerException("Compiler error while generating assembly");
  }
  const auto& waveforms = wavetable->waveforms();
  const uint64_t used =
      static_cast<uint64_t>(std::count_if(waveforms.begin(), waveforms.end(), [](const auto& waveform) {
        return waveform->used && !waveform->samples.empty();
      }));
  if (used > deviceConstants.maxWaveforms) {
    messages.push_back(
        {CompilerMessage::ERROR, 0, ErrorMessages::format(202, used, deviceConstants.maxWaveforms)});
    throw QVAWGCompilerException("Compiler error while generating assembly");
  }
  if (const auto progress = progressCallback.lock()) {
    progress->progress(1.0);
  }
  m_compiled = true;
}

std::string AWGCompilerImpl::getMessages() const {
  std::string text;
  for (const CompilerMessage& message : messages) {
    text += messageTypeWord(message.type);
    text += message.line > 0 ? " (line: " + std::to_string(message.line) + "): " : std::string(": ");
    text += message.message + "\n";
  }
  return text + assembler.getErrors();
}

void AWGCompilerImpl::writeAssemblyToFile(const std::string& path) {
  if (m_parseFailed) {
    return;
  }
  if (assemblyText.empty()) {
    throw QVAWGCompilerException(ErrorMessages::text(42));
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file.is_open()) {
    throw QVAWGCompilerException(ErrorMessages::format(116, path));
  }
  file << generatedFileHeader(path, sourceFileName) << assemblyText << "\n";
  file.close();
  if (!file) {
    throw QVAWGCompilerException(ErrorMessages::format(116, path));
  }
}

} // namespace impl
} // namespace vextro
