/*
 * Covers user functions: overloads and their lookup through nested scopes, the checks on
 * parameters, the fresh scope made for a call, and the return slots shared by the scopes of a
 * body. Functions are added to a scope and own a scope of their own, which holds the parameters as
 * variables and points back to the defining scope. The order of steps matters where registers are
 * compared, because var parameters draw from the counter that globalScope() restarts.
 */
#include "FrontEnd/Expression.hpp"
#include "FrontEnd/Resources.hpp"
#include "FrontEnd/VarType.hpp"
#include "ResourcesTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vextro;
using vextro::testing::globalScope;
using vextro::testing::resourcesError;

namespace {

// Builds the tree of one declared parameter, a variable with its type applied, in the form
// addParameters takes.
Expression::Ptr_t functionParameter(const std::string& name, int varType) {
  return Expression::Ptr_t(applyType(makeVariable(name), makeVarType(varType)));
}

// Turns a lookup result into text so that a failed lookup compares as "none" and a found one as,
// for example, "f(const)".
std::string signatureOf(const std::shared_ptr<Resources::Function>& function) {
  return function ? function->name + function->signature : "none";
}

} // namespace

// For overloads, const, cvar and var count as the same parameter type, while string is different.
// A definition or call that differs just within that group meets the same function.
TEST(UserFunctions, OverloadsByParameterTypes) {
  const auto root = globalScope();
  const auto fConst = root->addFunction("f", "(const)", VAR_TYPE_VOID);
  EXPECT_EQ(resourcesError([&] { root->addFunction("f", "(var)", VAR_TYPE_VOID); }),
            "tried to define 'f' but it is already defined");
  // The return type differs here as well and does not help: parameters alone tell overloads apart.
  EXPECT_EQ(resourcesError([&] { root->addFunction("f", "(cvar)", VAR_TYPE_CONST); }),
            "tried to define 'f' but it is already defined");
  const auto fString = root->addFunction("f", "(string)", VAR_TYPE_VOID);
  const auto fNone = root->addFunction("f", "()", VAR_TYPE_VOID);
  root->addFunction("g", "(const)", VAR_TYPE_VOID);
  // Three versions of "f" and one "g"; the two refused definitions left nothing behind.
  EXPECT_EQ(root->functions.size(), 4u);

  struct CallCase {
    std::string name;
    std::string arguments;
    std::string found;
  };
  // A "(var)" call finds "f(const)", but a wave or a second argument finds nothing, and names are
  // case-sensitive.
  const std::vector<CallCase> calls = {
      {"f", "(cvar)", "f(const)"},
      {"f", "(var)", "f(const)"},
      {"f", "(const)", "f(const)"},
      {"f", "(string)", "f(string)"},
      {"f", "(wave)", "none"},
      {"f", "", "f()"},
      {"f", "()", "f()"},
      {"f", "(const, const)", "none"},
      {"g", "", "none"},
      {"F", "(const)", "none"},
  };
  for (const auto& call : calls) {
    EXPECT_EQ(signatureOf(root->findFunction(call.name, call.arguments)), call.found)
        << call.name << call.arguments;
  }
  // Lookup returns the very object that addFunction handed out, not a copy.
  EXPECT_EQ(root->findFunction("f", "(const)"), fConst);
  EXPECT_EQ(root->findFunction("f", "(string)"), fString);
  EXPECT_EQ(root->findFunction("f", ""), fNone);
}

// Lookup runs from the inner scope outwards and stops at the first match. The child may therefore
// define "f(var)", although the root's "f(const)" would make it a duplicate within one scope.
TEST(UserFunctions, InnerScopesHideOuterFunctions) {
  const auto root = globalScope();
  const auto outer = root->addFunction("f", "(const)", VAR_TYPE_VOID);
  root->addFunction("main", "()", VAR_TYPE_VOID);
  const auto child = root->createChildScope("if-body");
  const auto inner = child->addFunction("f", "(var)", VAR_TYPE_VOID);
  child->addFunction("h", "()", VAR_TYPE_VOID);

  EXPECT_EQ(child->findFunction("f", "(const)"), inner);
  EXPECT_EQ(root->findFunction("f", "(const)"), outer);
  // Listing does not stop at a match: hidden functions appear too, innermost first.
  EXPECT_EQ(child->listFunctions("f"), (std::vector<std::string>{"f(var)", "f(const)"}));
  EXPECT_TRUE(child->functionExists("f", ""));
  EXPECT_TRUE(child->functionExists("main", ""));
  // The search goes outwards, so the root does not see a function of its child.
  EXPECT_FALSE(root->functionExists("h", ""));
  EXPECT_FALSE(child->functionExists("f", "(string)"));
  EXPECT_TRUE(root->hasMain());

  const auto other = globalScope();
  other->createChildScope("x")->addFunction("main", "()", VAR_TYPE_VOID);
  // A "main" in a child scope does not count; it has to be in the scope that is asked.
  EXPECT_FALSE(other->hasMain());
}

TEST(UserFunctions, Parameters) {
  const auto root = globalScope();
  struct ParameterCase {
    int returnType;
    std::string name;
    int type;
    std::string error;
  };
  // A var parameter is refused when the function returns a const or a wave, and accepted for void
  // and var. The type code 9 is unknown and is reported as "notype", and predefined names cannot
  // be used as parameters.
  const std::vector<ParameterCase> cases = {
      {VAR_TYPE_CONST, "p", VAR_TYPE_VAR, "function 'f' can't have a var argument with a const return value"},
      {VAR_TYPE_WAVE, "p", VAR_TYPE_VAR, "function 'f' can't have a var argument with a wave return value"},
      {VAR_TYPE_VOID, "p", VAR_TYPE_VAR, "no error"},
      {VAR_TYPE_VAR, "p", VAR_TYPE_VAR, "no error"},
      {VAR_TYPE_CONST, "p", VAR_TYPE_WAVE, "no error"},
      {VAR_TYPE_VOID, "p", VAR_TYPE_VOID,
       "invalid argument type void in function 'f'; expects argument 'p' to be const, cvar, string, wave or "
       "var"},
      {VAR_TYPE_VOID, "p", 9,
       "invalid argument type notype in function 'f'; expects argument 'p' to be const, cvar, string, wave "
       "or "
       "var"},
      {VAR_TYPE_VOID, "M_PI", VAR_TYPE_CONST, "tried to define 'M_PI' but it is already defined"},
  };
  for (const auto& c : cases) {
    // A new child scope per case, since a second "f(x)" in the same scope would be refused as a
    // duplicate.
    const auto scope = root->createChildScope("def");
    const auto function = scope->addFunction("f", "(x)", c.returnType);
    EXPECT_EQ(resourcesError([&] { function->addParameter(c.name, c.type); }), c.error) << c.name << c.type;
    // A refused parameter must not be recorded in the function.
    EXPECT_EQ(function->parameters.size(), c.error == "no error" ? 1u : 0u);
  }

  const auto function = root->addFunction("pulse", "(const, var, string)", VAR_TYPE_VOID);
  // The list nests to the left, as ((a, b), a), so the clash comes with the third parameter, whose
  // different type does not excuse the repeated name.
  auto list = makeParamList(makeParamList(applyType(makeVariable("a"), makeVarType(VAR_TYPE_CONST)),
                                          applyType(makeVariable("b"), makeVarType(VAR_TYPE_VAR))),
                            applyType(makeVariable("a"), makeVarType(VAR_TYPE_STRING)));
  EXPECT_EQ(resourcesError([&] { function->addParameters(Expression::Ptr_t(std::move(list))); }),
            "tried to define 'a' but it is already defined");
  // The failure does not undo earlier work: "a" and "b" stay.
  ASSERT_EQ(function->parameters.size(), 2u);
  // Registers 1 and 2 went to the two var parameters accepted in the table above; the refused ones
  // took none, so "b" gets 3.
  EXPECT_EQ(function->scope->findVariable("b")->reg, 3) << "a var parameter takes its register at once";
  EXPECT_TRUE(function->scope->isInitialized("a"));
  EXPECT_EQ(function->scope->getValueKind("a"), VALUE_KIND_ARG);

  const auto single = root->addFunction("one", "(wave)", VAR_TYPE_VOID);
  single->addParameters(functionParameter("w", VAR_TYPE_WAVE));
  // A null list adds no parameters, and the count stays at the one from the line before.
  single->addParameters(nullptr);
  EXPECT_EQ(single->parameters.size(), 1u);
}

// createScope swaps the function's scope for a new one: the parameters are defined again without
// values, while the return value and return register are carried over.
TEST(UserFunctions, CallScopes) {
  const auto root = globalScope();
  const auto g = root->addFunction("g", "(wave)", VAR_TYPE_CONST);
  g->addParameter("w", VAR_TYPE_WAVE);
  EXPECT_EQ(g->scope->name, "g");
  EXPECT_EQ(g->scope->getReturnType(), VAR_TYPE_CONST);
  g->scope->setReturnValue(4.0);
  g->scope->setReturnRegister(7);
  // Keeping the old scope alive makes the comparison below meaningful, since the new object cannot
  // be placed at the same address.
  const auto firstCall = g->scope;

  g->createScope();
  EXPECT_NE(g->scope, firstCall);
  EXPECT_EQ(g->scope->name, "g(wave)");
  EXPECT_EQ(g->scope->parent.lock(), root);
  EXPECT_EQ(g->scope->staticScope, root->staticScope);
  ASSERT_EQ(g->scope->variables.size(), 1u);
  EXPECT_EQ(g->scope->variables[0].varType, VAR_TYPE_WAVE);
  // The parameter counts as assigned although its value has no type yet, so reads that demand an
  // assignment accept it.
  EXPECT_TRUE(g->scope->variables[0].assigned);
  EXPECT_EQ(g->scope->variables[0].value.type(), Value::TYPE_NONE);
  EXPECT_EQ(g->scope->getReturnValue().toDouble(), 4.0);
  EXPECT_EQ(g->scope->getReturnRegister(), 7);
  // The link goes one way: the function scope knows its parent, but the parent does not list it.
  EXPECT_TRUE(root->children.empty()) << "function scopes are nobody's children";
  const std::string dump = g->scope->toString();
  EXPECT_NE(dump.find("\nw: w -> \n"), std::string::npos) << dump;
}

// Return slots exist in a function's scope and the scopes nested in it. A write from inside is
// copied into each scope on the way up to the function's own.
TEST(UserFunctions, ReturnSlots) {
  const auto root = globalScope();
  const auto child = root->createChildScope("if");
  for (const auto& scope : {root, child}) {
    EXPECT_EQ(resourcesError([&] { scope->getReturnType(); }), "return statement not in a function");
    EXPECT_EQ(resourcesError([&] { scope->setReturnValue(1.0); }), "return statement not in a function");
    EXPECT_EQ(resourcesError([&] { scope->setReturnRegister(1); }), "return statement not in a function");
  }

  const auto f = root->addFunction("f", "()", VAR_TYPE_VAR);
  const auto body = f->scope->createChildScope("if");
  const auto inner = body->createChildScope("if-true");
  EXPECT_EQ(inner->getReturnType(), VAR_TYPE_VAR);

  // Set two levels down, the register reaches the body and the function scope and stops there, so
  // the root keeps 0.
  inner->setReturnRegister(9);
  for (const auto& scope : {f->scope, body, inner}) {
    EXPECT_EQ(scope->returnRegister, 9);
  }
  EXPECT_EQ(root->returnRegister, 0);

  inner->setReturnValue(2.0);
  EXPECT_EQ(f->scope->getReturnValue().toDouble(), 2.0);
  EXPECT_EQ(body->returnValue.toDouble(), 2.0);

  // With the middle scope locked, the 3.0 is stored in the inner scope and goes no further; the
  // body and the function keep 2.0.
  body->locked = true;
  inner->setReturnValue(Value(3.0));
  EXPECT_EQ(f->scope->returnValue.toDouble(), 2.0) << "a locked scope on the way stops the value";
  EXPECT_EQ(body->returnValue.toDouble(), 2.0);
  EXPECT_EQ(inner->returnValue.toDouble(), 3.0);
  // A locked scope also ignores a value set on it directly.
  body->setReturnValue(5.0);
  EXPECT_EQ(body->returnValue.toDouble(), 2.0);
}
