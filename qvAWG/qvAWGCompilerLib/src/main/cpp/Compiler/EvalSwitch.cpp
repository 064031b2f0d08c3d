// Switch statements. On a run-time value a compare chain jumps into case
// bodies that first wait for the switch's timing trigger; on a value known
// while compiling only the selected case is compiled for the program.
#include "Compiler/Compiler.hpp"

#include "Assembler/OpcodeProperties.hpp"
#include "CodeGen/OpcodeTable.hpp"
#include "Compiler/CompilerExceptions.hpp"
#include "Compiler/GraphSuspension.hpp"
#include "Compiler/StatementSupport.hpp"
#include "Messages/ErrorMessages.hpp"

#include <optional>

namespace vextro {

namespace {

/// The user address the switch's timing is stored to.
constexpr int32_t switchTimingAddress = 26;

/// The items of a switch body in order: the list's, or the one statement
/// the braces hold.
std::vector<Expression::Ptr_t> switchItems(const Expression::Ptr_t& body) {
  if (body->type == eSTMTLIST) {
    return body->children;
  }
  return {body};
}

bool isCaseLabel(const Expression::Ptr_t& item) {
  return item->type == eCOMMAND && item->commandType == eCASE;
}

/// A case label's integer; none for the default.
std::optional<int32_t> labelNumber(const Compiler::Result& label) {
  const EvalResultValue* value = singleValue(label);
  if (!isConstant(value)) {
    return std::nullopt;
  }
  return value->value.toInt();
}

/// The node continues the chain that starts at head.
void appendToChain(NodePtr& head, const NodePtr& node) {
  if (!node) {
    return;
  }
  if (!head) {
    head = node;
    return;
  }
  const NodePtr tail = lastInChain(head);
  tail->next = node;
  node->parent = tail;
}

} // namespace

Compiler::CaseList Compiler::collectCases(const Expression::Ptr_t& body, const Scope& scope,
                                          const Element& decision, const Element& join,
                                          const Result& condition) {
  const std::vector<Expression::Ptr_t> items = switchItems(body);
  const EvalResultValue* selector = singleValue(condition);
  const bool compileTime = isConstant(selector);

  // A value known now selects its case before any case is compiled, so no
  // other case's compile-time effects happen. Labels that are no const
  // natural number select nothing: their cases are dropped below.
  Expression* selected = nullptr;
  if (compileTime) {
    const int32_t wanted = selector->value.toInt();
    Expression* fallback = nullptr;
    const ScopeLocking locking(*scope, true);
    const GraphSuspension suspension(programGraph);
    for (const Expression::Ptr_t& item : items) {
      if (!item || !isCaseLabel(item)) {
        continue;
      }
      const Expression::Ptr_t& labelValue = childAt(item, 0);
      if (!labelValue) {
        fallback = item.get();
        continue;
      }
      const Result label = evaluate(labelValue, scope);
      const EvalResultValue* value = singleValue(label);
      if (value && value->varType == VAR_TYPE_CONST && value->value.toInt() >= 0 &&
          value->value.toInt() == wanted) {
        selected = item.get();
        break;
      }
    }
    if (!selected) {
      selected = fallback;
    }
  }

  CaseList list;
  bool sawLabel = false;
  // Statements go to the last case kept; none after a dropped label.
  bool collecting = false;
  bool taken = false;
  for (const Expression::Ptr_t& item : items) {
    if (!item) {
      continue;
    }
    std::optional<ScopeLocking> locking;
    if (isCaseLabel(item)) {
      if (sawLabel) {
        // No fall-through: every case body ends at the join.
        programGraph.closeLink(join, 0);
      }
      sawLabel = true;
      collecting = false;
      taken = !compileTime || item.get() == selected;
      try {
        const Result label = evalCaseLabel(item, scope, decision);
        const std::optional<int32_t> number = labelNumber(label);
        const int32_t line = item->line >= 0 ? item->line : currentLine;
        for (const Result& earlier : list.cases) {
          const std::optional<int32_t> earlierNumber = labelNumber(earlier);
          if (number && earlierNumber && *number == *earlierNumber) {
            reportError(ErrorMessages::format(24, *number), line);
            break;
          }
          if (!number && !earlierNumber) {
            reportError(ErrorMessages::text(25), line);
            break;
          }
        }
        if (compileTime) {
          locking.emplace(*scope, !taken);
        }
        const Result statement = evaluate(childAt(item, 1), scope);
        if (statement) {
          if (taken) {
            appendCode(*label, statement->asmList);
            label->node = statement->node;
          }
          label->returned = statement->returned;
        }
        list.cases.push_back(label);
        collecting = true;
        if (compileTime && taken) {
          list.taken = label;
          switchCaseFlag = true;
        }
      } catch (const CompilerException& error) {
        reportError(error.what());
      }
      continue;
    }
    if (!sawLabel) {
      reportError(ErrorMessages::text(26), item->line);
      break;
    }
    if (!collecting) {
      continue;
    }
    if (compileTime) {
      locking.emplace(*scope, !taken);
    }
    const Result statement = evaluate(item, scope);
    if (statement) {
      EvalResults& last = *list.cases.back();
      if (taken) {
        appendCode(last, statement->asmList);
        appendToChain(last.node, statement->node);
      }
      last.returned = last.returned && statement->returned;
    }
  }
  return list;
}

Compiler::Result Compiler::evalSwitch(const Expression::Ptr_t& node, const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  const Scope switchScope = scope->createChildScope("switch");
  const Result condition = evaluate(childAt(node, 0), switchScope);
  if (!condition) {
    reportError(ErrorMessages::format(38, "switch"));
    return result;
  }
  result->text = "switch (" + condition->text + ")";
  const Element decision(ELEMENT_COND, result->text, scope->name, currentLine);
  programGraph.addElement(decision);
  programGraph.closeLink(decision, 0);
  const Element join(ELEMENT_JOIN, "", "global", 0);
  const Expression::Ptr_t body = childAt(node, 1);
  const EvalResultValue* value = singleValue(condition);

  if (value && value->varType == VAR_TYPE_VAR) {
    switchScope->setScopeKind(SCOPE_KIND_BRANCH);
    if (!body) {
      reportWarning(ErrorMessages::text(177));
      return result;
    }
    const CaseList list = collectCases(body, switchScope, decision, join, condition);
    programGraph.closeLink(join, 0);
    appendCode(*result, condition->asmList);
    markElement(*result, decision.id);
    result->asmList.push_back(asmCommands->branchNode());
    const NodePtr branch = result->asmList.back().node;
    result->node = branch;

    // The compare chain: its cost goes to the device first, then one
    // compare and jump per constant label.
    const int32_t timing = Resources::nextRegister();
    const int32_t costPerLabel = opcodeCycles(opcodeOf("brz")) + opcodeCycles(opcodeOf("addi"));
    const int32_t cost = costPerLabel * (static_cast<int32_t>(list.cases.size()) + 1) - 4;
    AsmList chain = asmCommands->addi(timing, 0, cost);
    chain.push_back(asmCommands->suser(timing, switchTimingAddress));
    result->returned = true;
    const std::string end = Resources::newLabel("end");
    const int32_t waitTrigger = switchScope->getConst("AWG_WAIT_TRIGGER", true).value.toInt();
    const int32_t selector = condition->values.back().reg;
    bool defaultReturns = false;
    AsmList bodies;
    AsmList defaultBody;
    const auto frameCase = [&](AsmList& code, const EvalResults& entry, int32_t waitRegister) {
      appendTo(code, asmCommands->addi(waitRegister, 0, waitTrigger));
      code.push_back(asmCommands->wtrig(waitRegister, waitRegister));
      appendTo(code, entry.asmList);
      code.push_back(asmCommands->branch(end, true));
    };
    for (const Result& entry : list.cases) {
      const std::optional<int32_t> number = labelNumber(entry);
      if (number) {
        const int32_t compare = Resources::nextRegister();
        const std::string caseLabel = Resources::newLabel("case");
        appendTo(chain, asmCommands->addi(compare, selector, -static_cast<double>(*number)));
        chain.push_back(asmCommands->brz(compare, caseLabel));
        const int32_t waitRegister = Resources::nextRegister();
        bodies.push_back(asmCommands->label(caseLabel));
        frameCase(bodies, *entry, waitRegister);
        result->returned = result->returned && entry->returned;
      } else {
        frameCase(defaultBody, *entry, Resources::nextRegister());
        defaultReturns = entry->returned;
      }
      // Each case is one alternative of the placement's branch.
      if (entry->node) {
        entry->node->parent = branch;
        branch->branches.push_back(entry->node);
      }
    }
    chain.push_back(asmCommands->nop());
    std::string defaultLabel;
    if (defaultBody.empty()) {
      chain.push_back(asmCommands->branch(end));
    } else {
      defaultLabel = Resources::newLabel("default");
      chain.push_back(asmCommands->branch(defaultLabel));
    }
    appendTo(chain, bodies);
    if (!defaultBody.empty()) {
      chain.push_back(asmCommands->label(defaultLabel));
      appendTo(chain, defaultBody);
    }
    chain.push_back(asmCommands->label(end));
    appendCode(*result, chain);
    result->returned = result->returned && defaultReturns;
  } else if (isConstant(value)) {
    switchCaseFlag = false;
    if (!body) {
      reportWarning(ErrorMessages::text(177));
      return result;
    }
    const CaseList list = collectCases(body, switchScope, decision, join, condition);
    programGraph.closeLink(join, 0);
    bool everyCaseReturns = true;
    bool defaultReturns = false;
    for (const Result& entry : list.cases) {
      if (labelNumber(entry)) {
        everyCaseReturns = everyCaseReturns && entry->returned;
      } else {
        defaultReturns = entry->returned;
      }
    }
    if (const Result& taken = list.taken) {
      appendCode(*result, taken->asmList);
      result->node = taken->node;
      if (taken->returned) {
        result->setValue(VAR_TYPE_CONST, VALUE_KIND_NONE, switchScope->getReturnValue());
      }
    }
    // Checked at its definition, a function returns from a switch only
    // when every case and a default do: a call may take any of them.
    result->returned =
        inFunctionBody ? everyCaseReturns && defaultReturns : list.taken && list.taken->returned;
  } else {
    reportError(ErrorMessages::format(38, "switch"));
  }
  programGraph.openLink(join, "", 0);
  programGraph.addElement(join);
  return result;
}

} // namespace vextro
