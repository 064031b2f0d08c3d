// Do-while loops: the body, then the condition and a jump back to the body,
// or, on a cvar condition, the body compiled pass by pass while compiling.
// A trial evaluation of the condition decides the form before the body is
// compiled, so the body knows whether it runs in a run-time loop.
#include "Compiler/Compiler.hpp"

#include "Compiler/AWGCompilerConfig.hpp"
#include "Compiler/GraphSuspension.hpp"
#include "Compiler/StatementSupport.hpp"
#include "Messages/ErrorMessages.hpp"

#include <optional>

namespace vextro {

Compiler::Result Compiler::evalDoWhile(const Expression::Ptr_t& node, const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  const Expression::Ptr_t bodyNode = childAt(node, 0);
  const Expression::Ptr_t conditionNode = childAt(node, 1);
  // All three labels are drawn before the form is known, so an unrolled loop uses up label numbers
  // too.
  const std::string start = Resources::newLabel("do");
  const std::string conditionLabel = Resources::newLabel("while");
  const std::string end = Resources::newLabel("end");
  result->asmList.push_back(asmCommands->label(start));
  const Element entry(ELEMENT_INST, "do", scope->name, currentLine);
  programGraph.closeLink(entry, 0);
  openGraphLink(programGraph, entry);

  const Scope loopScope = scope->createChildScope("dowhile");
  Result trial;
  {
    // This evaluation serves to find the condition's type and its run-time code. The lock keeps
    // its changes of compile-time values from counting before the first pass has run.
    ScopeLocking locking(*loopScope, true);
    trial = evaluate(conditionNode, loopScope);
  }
  if (!trial) {
    reportError(ErrorMessages::format(38, "do/while"));
    return result;
  }
  const bool compileTime = holdsCvar(trial);
  if (!compileTime) {
    // Set before the body is evaluated, because the body's scope is made as a child of this one.
    loopScope->setScopeKind(SCOPE_KIND_LOOP);
  }
  Result body = evaluate(bodyNode, loopScope->createChildScope("dowhile-body"));
  if (body) {
    appendCode(*result, body->asmList);
  }
  // Evaluated again without the lock, now that the body has changed what it changes. On a cvar
  // condition this value decides whether a second pass follows; the run-time form emits the
  // trial's code.
  const Result afterFirst = evaluate(conditionNode, loopScope);
  result->asmList.push_back(asmCommands->label(conditionLabel));

  Result lastCondition = trial;
  if (!compileTime) {
    appendCode(*result, trial->asmList);
    result->asmList.push_back(asmCommands->loopNode());
    result->node = result->asmList.back().node;
    appendCode(*result, branchIfNonZero(trial, start));
    result->asmList.push_back(asmCommands->label(end));
    result->node->appendChildWithId(trial->node);
    if (body) {
      result->node->appendChild(body->node);
    }
  } else {
    if (afterFirst) {
      lastCondition = afterFirst;
    }
    double condition = conditionNumber(afterFirst);
    std::optional<GraphSuspension> laterPasses;
    PassChain chain;
    chain.add(body);
    // The first pass is already compiled. If the body counts a cvar down from 3 and the condition
    // is that cvar, the first pass leaves 2, two more passes leave 1 and 0, and the loop ends
    // after three passes.
    for (uint64_t passesBefore = 0; condition != 0; ++passesBefore) {
      body = evaluatePass(*this, bodyNode, loopScope);
      if (addPass(*result, body, chain)) {
        break;
      }
      const Result next = evaluate(conditionNode, loopScope);
      if (!next) {
        reportError(ErrorMessages::format(38, "do/while"));
        return result;
      }
      // Stops a condition that does not reach zero. This return comes before the loop's own
      // element is added to the graph.
      if (passesBefore > config.maxUnrollIterations) {
        reportError(ErrorMessages::text(102));
        return result;
      }
      // Starts after the first pass of this loop and then stays in force; the test keeps later
      // passes from starting it again.
      if (!laterPasses) {
        laterPasses.emplace(programGraph);
      }
      lastCondition = next;
      condition = conditionNumber(next);
    }
    // Has to end before the loop's element and links are entered below.
    laterPasses.reset();
    result->node = chain.head();
  }
  // In the unrolled form body is the last pass compiled, so that pass decides.
  result->returned = body && body->returned;
  result->text = "while (" + lastCondition->text + ")";
  programGraph.dropElement(lastCondition->elementId);

  const Element loop(ELEMENT_COND, result->text, scope->name, currentLine);
  programGraph.closeLink(loop, 0);
  programGraph.addElement(loop);
  programGraph.openLink(loop, "true", 0);
  // The open "true" link is closed at the entry element, which draws the way back to the top. The
  // "false" link is opened afterwards and left for the statement that follows.
  programGraph.closeLink(entry, 0);
  programGraph.openLink(loop, "false", 0);
  return result;
}

} // namespace vextro
