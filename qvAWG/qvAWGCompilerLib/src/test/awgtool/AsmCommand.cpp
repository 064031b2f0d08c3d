#include "AwgToolCommands.hpp"

#include "Assembler/AWGAssembler.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "DeviceConstants.hpp"
#include "QVException.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <sstream>

namespace vextro {
namespace awgtool {

namespace {

// The assembler prints its report on standard output; the tool keeps that
// for its JSON answer.
class CapturedStdout {
public:
  CapturedStdout() : m_previous(std::cout.rdbuf(m_text.rdbuf())) {}
  ~CapturedStdout() { std::cout.rdbuf(m_previous); }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  std::string text() const { return m_text.str(); }

private:
  std::ostringstream m_text;
  std::streambuf* m_previous;
};

} // namespace

int assembleFile(const std::vector<std::string>& args) {
  const DeviceType deviceType =
      args.size() > 2 ? AWGCompilerConfig::getDeviceTypeFromString(args[2]) : DEVICE_TYPE_VOSKET;
  const DeviceConstants constants = getDeviceConstants(deviceType);
  AWGAssembler assembler(constants);
  nlohmann::json answer;
  std::string printed;
  {
    CapturedStdout captured;
    try {
      assembler.assembleFile(args[0]);
      answer["words"] = assembler.getProgram();
      std::ostringstream listing;
      assembler.printListing(0, listing);
      answer["listing"] = listing.str();
      assembler.writeElf(args[1]);
    } catch (const QVAWGCompilerException& e) {
      answer["error"] = e.what();
    }
    printed = captured.text();
  }
  answer["report"] = assembler.getErrors();
  answer["printed"] = printed;
  std::cout << answer.dump() << "\n";
  return answer.contains("error") ? 1 : 0;
}

} // namespace awgtool
} // namespace vextro
