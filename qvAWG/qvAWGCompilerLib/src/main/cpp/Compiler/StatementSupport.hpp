#pragma once
// What the statements share: parts of their nodes, their program-graph
// elements, their conditions, scopes locked or unlocked for a stretch of
// code, and the passes of a body unrolled while compiling.

#include "CodeGen/Node.hpp"
#include "CodeGen/ProgramGraph.hpp"
#include "Compiler/Compiler.hpp"
#include "Compiler/OperandValues.hpp"
#include "FrontEnd/Resources.hpp"

#include <cmath>
#include <memory>

namespace vextro {

inline void appendTo(AsmList& entries, const AsmList& more) {
  entries.insert(entries.end(), more.begin(), more.end());
}

/// Every entry and the result itself belong to the program-graph element.
inline void markElement(EvalResults& result, int32_t elementId) {
  for (Asm& entry : result.asmList) {
    entry.elementId = elementId;
  }
  result.elementId = elementId;
}

/// The result becomes the element that follows the graph's open links.
inline void enterElement(ProgramGraph& graph, EvalResults& result, const Element& element) {
  markElement(result, element.id);
  graph.closeLink(element, 0);
  openGraphLink(graph, element);
}

/// A body that returned hands its value to the statement around it, as a
/// const.
inline void giveReturnedValue(EvalResults& statement, const EvalResults& body) {
  if (!body.values.empty()) {
    statement.setValue(VAR_TYPE_CONST, VALUE_KIND_NONE, body.getValue());
  }
}

/// The condition holds one cvar: its loop runs while compiling.
inline bool holdsCvar(const Compiler::Result& condition) {
  const EvalResultValue* value = singleValue(condition);
  return value && value->varType == VAR_TYPE_CVAR;
}

/// The last value of a compile-time condition; a result without a number
/// counts as 0.
inline double conditionNumber(const Compiler::Result& condition) {
  if (!condition || condition->values.empty()) {
    return 0;
  }
  const Value& value = condition->values.back().value;
  return value.type() == Value::TYPE_NONE ? 0 : value.toDouble();
}

/// The number truncated toward zero is 0 (a NaN is not).
inline bool truncatesToZero(double number) {
  return std::fabs(number) < 1;
}

/// The scope's locked flag holds the given state for the guard's life and
/// its former state afterwards.
class ScopeLocking {
public:
  ScopeLocking(Resources& scope, bool locked) : m_scope(scope), m_before(scope.locked) {
    m_scope.locked = locked;
  }
  ~ScopeLocking() { m_scope.locked = m_before; }
  ScopeLocking(const ScopeLocking&) = delete;
  ScopeLocking& operator=(const ScopeLocking&) = delete;

private:
  Resources& m_scope;
  bool m_before;
};

/// The scope of one pass of an unrolled body, "unroll" under the loop's
/// scope. Nothing outside the pass can name what it declares, so it leaves
/// the loop scope with the pass: a million passes hold one pass's scopes.
class PassScope {
public:
  explicit PassScope(const Compiler::Scope& loopScope)
      : m_loopScope(loopScope), m_scope(loopScope->createChildScope("unroll")) {}
  ~PassScope() {
    auto& children = m_loopScope->children;
    for (auto child = children.end(); child != children.begin();) {
      if (*--child == m_scope) {
        children.erase(child);
        break;
      }
    }
  }
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;

  const Compiler::Scope& get() const { return m_scope; }

private:
  Compiler::Scope m_loopScope;
  Compiler::Scope m_scope;
};

/// One pass of an unrolled body, evaluated in a pass scope of its own.
inline Compiler::Result evaluatePass(Compiler& compiler, const Expression::Ptr_t& body,
                                     const Compiler::Scope& loopScope) {
  PassScope pass(loopScope);
  return compiler.evaluate(body, pass.get());
}

/// The placement nodes of an unrolled body's passes as one chain in pass
/// order. A pass without nodes leaves the chain whole, so no later pass's
/// plays fall out of the placement.
class PassChain {
public:
  void add(const Compiler::Result& pass) {
    if (!pass || !pass->node) {
      return;
    }
    if (m_tail) {
      m_tail->next = pass->node;
      pass->node->parent = m_tail;
    } else {
      m_head = pass->node;
    }
    m_tail = lastInChain(pass->node);
  }
  const NodePtr& head() const { return m_head; }

private:
  NodePtr m_head;
  NodePtr m_tail;
};

/// One pass of an unrolled body joins the statement's code and chain; true
/// where the body returned, which ends the unrolling.
inline bool addPass(EvalResults& statement, const Compiler::Result& body, PassChain& chain) {
  chain.add(body);
  if (!body) {
    return false;
  }
  appendCode(statement, body->asmList);
  if (body->returned) {
    giveReturnedValue(statement, *body);
    return true;
  }
  return false;
}

} // namespace vextro
