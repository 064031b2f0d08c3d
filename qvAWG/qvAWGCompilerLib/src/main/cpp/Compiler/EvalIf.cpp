/*
 * Compiles if, if-else and case labels, and enters their decisions in the program graph. A var
 * condition gives run-time code with labels and a branch, while a constant one selects the code
 * during compilation and marks the unused link LINK_NEVER. Both kinds of if place a decision
 * element first and bring its two paths together in a join element, from which the next statement
 * continues. A case label adds just a link from a decision supplied by the caller.
 */
#include "Compiler/Compiler.hpp"

#include "CodeGen/Node.hpp"
#include "Compiler/CompilerExceptions.hpp"
#include "Compiler/OperandValues.hpp"
#include "Compiler/StatementSupport.hpp"
#include "FrontEnd/Resources.hpp"
#include "Messages/ErrorMessages.hpp"

namespace vextro {

namespace {

/// A var, const or cvar condition; null for anything else.
const EvalResultValue* usableCondition(const Compiler::Result& condition) {
  const EvalResultValue* value = singleValue(condition);
  return hasType(value, VAR_TYPE_VAR) || isConstant(value) ? value : nullptr;
}

/// The line a refused condition is reported at.
int32_t conditionLine(const Expression::Ptr_t& node, int32_t currentLine) {
  const Expression::Ptr_t& condition = childAt(node, 0);
  return condition && condition->line >= 0 ? condition->line : currentLine;
}

void markEntries(AsmList& entries, int32_t elementId) {
  for (Asm& entry : entries) {
    entry.elementId = elementId;
  }
}

// A path without a node still takes a place in the list, as a null entry, which readers of
// branches have to expect.
void addAlternative(const NodePtr& branch, const NodePtr& head) {
  if (head) {
    head->parent = branch;
  }
  branch->branches.push_back(head);
}

} // namespace

Compiler::Result Compiler::evalIf(const Expression::Ptr_t& node, const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  const std::string endLabel = Resources::newLabel("end");
  const Result condition = evaluate(childAt(node, 0), scope->createChildScope("if-args"));
  if (!condition) {
    reportError(ErrorMessages::format(38, "if"));
    return result;
  }
  result->text = "if (" + condition->text + ")";
  const Element decision(ELEMENT_COND, result->text, scope->name, currentLine);
  programGraph.dropElement(condition->elementId);
  programGraph.closeLink(decision, 0);
  programGraph.addElement(decision);
  const Element join(ELEMENT_JOIN, "", scope->name, 0);
  const Scope ifScope = scope->createChildScope("if");

  // Flags for the two links that end at the join. The first belongs to the false link and the
  // second to the true one: a condition of 1 marks the first as never taken, a condition of 0 the
  // second.
  uint32_t firstFlags = 0;
  uint32_t secondFlags = 0;
  const EvalResultValue* value = usableCondition(condition);
  if (hasType(value, VAR_TYPE_VAR)) {
    // Whether the body runs is known only at run time, so the scope is marked before the body is
    // compiled in a child of it.
    ifScope->setScopeKind(SCOPE_KIND_BRANCH);
    programGraph.openLink(decision, "true", 0);
    AsmList conditionCode = condition->asmList;
    // The marks go on a copy, so the condition's own entries stay as they were.
    markEntries(conditionCode, decision.id);
    appendCode(*result, conditionCode);
    result->elementId = decision.id;
    appendCode(*result, branchIfZero(condition, endLabel));
    result->asmList.push_back(asmCommands->label(Resources::newLabel("if")));
    const Result body = evaluate(childAt(node, 1), ifScope->createChildScope("if-body"));
    if (body) {
      appendCode(*result, body->asmList);
      // The body's returned flag is not passed on here, because the body may be skipped at run
      // time and the statements after it still matter.
      result->node = body->node;
    }
    result->asmList.push_back(asmCommands->label(endLabel));
    // Both the skipped and the executed path arrive at this label, so it belongs to the join and
    // not to the decision.
    result->asmList.back().elementId = join.id;
  } else if (value) {
    // With a constant of zero the body is not evaluated at all, so it gives no messages;
    // evalIfElse does compile the side it drops.
    if (value->value.toInt() != 0) {
      const Result body = evaluate(childAt(node, 1), ifScope);
      if (body) {
        appendCode(*result, body->asmList);
        result->setValue(VAR_TYPE_CONST, VALUE_KIND_NONE, body->getValue());
        result->node = body->node;
        result->returned = body->returned;
      }
      programGraph.openLink(decision, "true", 0);
      firstFlags = LINK_NEVER;
    } else {
      programGraph.openLink(decision, "true", LINK_NEVER);
      secondFlags = LINK_NEVER;
    }
  } else {
    reportError(ErrorMessages::format(38, "if"), conditionLine(node, currentLine));
  }

  programGraph.openLink(decision, "false", 0);
  programGraph.closeLink(join, firstFlags);
  programGraph.closeLink(join, secondFlags);
  openGraphLink(programGraph, join);
  return result;
}

Compiler::Result Compiler::evalIfElse(const Expression::Ptr_t& node, const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  const Result condition = evaluate(childAt(node, 0), scope->createChildScope("if-args"));
  if (!condition) {
    reportError(ErrorMessages::format(38, "if"));
    return result;
  }
  result->text = "if (" + condition->text + ")";
  const Element decision(ELEMENT_COND, result->text, scope->name, currentLine);
  programGraph.closeLink(decision, 0);
  programGraph.addElement(decision);
  const Element join(ELEMENT_JOIN, "", scope->name, 0);

  const EvalResultValue* value = usableCondition(condition);
  if (hasType(value, VAR_TYPE_VAR)) {
    programGraph.openLink(decision, "true", 0);
    appendCode(*result, condition->asmList);
    const std::string ifLabel = Resources::newLabel("if");
    const std::string elseLabel = Resources::newLabel("else");
    const std::string endLabel = Resources::newLabel("end");
    result->asmList.push_back(asmCommands->branchNode());
    // Kept by itself, because the two sides are attached to this node only after both have been
    // compiled and further entries have followed it in the list.
    const NodePtr branch = result->asmList.back().node;
    result->node = branch;
    appendCode(*result, branchIfZero(condition, elseLabel));
    // At this point the list holds just the condition's code, the branch node and the branch.
    // Marking it later would also give the code of both sides to the decision.
    markEntries(result->asmList, decision.id);
    result->elementId = decision.id;

    const Scope trueScope = scope->createChildScope("if-true");
    trueScope->setScopeKind(SCOPE_KIND_BRANCH);
    const Result whenTrue = evaluate(childAt(node, 1), trueScope->createChildScope("if-true-body"));
    // Opened after the true side has been evaluated, so that the elements of that side attach to
    // the true link.
    programGraph.openLink(decision, "false", 0);
    const Scope falseScope = scope->createChildScope("if-false");
    falseScope->setScopeKind(SCOPE_KIND_BRANCH);
    const Result whenFalse = evaluate(childAt(node, 2), falseScope->createChildScope("if-false-body"));

    // The code of both sides is put in place here, after both evaluations: the true side, a jump
    // to the end, the else label, then the false side.
    result->asmList.push_back(asmCommands->label(ifLabel));
    if (whenTrue) {
      appendCode(*result, whenTrue->asmList);
      addAlternative(branch, whenTrue->node);
    }
    // The jump over the false branch belongs to the condition's line.
    if (const Expression::Ptr_t& conditionNode = childAt(node, 0)) {
      asmCommands->line = conditionNode->line;
    }
    result->asmList.push_back(asmCommands->branch(endLabel));
    result->asmList.push_back(asmCommands->label(elseLabel));
    if (whenFalse) {
      appendCode(*result, whenFalse->asmList);
      addAlternative(branch, whenFalse->node);
    }
    result->asmList.push_back(asmCommands->label(endLabel));
    result->asmList.back().elementId = join.id;
    // Either side may run, so the statement returns only if both do. With true on one side and
    // false on the other, the code after the if-else can still be reached.
    if (whenTrue && whenFalse) {
      result->returned = whenTrue->returned && whenFalse->returned;
    }
    // Closed twice, once for the open end of each path.
    programGraph.closeLink(join, 0);
    programGraph.closeLink(join, 0);
  } else if (value) {
    const bool holds = value->value.toInt() != 0;
    // Child 1 is the true side and child 2 the false side: a condition of 0 gives live 2 and dead
    // 1.
    const size_t live = holds ? 1 : 2;
    const size_t dead = holds ? 2 : 1;
    const char* liveName = holds ? "if-true" : "if-false";
    const char* deadName = holds ? "if-false" : "if-true";
    programGraph.openLink(decision, holds ? "false" : "true", LINK_NEVER);
    Result notTaken;
    {
      // A branch that never runs is compiled in a locked scope: its messages
      // count, its changes of compile-time values do not.
      const ScopeLocking locked(*scope, true);
      notTaken = evaluate(childAt(node, dead), scope->createChildScope(deadName));
    }
    programGraph.openLink(decision, holds ? "true" : "false", 0);
    // The lock ended with the block above, so changes of compile-time values made by this side do
    // count.
    const Result taken = evaluate(childAt(node, live), scope->createChildScope(liveName));
    if (taken) {
      appendCode(*result, taken->asmList);
      result->setValue(VAR_TYPE_CONST, VALUE_KIND_NONE, taken->getValue());
      result->node = taken->node;
      result->returned = taken->returned;
    }
    // With a condition of 1, a true side that returns and a false side that does not give false
    // here. evalFunctionDefinition then reports a function with a return type, unless its body
    // returns elsewhere.
    if (inFunctionBody) {
      // At a definition both paths count: the other may run at a call.
      result->returned = taken && notTaken && taken->returned && notTaken->returned;
    }
    // The links are closed in the reverse of the order they were opened in: the taken path first,
    // then the one marked as never taken.
    programGraph.closeLink(join, 0);
    programGraph.closeLink(join, LINK_NEVER);
  } else {
    reportError(ErrorMessages::format(38, "if"), conditionLine(node, currentLine));
  }
  openGraphLink(programGraph, join);
  return result;
}

// Makes the link and the value for one label of the given decision. Without a case value the label
// is the default and the result holds no value. A value that is not a const, or is negative,
// throws a CompilerException instead of being reported here.
Compiler::Result Compiler::evalCaseLabel(const Expression::Ptr_t& node, const Scope& scope,
                                         const Element& decision) {
  auto result = std::make_shared<EvalResults>();
  // The link is opened before its text is known, so its number is kept for setLinkText at the end.
  const int32_t link = programGraph.openLink(decision, "", 0);
  const Result caseValue = evaluate(childAt(node, 0), scope);
  std::string text = "default";
  if (caseValue) {
    const EvalResultValue* value = singleValue(caseValue);
    // Stricter than the conditions of an if: a cvar is refused here as well as a var.
    if (!hasType(value, VAR_TYPE_CONST)) {
      throw CompilerException(ErrorMessages::text(23));
    }
    const double number = value->value.toDouble();
    const int32_t whole = value->value.toInt();
    // A value of 2.5 differs from any whole number and draws a warning that names both numbers,
    // while 3.0 passes without one. Written as a negated equality, the test also warns for a NaN,
    // which equals nothing.
    if (!(number == whole)) {
      reportWarning(ErrorMessages::format(28, number, whole));
    }
    if (whole < 0) {
      throw CompilerException(ErrorMessages::format(27, whole));
    }
    programGraph.dropElement(caseValue->elementId);
    result->setValue(VAR_TYPE_CONST, VALUE_KIND_NONE, value->value);
    text = "case " + value->value.toString();
  }
  programGraph.setLinkText(link, text);
  return result;
}

} // namespace vextro
