/*
 * Compiles a sequencer text or file with the options of the command line and reports the outcome
 * as JSON. Options are gathered first, then copied over the target's module configuration, from
 * which the compiler is built. Loading waveforms, compiling and writing the files all run while
 * standard output is captured. A compiler error sets "error" and exit status 1, but the writing
 * steps still follow it.
 */
#include "AwgToolCommands.hpp"

#include "CapturedStdout.hpp"
#include "Compiler/AWGCompiler.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "ProgramTestSupport.hpp"
#include "QVException.hpp"

#include <boost/filesystem/operations.hpp>

#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>

namespace vextro {
namespace awgtool {

namespace {

// Advances the caller's index past the value it returns. With "--target" at 1 it returns the
// argument at 2 and leaves i at 2, so the loop goes on with 3.
const std::string& optionValue(const std::vector<std::string>& args, size_t& i) {
  if (i + 1 >= args.size()) {
    throw std::invalid_argument(args[i] + " needs a value");
  }
  return args[++i];
}

} // namespace

int compile(const std::vector<std::string>& args) {
  const std::string& out = args[0];
  DeviceType deviceType = DEVICE_TYPE_VOSKET;
  std::string source;
  std::string sourceFile;
  std::string assemblyFile;
  std::vector<std::string> waves;
  AWGCompilerConfig switches;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--source") {
      source = optionValue(args, i);
    } else if (option == "--file") {
      sourceFile = optionValue(args, i);
    } else if (option == "--target") {
      deviceType = AWGCompilerConfig::getDeviceTypeFromString(optionValue(args, i));
    } else if (option == "--waves") {
      waves.push_back(optionValue(args, i));
    } else if (option == "--cache") {
      switches.cacheDirectory = optionValue(args, i);
      // The limit has to be set along with the directory, because a size limit of 0 disables the
      // cache. 0x8000000 is 134217728.
      switches.cacheSize = 0x8000000;
    } else if (option == "--optimize") {
      // Base 0 takes the number's base from its prefix: "16" and "0x10" both give 16, while "010"
      // gives 8.
      switches.optimizationFlags = std::stoull(optionValue(args, i), nullptr, 0);
    } else if (option == "--debug") {
      switches.debugFlags = std::stoull(optionValue(args, i), nullptr, 0);
    } else if (option == "--max-unroll") {
      switches.maxUnrollIterations = std::stoull(optionValue(args, i), nullptr, 0);
    } else if (option == "--asm") {
      assemblyFile = optionValue(args, i);
    } else if (option == "--timing") {
      switches.timingAnalysis = true;
    } else if (option == "--compress") {
      switches.compressSections = true;
    } else if (option == "--annotate") {
      switches.annotateSource = true;
    } else {
      throw std::invalid_argument("unknown option " + option);
    }
  }
  // Built after the loop because --target may come anywhere among the options. The fields copied
  // below replace the module's values even when their option was not given; they then hold the
  // defaults of a fresh AWGCompilerConfig.
  AWGCompilerConfig config = testing::moduleConfig(deviceType);
  config.optimizationFlags = switches.optimizationFlags;
  config.debugFlags = switches.debugFlags;
  config.maxUnrollIterations = switches.maxUnrollIterations;
  config.annotateSource = switches.annotateSource;
  config.timingAnalysis = switches.timingAnalysis;
  config.compressSections = switches.compressSections;
  config.cacheSize = switches.cacheSize;
  config.cacheDirectory = switches.cacheDirectory;

  nlohmann::json answer;
  std::string printed;
  AWGCompiler compiler(config);
  {
    CapturedStdout captured;
    try {
      compiler.loadWaveforms(waves);
      // A file takes precedence when both --file and --source are given; with neither, an empty
      // text is compiled.
      if (!sourceFile.empty()) {
        compiler.compileFile(sourceFile);
      } else {
        compiler.compileString(source);
      }
    } catch (const QVAWGCompilerException& e) {
      answer["error"] = e.what();
    }
    // Written whatever the compilation did: after a failure nothing may come of it.
    compiler.writeToFile(out);
    if (!assemblyFile.empty()) {
      try {
        compiler.writeAssemblyToFile(assemblyFile);
      } catch (const QVAWGCompilerException& e) {
        // A refused assembly file has its own field and doesn't change the exit status, which
        // depends on "error" alone.
        answer["asmError"] = e.what();
      }
    }
    printed = captured.text();
  }
  answer["messages"] = compiler.getMessages();
  answer["written"] = boost::filesystem::exists(out);
  answer["printed"] = printed;
  std::cout << answer.dump() << "\n";
  return answer.contains("error") ? 1 : 0;
}

} // namespace awgtool
} // namespace vextro
