/*
 * Drives one compilation from source text to the list the assembler takes. The source is parsed
 * and evaluated into instructions and nodes, which are framed by a start label, a load and closing
 * instructions. That list then passes through the optimizer's prepare, the node tree's place and
 * apply, and the optimizer's run, in this order. Reported errors set a flag that is checked after
 * evaluation and again near the end, so a run can collect several errors before an exception ends
 * it.
 */
#include "Compiler/Compiler.hpp"

#include "CodeGen/AsmIdCounter.hpp"
#include "CodeGen/AsmListing.hpp"
#include "CodeGen/NodeTree.hpp"
#include "CodeGen/Optimize.hpp"
#include "CodeGen/TimingAnalysis.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "Compiler/CompilerExceptions.hpp"
#include "FrontEnd/Resources.hpp"
#include "Messages/ErrorMessages.hpp"
#include "QVException.hpp"
#include "VectorTransferCallbacks.hpp"
#include "Waveform/Wavetable.hpp"

#include <boost/numeric/conversion/converter_policies.hpp>

#include <algorithm>

namespace vextro {

namespace {

constexpr int32_t nopCommand = 1;
constexpr char rule[] = "-----------------------------------------------\n";

/// The evaluation of the whole program; what leaves it becomes an error
/// message and the exception that fails the compilation.
Compiler::Result evaluateProgram(Compiler& compiler, const Expression::Ptr_t& tree,
                                 const Compiler::Scope& global) {
  try {
    return compiler.evaluate(tree, global);
  } catch (const ResourcesException& error) {
    compiler.reportError(error.what());
    throw CompilerException("Internal compiler error");
  } catch (const boost::numeric::bad_numeric_cast& error) {
    // bad_numeric_cast derives from std::exception, so this handler has to stand before the
    // general one to keep its own wording.
    compiler.reportError(error.what());
    throw CompilerException("Numeric error in sequence");
  } catch (const std::exception& error) {
    compiler.reportError(error.what());
    throw CompilerException("Error in sequence");
  } catch (...) {
    // Something thrown that is not a std::exception has no text to pass on, so a fixed message
    // takes its place.
    compiler.reportError(ErrorMessages::text(208));
    throw CompilerException("Error in sequence");
  }
}

/// Each source line as the comment of the first real instruction made for it.
void annotateSource(AsmList& instructions, std::vector<std::string>& sourceLines) {
  for (Asm& entry : instructions) {
    const int32_t command = entry.instruction.command;
    if (entry.line <= 0 || static_cast<size_t>(entry.line) > sourceLines.size() || command == nopCommand ||
        command == COMMAND_LABEL || command == COMMAND_EMPTY) {
      continue;
    }
    std::string& text = sourceLines[static_cast<size_t>(entry.line) - 1];
    if (!text.empty()) {
      entry.instruction.comment = text;
      // Emptying the text marks the line as used, so later instructions made for it get no second
      // copy. This changes the caller's vector.
      text.clear();
    }
  }
}

} // namespace

std::vector<Assembler> Compiler::compile(const std::string& source) {
  AsmIdCounter::reset();
  if (const auto progress = progressCallback.lock()) {
    progress->progress(0.0);
  }
  // A program without statements has no tree; it still gets its framing.
  const Expression::Ptr_t tree = parse(normalizeLineEndings(source));
  if (const auto cancel = cancelCallback.lock(); cancel && cancel->cancel()) {
    // Cancelling here is not an error: the caller gets an empty list and no exception.
    return {};
  }
  if (config.debugFlags & 0x2) {
    std::cout << "Generated Abstract Syntax Tree:\n" << rule;
    printTree(tree, std::string());
  }
  const Scope global = std::make_shared<Resources>("global", config);
  const Element start(ELEMENT_START, std::string(), global->name, 0);
  openGraphLink(programGraph, start);

  evalDepth = 0;
  const Result program = evaluateProgram(*this, tree, global);
  // Evaluation can return normally although errors were reported on the way, so the flag decides,
  // not just the exceptions.
  if (errorOccurred) {
    throw CompilerException("Compiler error while evaluating sequence");
  }
  const Element end(ELEMENT_END, std::string(), global->name, 0);
  programGraph.closeLink(end, 0);
  programGraph.addElement(end);

  asmCommands->line = 0;
  instructions = {asmCommands->label(Resources::newLabel("start"))};
  NodeTree nodeTree(config, *deviceConstants, asmCommands, global,
                    [this](const std::string& text) { reportWarning(text); });
  nodeTree.cancelCallback = cancelCallback;
  Asm load = asmCommands->loadNode();
  load.elementId = start.id;
  const AsmList body = program ? program->asmList : AsmList();
  if (global->hasMain() && mainNode) {
    // The load takes the asmId of the instruction that carries the main node, or the node's own id
    // if no entry in the body carries it.
    const auto carrier =
        std::find_if(body.begin(), body.end(), [this](const Asm& entry) { return entry.node == mainNode; });
    load.asmId = carrier != body.end() ? carrier->asmId : mainNode->asmId;
    nodeTree.attachLoad(mainNode, load);
  } else {
    nodeTree.attachLoad(program ? program->node : nullptr, load);
  }
  instructions.push_back(load);
  instructions.insert(instructions.end(), body.begin(), body.end());

  try {
    wavetable->updateWaveforms();
  } catch (const WavetableException& error) {
    reportError(error.what());
    throw CompilerException("Error updating waveforms");
  }
  instructions.push_back(asmCommands->wwvf());
  instructions.push_back(asmCommands->nop());
  instructions.push_back(asmCommands->end());
  // The closing instruction carries the id of the graph's end element, just as the load carries
  // that of the start element.
  instructions.back().elementId = end.id;

  Optimize optimizer(
      *deviceConstants, config.optimizationFlags,
      [this](const std::string& text, int32_t line) { reportError(text, line); },
      [this](const std::string& text, int32_t line) { reportInfo(text, line); }, cancelCallback);
  instructions = optimizer.prepare(instructions);
  try {
    nodeTree.place();
  } catch (const QVAWGCompilerException& error) {
    // A failed placement is only reported here; the remaining steps still run and the flag check
    // further down fails the compilation. A failure in apply ends it at once.
    reportError(error.what());
  }
  if (config.debugFlags & 0x4) {
    std::cout << "Generated Tree:\n" << rule;
    nodeTree.print();
  }
  try {
    instructions = nodeTree.apply(instructions);
  } catch (const QVAWGCompilerException& error) {
    throw CompilerException(error.what());
  }
  try {
    instructions = optimizer.run(instructions);
  } catch (const OptimizeException& error) {
    reportError(error.what(), error.line());
  }
  const AsmList prologue = asmCommands->prologue();
  // The prologue goes in front of the start label only after the optimizer has run, so neither of
  // its passes sees these instructions.
  instructions.insert(instructions.begin(), prologue.begin(), prologue.end());
  if (config.annotateSource) {
    annotateSource(instructions, sourceLines);
  }
  if (config.debugFlags & 0x1) {
    std::cout << "\nOutput file:\n" << rule;
    printAsmList(instructions, false);
  }
  if (errorOccurred) {
    throw CompilerException("Compiler error while assembling output file");
  }
  if (config.timingAnalysis) {
    programGraph.removeElements("-args");
    TimingAnalysis timing(*deviceConstants, instructions);
    try {
      timing.analyze(programGraph, 0, Delay::zero(), -1);
      if (config.debugFlags & 0x10) {
        std::cout << programGraph.toJson(true);
      }
    } catch (const TimingAnalysisException& error) {
      // A failed timing analysis costs only a warning; the finished instructions are still
      // returned.
      reportWarning(error.what());
    }
  }
  if (config.debugFlags & 0x8) {
    global->print();
  }
  std::vector<Assembler> result;
  result.reserve(instructions.size());
  for (const Asm& entry : instructions) {
    // Empty entries are dropped only now, so the reserved size is an upper bound.
    if (entry.instruction.command != COMMAND_EMPTY) {
      result.push_back(entry.instruction);
    }
  }
  channelMask = nodeTree.channelMask();
  channelFlag = nodeTree.anyChannelFlag() ? 1 : 0;
  return result;
}

} // namespace vextro
