#pragma once
// The instruction list a placed tree is rewritten into, as the compiler
// makes it: the root's entry first, then the program's entries; its
// listing for golden files, and whether it assembles for its target.

#include "Assembler/AWGAssembler.hpp"
#include "CodeGen/AsmListing.hpp"
#include "CodeGen/NodeTree.hpp"
#include "CodeGen/Optimize.hpp"
#include "PlacementTestSupport.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

/// The root's entry in front of the program's entries.
inline AsmList programList(const PlacementSetup& setup) {
  AsmList list{setup.rootEntry};
  list.insert(list.end(), setup.program->entries.begin(), setup.program->entries.end());
  return list;
}

/// The listing with placeholders shown.
inline std::string asmListing(const AsmList& list) {
  std::ostringstream out;
  printAsmList(list, true, out);
  return out.str();
}

/// The assembler's errors for the list (empty when it assembled), after the
/// register pass puts the code generator's registers onto the device's as
/// the compiler does before it assembles.
inline std::string assemblyErrors(const AsmList& list, const DeviceConstants& constants) {
  const auto ignore = [](const std::string&, int32_t) {};
  Optimize optimize(constants, OPTIMIZE_REGISTERS, ignore, ignore, {});
  std::vector<Assembler> instructions;
  try {
    for (const Asm& entry : optimize.run(list)) {
      if (entry.instruction.command != COMMAND_EMPTY) {
        instructions.push_back(entry.instruction);
      }
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  AWGAssembler assembler(constants);
  ::testing::internal::CaptureStdout();
  try {
    assembler.assemble(instructions);
  } catch (const QVAWGCompilerException& e) {
    ::testing::internal::GetCapturedStdout();
    return std::string(e.what()) + "\n" + assembler.getErrors();
  }
  ::testing::internal::GetCapturedStdout();
  return {};
}

/// Places the program's tree, rewrites it and checks that the list
/// assembles; the golden section shows the placed tree and the list.
inline std::string applySection(PlacementSetup& setup, const std::string& name, const std::string& program) {
  NodeTree& tree = setup.build(program);
  tree.place();
  const std::string placed = setup.listing();
  const AsmList list = tree.apply(programList(setup));
  EXPECT_EQ(assemblyErrors(list, setup.constants), "") << name;
  return placementSection(name, program, placed) + "--\n" + asmListing(list);
}

} // namespace testing
} // namespace vextro
