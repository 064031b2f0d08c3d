/*
 * Runs one command of the tool, looked up by name in a table that pairs it with its argument
 * counts, usage text and function. The counts are checked first, so a command can index its
 * required arguments directly. A wrong call prints the usage and returns 2, and a standard
 * exception leaving a command also ends in 2.
 */
#include "AwgToolCommands.hpp"

#include <exception>
#include <iostream>
#include <map>

namespace {

struct AwgToolCommand {
  size_t minArguments;
  size_t maxArguments;
  const char* usage;
  int (*run)(const std::vector<std::string>&);
};

const std::map<std::string, AwgToolCommand>& awgToolCommands() {
  // Both bounds are inclusive and leave out the command name: readcsv needs 3 for FILE, --device
  // and its value, and 7 with both optional pairs.
  static const std::map<std::string, AwgToolCommand> commands = {
      {"elfwrite", {2, 2, "SPEC.json OUT", vextro::awgtool::elfWrite}},
      {"elfinfo", {1, 2, "FILE [SECTION]", vextro::awgtool::elfInfo}},
      {"asm", {2, 3, "FILE OUT [TARGET]", vextro::awgtool::assembleFile}},
      {"readcsv", {3, 7, "FILE --device 0|1 [--cache DIR] [--limit BYTES]", vextro::awgtool::readCsv}},
      {"wave", {1, 1, "SPEC.json", vextro::awgtool::wave}},
      {"builtins", {1, 1, "SPEC.json", vextro::awgtool::builtins}},
      {"compile",
       {1, 64, "OUT [--source TEXT | --file PATH] [--target T] [--waves PATH]... [options]",
        vextro::awgtool::compile}},
  };
  return commands;
}

int usage() {
  std::cerr << "usage:\n";
  for (const auto& [name, command] : awgToolCommands()) {
    std::cerr << "  awgtool " << name << " " << command.usage << "\n";
  }
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return usage();
  }
  const auto found = awgToolCommands().find(argv[1]);
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (found == awgToolCommands().end() || args.size() < found->second.minArguments ||
      args.size() > found->second.maxArguments) {
    return usage();
  }
  try {
    return found->second.run(args);
  } catch (const std::exception& e) {
    std::cerr << "awgtool: " << e.what() << "\n";
    return 2;
  }
}
