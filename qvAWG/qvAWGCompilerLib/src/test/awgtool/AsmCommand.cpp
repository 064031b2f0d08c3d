/*
 * Assembles one text file into an image and answers with a single JSON object on standard output.
 * The assembler's own prints are captured while it works and returned as a field, so they can't
 * mix with the answer. An assembler error becomes the "error" field and exit status 1; the report
 * is added either way.
 */
#include "AwgToolCommands.hpp"

#include "Assembler/AWGAssembler.hpp"
#include "CapturedStdout.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "DeviceConstants.hpp"
#include "QVException.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <sstream>

namespace vextro {
namespace awgtool {

int assembleFile(const std::vector<std::string>& args) {
  const DeviceType deviceType =
      args.size() > 2 ? AWGCompilerConfig::getDeviceTypeFromString(args[2]) : DEVICE_TYPE_VOSKET;
  const DeviceConstants constants = getDeviceConstants(deviceType);
  AWGAssembler assembler(constants);
  nlohmann::json answer;
  std::string printed;
  {
    CapturedStdout captured;
    // The order decides what a failed run still answers: a throw from writeElf leaves "words" and
    // "listing" in place, one from assembleFile leaves neither.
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
