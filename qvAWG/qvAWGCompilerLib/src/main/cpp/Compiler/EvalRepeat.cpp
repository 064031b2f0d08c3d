// Repeat loops: a counted loop on a register of its own, or, for a count
// known while compiling and a body that emits nothing, the body's passes
// one after another. A trial compilation of the body tells the two apart.
#include "Compiler/Compiler.hpp"

#include "Compiler/GraphSuspension.hpp"
#include "Compiler/StatementSupport.hpp"
#include "Messages/ErrorMessages.hpp"

#include <optional>

namespace vextro {

namespace {

/// The largest count a loop register holds.
constexpr double repeatCountLimit = 4294967295.0;

} // namespace

Compiler::Result Compiler::evalRepeat(const Expression::Ptr_t& node, const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  const Scope repeatScope = scope->createChildScope("repeat");
  const Expression::Ptr_t bodyNode = childAt(node, 1);
  const Result count = evaluate(childAt(node, 0), repeatScope);
  const EvalResultValue* countValue = singleValue(count);
  const bool constantCount = isConstant(countValue);
  // A count without a single value (an undefined name, for one) has no
  // register to load either.
  if (!countValue || !(constantCount || countValue->varType == VAR_TYPE_VAR)) {
    reportError(ErrorMessages::format(38, "repeat"));
    return result;
  }
  const double passes = std::trunc(conditionNumber(count));
  if (constantCount && !(passes >= 0)) {
    reportError(ErrorMessages::text(158));
    return result;
  }
  if (constantCount && passes > repeatCountLimit) {
    reportError(ErrorMessages::text(179));
    return result;
  }
  appendCode(*result, count->asmList);
  result->text = "repeat(" + count->text + ")";
  programGraph.dropElement(count->elementId);

  const Element loop(ELEMENT_COND, result->text, scope->name, currentLine);
  programGraph.closeLink(loop, 0);
  programGraph.addElement(loop);
  programGraph.openLink(loop, "repeat", 0);
  const int32_t counter = Resources::nextRegister();

  bool unroll = constantCount && passes < 2;
  if (constantCount && !unroll) {
    // Only a body that works on compile-time values alone is unrolled. The
    // trial's code, value changes and graph records are dropped; its
    // messages and the registers and labels it drew stay.
    const int32_t line = currentLine;
    Result trial;
    {
      ScopeLocking locking(*repeatScope, true);
      GraphSuspension suspension(programGraph);
      trial = evaluate(bodyNode, repeatScope->createChildScope("maybe_unroll"));
    }
    setCurrentLine(line);
    unroll = !trial || trial->asmList.empty();
    if (!unroll) {
      appendCode(*result, asmCommands->addi(counter, 0, passes));
    }
  }

  Result body;
  if (!unroll) {
    const std::string loopLabel = Resources::newLabel("loop");
    std::string end;
    if (!constantCount) {
      // A count of 0 or below skips the body.
      end = Resources::newLabel("end");
      appendCode(*result, asmCommands->addi(counter, countValue->reg, 0));
      result->asmList.push_back(asmCommands->brgz(counter, loopLabel));
      result->asmList.push_back(asmCommands->branch(end));
    }
    result->asmList.push_back(asmCommands->label(loopLabel));
    result->asmList.push_back(asmCommands->loopNode());
    result->node = result->asmList.back().node;
    markElement(*result, loop.id);
    repeatScope->setScopeKind(SCOPE_KIND_LOOP);
    body = evaluate(bodyNode, repeatScope);
    if (body) {
      appendCode(*result, body->asmList);
      giveReturnedValue(*result, *body);
    }
    appendCode(*result, asmCommands->addi(counter, counter, -1));
    result->asmList.push_back(asmCommands->brgz(counter, loopLabel));
    if (!end.empty()) {
      result->asmList.push_back(asmCommands->label(end));
    }
    result->node->appendChildWithId(count->node);
    if (body) {
      result->node->appendChild(body->node);
    }
  } else if (bodyNode) {
    std::optional<GraphSuspension> laterPasses;
    PassChain chain;
    for (double left = passes; left > 0; --left) {
      body = evaluatePass(*this, bodyNode, repeatScope);
      if (!body) {
        // Cancelled: the remaining passes would be cancelled one by one.
        break;
      }
      if (addPass(*result, body, chain)) {
        break;
      }
      if (!laterPasses) {
        laterPasses.emplace(programGraph);
      }
    }
    laterPasses.reset();
    result->node = chain.head();
  }
  result->returned = body && body->returned;
  programGraph.closeLink(loop, 0);
  programGraph.openLink(loop, "done", 0);
  return result;
}

} // namespace vextro
