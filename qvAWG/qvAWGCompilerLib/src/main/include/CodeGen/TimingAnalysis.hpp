#pragma once
// Estimates the run time between program-graph elements by simulating the
// final instruction list: register arithmetic it can follow, the play,
// prefetch and wait timers, and both ways of branches it cannot decide. The
// times land on the graph's links through ProgramGraph::addDelay.

#include "CodeGen/Asm.hpp"
#include "CodeGen/Delay.hpp"
#include "CodeGen/ProgramGraph.hpp"
#include "CodeGen/TimingAnalysisException.hpp"
#include "DeviceConstants.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

/// A running delay followed by a cost; a range followed by an approximate
/// cost cannot be combined and gives the zero delay.
Delay addSequential(const Delay& running, const Delay& cost);

class TimingAnalysis {
public:
  struct RegisterState {
    int32_t value;
    bool unknown;
  };

  /// Both must outlive the analysis.
  TimingAnalysis(const DeviceConstants& deviceConstants, const AsmList& instructions);

  /// Simulates from the start index; a previous element below 0 stands for
  /// the graph's first element. TimingAnalysisException for a branch to a
  /// missing label, a register outside the register file and a simulation
  /// that runs maxSteps instructions.
  void analyze(ProgramGraph& graph, std::size_t start, const Delay& initial, int32_t previous);
  /// Executes one instruction on the simulated state; returns its cost.
  Delay simulateInstruction(const Assembler& instruction);
  /// Where the path goes after entry n. An undecidable branch queues its
  /// branch path and goes on with the fall-through path.
  std::size_t nextInstruction(std::size_t n, const Assembler& instruction, const Delay& running,
                              int32_t previous);
  bool branchUnknown(std::size_t n, const Assembler& instruction) const;
  std::size_t findLabel(const std::string& name) const;

  uint32_t steps = 0;
  uint32_t maxSteps = 1000000;

private:
  struct MachineState {
    std::vector<RegisterState> registers;
    int64_t prefetchTimer = 0;
    int64_t playTimer = 0;
    int64_t waitTimer = 0;
    bool waitTimerUnknown = false;
    int32_t rate = 0;
    uint16_t channels = 1;
  };
  /// The branch path of an undecidable branch, taken up once its
  /// fall-through path has ended; the newest is taken up first.
  struct PendingBranch {
    MachineState state;
    std::string label;
    Delay running;
    int32_t previous;
  };

  RegisterState& reg(const Assembler& instruction, int32_t number);
  void countStep();

  const DeviceConstants* m_deviceConstants;
  const AsmList* m_instructions;
  MachineState m_state;
  std::vector<int32_t> m_visitBudget;
  std::vector<int32_t> m_playedElements;
  std::vector<PendingBranch> m_pending;
};

} // namespace vextro
