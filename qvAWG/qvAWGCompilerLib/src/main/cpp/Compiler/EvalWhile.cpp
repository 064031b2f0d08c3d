// While loops: the condition at the loop's head and a jump back, or, on a
// cvar condition, the body compiled pass by pass while compiling.
#include "Compiler/Compiler.hpp"

#include "Compiler/AWGCompilerConfig.hpp"
#include "Compiler/GraphSuspension.hpp"
#include "Compiler/StatementSupport.hpp"
#include "Messages/ErrorMessages.hpp"

#include <optional>

namespace vextro {

Compiler::Result Compiler::evalWhile(const Expression::Ptr_t& node, const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  const Scope loopScope = scope->createChildScope("while");
  const Expression::Ptr_t conditionNode = childAt(node, 0);
  const Expression::Ptr_t bodyNode = childAt(node, 1);
  Result condition = evaluate(conditionNode, loopScope);
  if (!condition) {
    reportError(ErrorMessages::format(38, "while"));
    return result;
  }
  // The label comes before the condition's code, so the jump back at the end of the body evaluates
  // the condition again.
  const std::string head = Resources::newLabel("while");
  result->asmList.push_back(asmCommands->label(head));
  appendCode(*result, condition->asmList);
  result->text = "while (" + condition->text + ")";

  const Element loop(ELEMENT_COND, result->text, scope->name, currentLine);
  programGraph.addElement(loop);
  programGraph.closeLink(loop, 0);
  programGraph.openLink(loop, "true", 0);

  Result body;
  if (!holdsCvar(condition)) {
    const std::string loopLabel = Resources::newLabel("loop");
    const std::string end = Resources::newLabel("end");
    // A var condition gives a run-time exit test. A constant such as 1 adds no code here, so the
    // loop has no exit of its own; a constant 0 gives a plain jump past the body, which is still
    // compiled.
    appendCode(*result, branchIfZero(condition, end));
    markElement(*result, loop.id);
    result->asmList.push_back(asmCommands->loopNode());
    // Must be read before the next entry is appended, while the loop node is still the last one.
    result->node = result->asmList.back().node;
    result->asmList.push_back(asmCommands->label(loopLabel));
    loopScope->setScopeKind(SCOPE_KIND_LOOP);
    body = evaluate(bodyNode, loopScope->createChildScope("while-body"));
    if (body) {
      appendCode(*result, body->asmList);
    }
    result->asmList.push_back(asmCommands->branch(head));
    result->asmList.push_back(asmCommands->label(end));
    result->node->appendChildWithId(condition->node);
    if (body) {
      result->node->appendChild(body->node);
    }
  } else {
    std::optional<GraphSuspension> laterPasses;
    PassChain chain;
    // A cvar that counts 2, 1, 0 has the body compiled twice; no jump back is emitted.
    for (uint64_t passesBefore = 0; !truncatesToZero(conditionNumber(condition)); ++passesBefore) {
      body = evaluatePass(*this, bodyNode, loopScope);
      if (addPass(*result, body, chain)) {
        break;
      }
      condition = evaluate(conditionNode, loopScope);
      if (!condition) {
        // The error goes to the condition's own line if it has one, otherwise to the line compiled
        // last.
        const bool known = conditionNode && conditionNode->line >= 0;
        reportError(ErrorMessages::format(38, "while"), known ? conditionNode->line : currentLine);
        return result;
      }
      // Stops a condition that does not reach zero from unrolling without end.
      if (passesBefore > config.maxUnrollIterations) {
        reportError(ErrorMessages::text(102));
        return result;
      }
      // Recording is suspended after the first pass, so the graph shows the body once however many
      // passes are compiled. An early return resumes it through the destructor.
      if (!laterPasses) {
        laterPasses.emplace(programGraph);
      }
    }
    // The graph must record again before the links below are made, or the loop's false exit would
    // be lost.
    laterPasses.reset();
    result->node = chain.head();
  }
  // The last compiled pass decides; if the condition was zero from the start, body is null and
  // this is false.
  result->returned = body && body->returned;
  programGraph.closeLink(loop, 0);
  programGraph.openLink(loop, "false", 0);
  return result;
}

} // namespace vextro
