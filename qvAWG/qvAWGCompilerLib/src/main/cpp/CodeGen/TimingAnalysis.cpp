/*
 * Simulates an instruction list to find how long the program takes from one graph element to the
 * next. analyze steps through the list, adds up each instruction's cost and hands the sum to the
 * graph whenever a new element begins. simulateInstruction updates registers and timers, and
 * nextInstruction picks the way on, queueing a copy of the state where a branch cannot be decided.
 * The visit budget, the step count and the list of played elements are shared by all paths, while
 * registers and timers belong to the path.
 */
#include "CodeGen/TimingAnalysis.hpp"

#include "Assembler/AsmToString.hpp"
#include "Assembler/OpcodeProperties.hpp"
#include "CodeGen/OpcodeTable.hpp"
#include "Logger.hpp"
#include "Messages/ErrorMessages.hpp"

#include <algorithm>
#include <utility>

namespace vextro {

namespace {

// "wvf" and "wvfi" differ in this bit only.
constexpr uint32_t timingPlayWord = 0x20000000;
constexpr uint32_t timingImmediatePlayBit = 0x10000000;
// The value both registers of a "wtrig" hold when it waits for the wait timer.
constexpr int32_t timingWaitTriggerValue = 0x20000000;
constexpr uint32_t timingWaitTimerAddress = 26;

int64_t timingPositivePart(int64_t value) {
  return value > 0 ? value : 0;
}

} // namespace

// An exact delay has its length in min, so mixed cases use its min for both bounds: exact 5
// followed by a range of 3 to 7 gives a range of 8 to 12. An approximate delay followed by a range
// adds the middle: 10 and 4 to 8 give about 16. The order matters, since a range followed by an
// approximate delay is logged and yields zero.
Delay addSequential(const Delay& a, const Delay& c) {
  const int64_t sum = a.min + c.min;
  switch (a.kind) {
  case DELAY_EXACT:
    switch (c.kind) {
    case DELAY_EXACT:
      return {sum, a.max + c.max, DELAY_EXACT, 0};
    case DELAY_RANGE:
      return {sum, a.min + c.max, DELAY_RANGE, 0};
    case DELAY_APPROXIMATE:
      return {sum, 0, DELAY_APPROXIMATE, 0};
    default:
      return {sum, 0, DELAY_AT_LEAST, 0};
    }
  case DELAY_RANGE:
    switch (c.kind) {
    case DELAY_RANGE:
      return {sum, a.max + c.max, DELAY_RANGE, 0};
    case DELAY_APPROXIMATE:
      QV_LOG(debug) << "Delay + Delay: unexpected combination";
      return Delay::zero();
    default:
      return {sum, a.max + c.min, DELAY_RANGE, 0};
    }
  case DELAY_APPROXIMATE:
    switch (c.kind) {
    case DELAY_RANGE:
      return {a.min + (c.min + c.max) / 2, 0, DELAY_APPROXIMATE, 0};
    case DELAY_APPROXIMATE:
      return {sum, a.max + c.max, DELAY_APPROXIMATE, 0};
    default:
      return {sum, 0, DELAY_APPROXIMATE, 0};
    }
  default:
    switch (c.kind) {
    case DELAY_EXACT:
      return {sum, 0, DELAY_AT_LEAST, 0};
    case DELAY_RANGE:
      return {sum, a.min + c.max, DELAY_RANGE, 0};
    case DELAY_APPROXIMATE:
      return {sum, 0, DELAY_APPROXIMATE, 0};
    default:
      return {sum, a.max + c.max, DELAY_AT_LEAST, 0};
    }
  }
}

TimingAnalysis::TimingAnalysis(const DeviceConstants& deviceConstants, const AsmList& instructions)
    : m_deviceConstants(&deviceConstants), m_instructions(&instructions),
      m_visitBudget(instructions.size(), 1000) {
  // One more than the register count, because register 0 has a slot too. It starts as a known
  // zero; the others are unknown until something known is written to them.
  m_state.registers.assign(deviceConstants.registerCount + 1, RegisterState{-1, true});
  m_state.registers[0] = RegisterState{0, false};
}

TimingAnalysis::RegisterState& TimingAnalysis::reg(const Assembler& instruction, int32_t number) {
  // The negative test comes first, so that -1 for a missing register is rejected before it is used
  // as an index. The register count itself is a valid number.
  if (number < 0 || static_cast<uint64_t>(number) > m_deviceConstants->registerCount) {
    throw TimingAnalysisException(asmToString(instruction));
  }
  return m_state.registers[static_cast<std::size_t>(number)];
}

// Ends simulations whose loops never finish. The count runs over all paths together and throws on
// reaching maxSteps.
void TimingAnalysis::countStep() {
  if (++steps >= maxSteps) {
    throw TimingAnalysisException("Ops! Sorry, your simulation didn't reach an end");
  }
}

void TimingAnalysis::analyze(ProgramGraph& graph, std::size_t start, const Delay& initial, int32_t previous) {
  Delay running = initial;
  if (previous < 0 && !graph.getElements().empty()) {
    previous = graph.getElements().front().id;
  }
  const std::size_t size = m_instructions->size();
  // Branches that were queued before this call are not touched; it returns when the queue is back
  // to this depth.
  const std::size_t pendingBase = m_pending.size();
  std::size_t i = start;
  for (;;) {
    while (i < size) {
      const Asm& entry = (*m_instructions)[i];
      const int32_t command = entry.instruction.command;
      if (entry.elementId > 0 && entry.elementId != previous && command != COMMAND_EMPTY) {
        // running holds the time since the previous element began. When the graph reports false,
        // this path is given up and the next queued branch is taken.
        if (!graph.addDelay(previous, entry.elementId, running)) {
          break;
        }
        running = Delay::zero();
        previous = entry.elementId;
      }
      if ((static_cast<uint32_t>(command) & ~timingImmediatePlayBit) == timingPlayWord) {
        m_playedElements.push_back(entry.elementId);
      }
      const Delay cost = simulateInstruction(entry.instruction);
      // The timers count down by what the instruction cost and may go below zero, which is why the
      // waits use timingPositivePart.
      m_state.prefetchTimer -= cost.min;
      m_state.playTimer -= cost.min;
      m_state.waitTimer -= cost.min;
      running = addSequential(running, cost);
      const std::size_t pendingBefore = m_pending.size();
      i = nextInstruction(i, entry.instruction, running, previous);
      // A queued branch counts its step when its fall-through path is done.
      if (m_pending.size() == pendingBefore) {
        countStep();
      }
    }
    if (m_pending.size() == pendingBase) {
      return;
    }
    // The newest branch is resumed first. State, running delay and previous element return to what
    // they were at the branch, so the fall-through path leaves no trace in them.
    PendingBranch branch = std::move(m_pending.back());
    m_pending.pop_back();
    m_state = std::move(branch.state);
    running = branch.running;
    previous = branch.previous;
    i = findLabel(branch.label);
    countStep();
  }
}

Delay TimingAnalysis::simulateInstruction(const Assembler& instruction) {
  const int32_t command = instruction.command;
  Delay cost{opcodeCycles(command), 0, DELAY_EXACT, 0};
  const int32_t v = instruction.values.empty() ? 0 : instruction.values[0];
  const std::string mnemonic = mnemonicOf(command);
  const auto immediate = [&](uint32_t operand) {
    // The source is copied because it may be the same register as the target. Unsigned arithmetic
    // lets overflow wrap around.
    const RegisterState source = reg(instruction, instruction.srcReg);
    RegisterState& target = reg(instruction, instruction.dstReg);
    const auto value = static_cast<uint32_t>(source.value);
    const char op = mnemonic[0];
    const uint32_t result = op == 'a' && mnemonic[1] == 'd' ? value + operand
                            : op == 'a'                     ? value & operand
                            : op == 'o'                     ? value | operand
                                                            : value ^ operand;
    target = RegisterState{static_cast<int32_t>(result), source.unknown};
  };
  if (mnemonic == "addi" || mnemonic == "andi" || mnemonic == "ori" || mnemonic == "xnori") {
    immediate(static_cast<uint32_t>(v));
  } else if (mnemonic == "addiu" || mnemonic == "andiu" || mnemonic == "oriu" || mnemonic == "xnoriu") {
    // The upper forms supply the bits from 12 upwards: addi with 0x345 and then addiu with 0x12
    // builds 0x12345.
    immediate(static_cast<uint32_t>(v) << 12);
  } else if (mnemonic == "addr" || mnemonic == "subr" || mnemonic == "andr" || mnemonic == "orr" ||
             mnemonic == "xnorr") {
    const RegisterState source = reg(instruction, instruction.srcReg);
    RegisterState& target = reg(instruction, instruction.accReg);
    const auto a = static_cast<uint32_t>(target.value);
    const auto b = static_cast<uint32_t>(source.value);
    const uint32_t result = mnemonic == "addr"   ? a + b
                            : mnemonic == "subr" ? a - b
                            : mnemonic == "andr" ? a & b
                            : mnemonic == "orr"  ? a | b
                                                 : a ^ b;
    // The accumulator is an operand as well as the result, so one unknown side makes the result
    // unknown. The shifts below overwrite it from the source alone.
    target = RegisterState{static_cast<int32_t>(result), target.unknown || source.unknown};
  } else if (mnemonic == "ssl" || mnemonic == "ssr") {
    const RegisterState source = reg(instruction, instruction.srcReg);
    RegisterState& target = reg(instruction, instruction.accReg);
    const int32_t result = mnemonic == "ssl" ? static_cast<int32_t>(static_cast<uint32_t>(source.value) << 1)
                                             : source.value >> 1;
    target = RegisterState{result, source.unknown};
  } else if (mnemonic == "ld") {
    // Memory is not simulated, so a loaded value is unknown and later branches on it may go both
    // ways.
    reg(instruction, instruction.dstReg) = RegisterState{0, true};
  } else if (mnemonic == "st") {
    const RegisterState source = reg(instruction, instruction.srcReg);
    // Stores to other addresses have no effect on the simulation.
    if (static_cast<uint32_t>(v) == timingWaitTimerAddress) {
      m_state.waitTimerUnknown = source.unknown;
      m_state.waitTimer = static_cast<int64_t>(source.value) + 4;
    }
  } else if (mnemonic == "prf") {
    // Called for the range check alone; the results are not needed.
    reg(instruction, instruction.accReg);
    reg(instruction, instruction.srcReg);
    m_state.prefetchTimer = v / 16;
  } else if (mnemonic == "wvf" || mnemonic == "wvfi") {
    reg(instruction, instruction.accReg);
    if (mnemonic == "wvf") {
      cost.min += timingPositivePart(m_state.playTimer);
    }
    // A play after a "cwvf" that selected no channel counts as one channel.
    const int32_t channels = m_state.channels == 0 ? 1 : m_state.channels;
    // With v = 6400, two channels and rate 1, this is 6400 / 4 * 2 = 3200 samples, and the shift
    // makes it 400 cycles. "wvf" has first waited for the running play, while "wvfi" starts
    // without waiting.
    const int64_t samples = static_cast<int64_t>(v / (2 * channels)) * (m_state.rate + 1);
    m_state.playTimer = static_cast<uint32_t>(samples) >> 3;
  } else if (mnemonic == "cwvf") {
    // The two lowest bits each stand for a channel and the next four hold the rate: v = 11 gives
    // two channels and rate 2.
    m_state.channels = static_cast<uint16_t>((v & 1) + ((v >> 1) & 1));
    m_state.rate = (v >> 2) & 0xF;
  } else if (mnemonic == "wwvf") {
    cost.min += timingPositivePart(m_state.playTimer);
  } else if (mnemonic == "wprf") {
    cost.min += timingPositivePart(m_state.prefetchTimer);
    cost.kind = DELAY_APPROXIMATE;
  } else if (mnemonic == "wtrig") {
    const RegisterState first = reg(instruction, instruction.srcReg);
    const RegisterState second = reg(instruction, instruction.accReg);
    // The remaining time is added as an exact cost here. Otherwise the end of the wait cannot be
    // computed, so the cost is just a lower bound.
    if (first.value == timingWaitTriggerValue && second.value == timingWaitTriggerValue &&
        !m_state.waitTimerUnknown) {
      if (m_state.waitTimer > 0) {
        cost.min += m_state.waitTimer;
        m_state.waitTimer = 0;
      }
    } else {
      cost.kind = DELAY_AT_LEAST;
    }
  } else if (mnemonic == "brz" || mnemonic == "brnz" || mnemonic == "brgz") {
    reg(instruction, instruction.srcReg);
  }
  return cost;
}

std::size_t TimingAnalysis::nextInstruction(std::size_t n, const Assembler& instruction, const Delay& running,
                                            int32_t previous) {
  // Returning the list's size ends the path in analyze.
  if (m_visitBudget[n] < 1) {
    return m_instructions->size();
  }
  // Looked up on first use: the opcode table is another file's static
  // object, initialised in no fixed order with this file's.
  static const int32_t timingWordBrz = opcodeOf("brz");
  static const int32_t timingWordBrnz = opcodeOf("brnz");
  static const int32_t timingWordBrgz = opcodeOf("brgz");
  static const int32_t timingWordJmp = opcodeOf("jmp");
  const int32_t command = instruction.command;
  if (command != timingWordBrz && command != timingWordJmp && command != timingWordBrnz &&
      command != timingWordBrgz) {
    return n + 1;
  }
  const int32_t element = (*m_instructions)[n].elementId;
  // Branches of an element that has played do not use up their budget, so such loops run on with
  // their simulated values and countStep limits them. The others end their path after 1000 visits.
  if (std::find(m_playedElements.begin(), m_playedElements.end(), element) == m_playedElements.end()) {
    --m_visitBudget[n];
  }
  if (command == timingWordJmp || (command == timingWordBrz && instruction.srcReg == 0)) {
    return findLabel(instruction.label);
  }
  RegisterState& tested = reg(instruction, instruction.srcReg);
  // The mark stays on the register, also in the queued copy, until a later write replaces it.
  tested.unknown = tested.unknown || branchUnknown(n, instruction);
  if (tested.unknown) {
    // The fall-through path goes first and the label is taken when analyze gets back to this
    // entry. running already includes the branch's own cost, so both ways start with the same
    // delay.
    m_pending.push_back(PendingBranch{m_state, instruction.label, running, previous});
    return n + 1;
  }
  const bool taken = command == timingWordBrz    ? tested.value == 0
                     : command == timingWordBrnz ? tested.value != 0
                                                 : tested.value >= 0;
  return taken ? findLabel(instruction.label) : n + 1;
}

// Decides by the label's text whether a branch is followed both ways even though its register is
// known. That happens while its element has not played, for labels containing "true", and for
// those containing "end" unless the branch tests register 0. After a play the register's value
// decides.
bool TimingAnalysis::branchUnknown(std::size_t n, const Assembler& instruction) const {
  const int32_t element = (*m_instructions)[n].elementId;
  const bool notPlayed =
      std::find(m_playedElements.begin(), m_playedElements.end(), element) == m_playedElements.end();
  if (instruction.label.find("true") != std::string::npos) {
    return notPlayed;
  }
  if (instruction.label.find("end") != std::string::npos) {
    return notPlayed && instruction.srcReg != 0;
  }
  return false;
}

// Returns the index of the label entry itself, the first one if the name occurs twice. A branch to
// a name without a label ends the analysis with an exception.
std::size_t TimingAnalysis::findLabel(const std::string& name) const {
  for (std::size_t i = 0; i < m_instructions->size(); ++i) {
    const Assembler& instruction = (*m_instructions)[i].instruction;
    if (instruction.command == COMMAND_LABEL && instruction.label == name) {
      return i;
    }
  }
  throw TimingAnalysisException(ErrorMessages::format(99, name));
}

} // namespace vextro
