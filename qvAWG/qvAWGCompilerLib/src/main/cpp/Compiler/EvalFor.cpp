// For loops: sequencer code around a loop placement node, or, on a cvar
// condition, the body compiled pass by pass while compiling.
#include "Compiler/Compiler.hpp"

#include "Compiler/AWGCompilerConfig.hpp"
#include "Compiler/GraphSuspension.hpp"
#include "Compiler/StatementSupport.hpp"
#include "Messages/ErrorMessages.hpp"

#include <optional>

namespace vextro {

// Children 0 to 3 are the initialisation, condition, step and body. The three header parts are
// evaluated before the body, because their texts make up the loop element's text and the
// condition's type selects the form.
Compiler::Result Compiler::evalFor(const Expression::Ptr_t& node, const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  Scope loopScope = scope->createChildScope("for");
  const Expression::Ptr_t initNode = childAt(node, 0);
  const Expression::Ptr_t conditionNode = childAt(node, 1);
  const Expression::Ptr_t stepNode = childAt(node, 2);
  const Expression::Ptr_t bodyNode = childAt(node, 3);
  // A missing part is an empty result; a present one gives its element up
  // to the loop's.
  const auto part = [&](const Expression::Ptr_t& partNode) {
    const Result made = evaluate(partNode, loopScope);
    if (!made) {
      return std::make_shared<EvalResults>();
    }
    programGraph.dropElement(made->elementId);
    return made;
  };

  const Result init = part(initNode);
  appendCode(*result, init->asmList);
  const std::string head = Resources::newLabel("for");
  // The label stands after the initialisation's code and before the condition's, so a jump back
  // repeats the test but not the initialisation.
  result->asmList.push_back(asmCommands->label(head));
  Result condition = part(conditionNode);
  const Result step = part(stepNode);
  markElement(*step, -1);
  result->text = "for (" + init->text + "; " + condition->text + "; " + step->text + ")";

  const Element loop(ELEMENT_COND, result->text, scope->name, currentLine);
  programGraph.closeLink(loop, 0);
  programGraph.addElement(loop);
  programGraph.openLink(loop, "true", 0);
  markElement(*result, loop.id);

  Result body;
  if (!holdsCvar(condition)) {
    const std::string bodyLabel = Resources::newLabel("body");
    const std::string end = Resources::newLabel("end");
    appendCode(*result, condition->asmList);
    // The test comes ahead of the body, so a condition that is zero at the start skips the body
    // altogether.
    appendCode(*result, branchIfZero(condition, end));
    result->asmList.push_back(asmCommands->label(bodyLabel));
    loopScope->setScopeKind(SCOPE_KIND_LOOP);
    result->asmList.push_back(asmCommands->loopNode());
    result->node = result->asmList.back().node;
    body = evaluate(bodyNode, loopScope->createChildScope("for-body"));
    if (body) {
      appendCode(*result, body->asmList);
    }
    // The step was evaluated before the body, but its code belongs behind it: each round runs the
    // condition, the body and the step, then jumps to the head.
    appendCode(*result, step->asmList);
    result->asmList.push_back(asmCommands->branch(head));
    result->asmList.push_back(asmCommands->label(end));
    // The header parts go under the loop node first and the body last.
    for (const Result& made : {init, condition, step}) {
      result->node->appendChildWithId(made->node);
    }
    if (body) {
      result->node->appendChild(body->node);
    }
  } else {
    // The first evaluation of the step has changed the counter: the passes
    // start from a fresh initialisation.
    result->asmList.clear();
    // A new scope drops what the first initialisation declared, so the same initialisation can be
    // evaluated again.
    loopScope = scope->createChildScope("for");
    evaluate(initNode, loopScope);
    std::optional<GraphSuspension> laterPasses;
    PassChain chain;
    // The first test uses the condition evaluated above, before the step ran. For a cvar counter
    // that starts at 0, rises by 1 and must stay below 3, passes are compiled with 0, 1 and 2, and
    // the test at 3 ends the loop. A condition that is zero at once compiles no body.
    for (uint64_t passesBefore = 0; conditionNumber(condition) != 0; ++passesBefore) {
      body = evaluatePass(*this, bodyNode, loopScope);
      // A true answer from addPass ends the unrolling before the step and the condition are
      // evaluated again.
      if (addPass(*result, body, chain)) {
        break;
      }
      evaluate(stepNode, loopScope);
      // Bounds the unrolling when the condition does not become zero; the caller gets what has
      // been compiled up to then.
      if (passesBefore > config.maxUnrollIterations) {
        reportError(ErrorMessages::text(102));
        return result;
      }
      condition = evaluate(conditionNode, loopScope);
      if (!condition) {
        return result;
      }
      // The first pass is compiled without suspension; from the second on it holds until the reset
      // below, which must come before the loop's links are completed.
      if (!laterPasses) {
        laterPasses.emplace(programGraph);
      }
    }
    laterPasses.reset();
    result->node = chain.head();
  }
  // After unrolling, body is the last pass; a loop without any pass has not returned.
  result->returned = body && body->returned;
  programGraph.closeLink(loop, 0);
  programGraph.openLink(loop, "false", 0);
  return result;
}

} // namespace vextro
