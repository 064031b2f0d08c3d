/*
 * Exercises the compiler's scope tree: the set-up of a fresh global scope, the recording of
 * definitions, the reading and writing of variables, and the text a scope prints. The roots come
 * from globalScope(), which also restarts the register and label counters, so a literal register
 * number in an expectation holds as long as the test has drawn just the numbers before it.
 * Refusals are compared as text: resourcesError runs a callable and gives the message, or "no
 * error" when the call goes through. Several tests write through a child scope and read back
 * through the root, because a name that a scope lacks is looked up through its parents.
 */
#include "FrontEnd/Resources.hpp"
#include "FrontEnd/VarType.hpp"
#include "ResourcesTestSupport.hpp"
#include "Waveform/RandomEngine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vextro;
using vextro::testing::globalScope;
using vextro::testing::resourcesError;

namespace {

// The numbers and draws one compilation takes after its set-up: register
// and label numbers from the start, and the random engine's first draws.
struct ScopeNumbering {
  std::vector<int> registers;
  std::vector<std::string> labels;
  std::vector<std::mt19937_64::result_type> draws;
};

// The scope set-up has to come first, since it is what restarts the counters and the engine.
// Registers, labels and draws are then taken in turn, so that a link between the three sequences
// would show up as a gap in one of them.
ScopeNumbering scopeNumbersAfterSetUp(int count) {
  const auto root = globalScope();
  ScopeNumbering numbering;
  for (int i = 0; i < count; ++i) {
    numbering.registers.push_back(Resources::nextRegister());
    // Alternating prefixes show that labels share one counter: the third label is "label2", not a
    // second count that starts again for its prefix.
    numbering.labels.push_back(Resources::newLabel(i % 2 ? "loop" : ""));
    // The temporary lock object lives to the end of the full expression, so the draw is made while
    // it is held and it is released before the next round.
    numbering.draws.push_back(RandomEngineLock().engine()());
  }
  return numbering;
}

// Computes by plain arithmetic what a restarted scope should hand out. Registers count from 1 and
// labels from 0, so i = 1 gives register 2 and label "loop1". The default-constructed engine uses
// the standard's fixed default seed, which makes the draws repeatable.
ScopeNumbering scopeExpectedNumbering(int count) {
  std::mt19937_64 fresh;
  ScopeNumbering numbering;
  for (int i = 0; i < count; ++i) {
    numbering.registers.push_back(i + 1);
    numbering.labels.push_back((i % 2 ? "loop" : "label") + std::to_string(i));
    numbering.draws.push_back(fresh());
  }
  return numbering;
}

// Uses non-fatal checks, so a mismatch in the registers does not hide one in the labels or the
// draws.
void expectSameNumbering(const ScopeNumbering& actual, const ScopeNumbering& expected) {
  EXPECT_EQ(actual.registers, expected.registers);
  EXPECT_EQ(actual.labels, expected.labels);
  EXPECT_EQ(actual.draws, expected.draws);
}

} // namespace

TEST(ResourcesSetUp, RestartsRegistersLabelsAndRandomDraws) {
  const ScopeNumbering first = scopeNumbersAfterSetUp(3);
  EXPECT_EQ(first.registers.front(), 1);
  EXPECT_EQ(first.labels[0], "label0");
  EXPECT_EQ(first.labels[1], "loop1");
  expectSameNumbering(first, scopeExpectedNumbering(3));

  // Disturbs the state on purpose: the engine is moved on by 1000 draws and one register is taken.
  // The next set-up must still give the same numbers as the first.
  RandomEngineLock().engine().discard(1000);
  Resources::nextRegister();
  expectSameNumbering(scopeNumbersAfterSetUp(3), first);
}

// Two threads each set up a scope and draw 2000 numbers at once. With counters shared between the
// threads, at least one of them would see gaps or a late start.
TEST(ResourcesSetUp, ConcurrentCompilationsNumberIndependently) {
  constexpr int count = 2000;
  std::atomic<int> ready{0};
  // Sized before the threads start, so each thread writes its own element and the vector is not
  // resized while they run.
  std::vector<ScopeNumbering> results(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([t, &ready, &results] {
      ready.fetch_add(1);
      // Spins until both threads have arrived, so that the two set-ups and loops are likely to
      // overlap instead of running one after the other.
      while (ready.load() < 2) {
      }
      results[t] = scopeNumbersAfterSetUp(count);
    });
  }
  for (auto& thread : threads) {
    // Joining first makes the threads' writes to results visible here and ends their use of the
    // captured references.
    thread.join();
  }
  // The random engine is shared by the process, so only the numbers are
  // the thread's own.
  const ScopeNumbering expected = scopeExpectedNumbering(count);
  for (const ScopeNumbering& result : results) {
    EXPECT_EQ(result.registers, expected.registers);
    EXPECT_EQ(result.labels, expected.labels);
  }
}

TEST(ResourcesSetUp, ScopeTreeShape) {
  const auto root = globalScope();
  EXPECT_EQ(root->name, "global");
  // Fatal on failure, because the next line dereferences the static scope.
  ASSERT_TRUE(root->staticScope);
  EXPECT_EQ(root->staticScope->name, "static");
  EXPECT_TRUE(root->parent.expired());

  const auto child = root->createChildScope("if-true");
  const auto grandChild = child->createChildScope("if-true-body");
  // A scope's name is its parent's full name, a colon and the name given, so the path grows by one
  // part per level.
  EXPECT_EQ(child->name, "global:if-true");
  EXPECT_EQ(grandChild->name, "global:if-true:if-true-body");
  // Children point to the root's static scope and do not get one of their own.
  EXPECT_EQ(child->staticScope, root->staticScope);
  EXPECT_EQ(grandChild->parent.lock(), child);
  // The root lists direct children alone; the grandchild is reachable through its parent.
  ASSERT_EQ(root->children.size(), 1u);
  EXPECT_EQ(root->children[0], child);

  AWGCompilerConfig config;
  // A scope created under the name "static" has no static scope itself, so that link ends after
  // one step.
  EXPECT_FALSE(std::make_shared<Resources>("static", config)->staticScope);

  // This scope lives on the stack and no shared_ptr owns it. A child has to refer to its parent
  // through shared ownership, so creating one throws; a scope must be held by a shared_ptr before
  // it can have children.
  Resources unshared("loose", std::weak_ptr<Resources>());
  EXPECT_THROW(unshared.createChildScope("x"), std::bad_weak_ptr);
}

// Setting a kind merges it with the kind already there. The result is neither a bitwise OR, which
// would give 1 for {1, 1}, nor a sum, which would give 4 for {1, 2, 1}: both cases end at 3, and a
// further mark leaves 3 as it is.
TEST(ResourcesSetUp, ScopeKindsCombine) {
  struct KindCase {
    std::vector<int> kinds;
    int expected;
  };
  const std::vector<KindCase> cases = {
      {{}, 0}, {{1}, 1}, {{2}, 2}, {{1, 1}, 3}, {{2, 1}, 3}, {{1, 2, 1}, 3},
  };
  const auto root = globalScope();
  for (const auto& c : cases) {
    const auto scope = root->createChildScope("s");
    for (int kind : c.kinds) {
      scope->setScopeKind(kind);
    }
    EXPECT_EQ(scope->scopeKind, c.expected) << c.kinds.size();
  }
}

// Pins what a definition stores. A var takes a register at once (1 and 2 here), while the other
// types keep -1. A record counts as assigned when it was given a value or defined with
// VALUE_KIND_ARG; a wave is assigned even with VALUE_KIND_NONE. The var "p" is assigned but still
// records value kind 0, unlike "sp" and "kp", which record 2.
TEST(ResourcesDefinitions, RecordsAsDefined) {
  const auto root = globalScope();
  root->addVar("v", VALUE_KIND_NONE);
  root->addVar("p", VALUE_KIND_ARG);
  root->addString("s", "abc");
  root->addString("sp", VALUE_KIND_ARG);
  root->addString("sn", VALUE_KIND_NONE);
  root->addWave("w", "wave1");
  root->addWave("wp", VALUE_KIND_NONE);
  root->addConst("c", VALUE_KIND_BOOL, 2.5);
  root->addConst("cn", VALUE_KIND_NONE);
  root->addCvar("k", VALUE_KIND_NONE, 3);
  root->addCvar("kp", VALUE_KIND_ARG);

  // The type and kind codes are written as plain numbers, so renumbering a constant fails here
  // even if the names still agree with each other.
  struct RecordCase {
    std::string name;
    int varType;
    int valueKind;
    int reg;
    bool assigned;
  };
  const std::vector<RecordCase> cases = {
      {"v", 2, 0, 1, false},   {"p", 2, 0, 2, true},  {"s", 3, 0, -1, true},  {"sp", 3, 2, -1, true},
      {"sn", 3, 0, -1, false}, {"w", 5, 0, -1, true}, {"wp", 5, 0, -1, true}, {"c", 4, 1, -1, true},
      {"cn", 4, 0, -1, false}, {"k", 6, 0, -1, true}, {"kp", 6, 2, -1, true},
  };
  // The loop below indexes both lists together, so unequal sizes must stop the test. Pairing by
  // index also pins that records stay in the order of definition.
  ASSERT_EQ(root->variables.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Resources::Variable& record = root->variables[i];
    EXPECT_EQ(record.name, cases[i].name);
    EXPECT_EQ(record.varType, cases[i].varType) << record.name;
    EXPECT_EQ(record.valueKind, cases[i].valueKind) << record.name;
    EXPECT_EQ(record.reg, cases[i].reg) << record.name;
    EXPECT_EQ(record.assigned, cases[i].assigned) << record.name;
  }
  EXPECT_EQ(root->getString("s", true).value.toString(), "abc");
  EXPECT_EQ(root->getWave("w", true).value.toString(), "wave1");
  EXPECT_EQ(root->getConst("c", true).value.toDouble(), 2.5);
}

// Within one scope a name is unique whatever its type, while a child scope may define it again and
// then sees its own record.
TEST(ResourcesDefinitions, DuplicatesAndShadowing) {
  const auto root = globalScope();
  root->addConst("x", VALUE_KIND_NONE, 1);
  const std::vector<std::function<void()>> duplicates = {
      [&] { root->addVar("x", 0); },
      [&] { root->addCvar("x", 0, 2); },
      [&] { root->addString("x", "t"); },
  };
  for (const auto& define : duplicates) {
    EXPECT_EQ(resourcesError(define), "tried to define 'x' but it is already defined");
  }
  EXPECT_EQ(root->variables.size(), 1u);
  // The const "x" needs no register, so getting 1 here shows that the duplicate check comes before
  // a register is drawn.
  EXPECT_EQ(Resources::nextRegister(), 1) << "a refused var took a register";

  const auto child = root->createChildScope("for-body");
  child->addCvar("x", VALUE_KIND_NONE, 7);
  EXPECT_EQ(child->getVarType("x"), VAR_TYPE_CVAR);
  EXPECT_EQ(child->getCvar("x", true).value.toDouble(), 7.0);
  // The child's "x" is a separate record, so the root still reads its own value.
  EXPECT_EQ(root->getConst("x", true).value.toDouble(), 1.0);

  // Predefined names are refused in the child as well as in the root, so unlike "x" they cannot be
  // shadowed.
  for (const auto& scope : {root, child}) {
    for (const std::string name : {"true", "AWG_CHAN1", "M_PI"}) {
      EXPECT_EQ(resourcesError([&] { scope->addVar(name, 0); }),
                "tried to define '" + name + "' but it is already defined");
    }
  }
}

// Runs the accessors against wrong types, unknown names and unassigned records, then shows which
// calls succeed on the same records.
TEST(ResourcesAccessors, ErrorsWithTheirTexts) {
  const auto root = globalScope();
  root->addVar("v", VALUE_KIND_NONE);
  root->addString("s", "abc");
  root->addString("unset", VALUE_KIND_NONE);
  root->addWave("w", "wave1");
  root->addConst("c", VALUE_KIND_NONE, 1);
  root->addCvar("k", VALUE_KIND_NONE, 2);

  // Holds one refused call; what is printed on a mismatch, as the callable itself cannot be.
  struct AccessorCase {
    std::string what;
    std::function<void()> call;
    std::string expected;
  };
  const std::vector<AccessorCase> cases = {
      {"getVarType unknown", [&] { root->getVarType("nope"); }, "tried to access unknown variable 'nope'"},
      {"getValueKind unknown", [&] { root->getValueKind("nope"); },
       "tried to access unknown variable 'nope'"},
      {"isInitialized unknown", [&] { root->isInitialized("nope"); },
       "tried to access uninitialized variable 'nope'"},
      {"getVarRegister unknown", [&] { root->getVarRegister("nope"); },
       "tried to access uninitialized variable 'nope'"},
      {"setVar of a const", [&] { root->setVar("c"); }, "type mismatch, can't write var to const"},
      {"checkString of a string", [&] { root->checkString("s"); }, "type mismatch, can't read string as var"},
      {"checkString unassigned", [&] { root->checkString("v"); },
       "tried to access uninitialized variable 'v'"},
      {"setString of a var", [&] { root->setString("v", "t", 0); },
       "type mismatch, can't write string to var"},
      {"getString of a const", [&] { root->getString("c", true); }, "type mismatch, can't read var as const"},
      {"getString unassigned", [&] { root->getString("unset", true); },
       "tried to access uninitialized variable 'unset'"},
      {"setWave of a string", [&] { root->setWave("s", "t", 0); },
       "type mismatch, can't write wave to string"},
      {"getWave of a string", [&] { root->getWave("s", true); }, "type mismatch, can't read string as wave"},
      {"setConst of a cvar", [&] { root->setConst("k", 0, true, 1); },
       "type mismatch, can't write const to cvar"},
      {"getConst of a cvar", [&] { root->getConst("k", true); }, "type mismatch, can't write const to cvar"},
      {"setCvar of a wave", [&] { root->setCvar("w", 0, 1); }, "type mismatch, can't write cvar to wave"},
      {"getCvar of a const", [&] { root->getCvar("c", true); }, "type mismatch, can't write CVAR to const"},
      {"setConst twice", [&] { root->setConst("c", 0, false, 5); }, "tried to modify const value"},
      {"predefined const", [&] { root->setConst("AWG_CHAN1", 0, false, 5); }, "tried to modify const value"},
  };
  // The cases share one root and nothing is reset between them, so a refused call that changed a
  // record could disturb the ones after it.
  for (const auto& c : cases) {
    EXPECT_EQ(resourcesError(c.call), c.expected) << c.what;
  }
  // Both refused writes to "c" carried the value 5, so reading 1 shows that the refusal came
  // before the store.
  EXPECT_EQ(root->getConst("c", true).value.toDouble(), 1.0);

  // Marks "v" as assigned. The same checkString call on "v" failed in the table above and now
  // passes.
  root->setVar("v");
  for (const std::string name : {"v", "c", "k", "w"}) {
    EXPECT_EQ(resourcesError([&] { root->checkString(name); }), "no error") << name;
  }
  // With false as the second argument the missing assignment is tolerated, whereas the table shows
  // that true makes the same read throw.
  EXPECT_EQ(root->getString("unset", false).value.toString(), "");
  // The third argument lets a const be overwritten, value and kind together. It does not lift the
  // type check: the table's "setConst of a cvar" passes true and is still refused.
  root->setConst("c", VALUE_KIND_BOOL, true, 5);
  EXPECT_EQ(root->getConst("c", true).value.toDouble(), 5.0);
  EXPECT_EQ(root->getValueKind("c"), VALUE_KIND_BOOL);
  // A cvar needs no such permission and takes repeated writes, the last one winning.
  root->setCvar("k", VALUE_KIND_NONE, 3);
  root->setCvar("k", VALUE_KIND_NONE, 4);
  EXPECT_EQ(root->getCvar("k", true).value.toDouble(), 4.0);
}

// The var got register 1 when it was defined. The const draws 2 at the first request and keeps it,
// and the final 3 proves that the second request drew nothing.
TEST(ResourcesAccessors, RegistersOnFirstUse) {
  const auto root = globalScope();
  root->addVar("v", VALUE_KIND_NONE);
  root->addConst("c", VALUE_KIND_NONE, 1);
  EXPECT_EQ(root->getVarRegister("v"), 1);
  EXPECT_EQ(root->getVarRegister("c"), 2);
  EXPECT_EQ(root->getVarRegister("c"), 2);
  EXPECT_EQ(Resources::nextRegister(), 3);
}

// A scope marked as a branch or loop depends on a run-time var, so compile-time values must not
// change from within it. The check covers the scopes from the writing one up to the one that
// defines the name.
TEST(ResourcesAccessors, MarkedScopesRefuseCompileTimeChanges) {
  const auto root = globalScope();
  root->addCvar("k", VALUE_KIND_NONE, 1);
  const auto branch = root->createChildScope("if");
  branch->setScopeKind(SCOPE_KIND_BRANCH);
  const auto inner = branch->createChildScope("if-true");

  EXPECT_EQ(resourcesError([&] { branch->setCvar("k", 0, 2); }),
            "can't modify a cvar variable depending on a var");
  // The inner scope has no mark itself; the lookup for "k" passes the marked branch on its way to
  // the root, and that is enough.
  EXPECT_EQ(resourcesError([&] { inner->setCvar("k", 0, 2); }),
            "can't modify a cvar variable depending on a var");
  // On an unmarked scope this write fails with "tried to modify const value". The other text here
  // shows that the mark is checked before the const rule.
  EXPECT_EQ(resourcesError([&] { inner->setConst("AWG_CHAN1", 0, false, 2); }),
            "can't modify a const variable depending on a var");
  EXPECT_EQ(root->getCvar("k", true).value.toDouble(), 1.0);

  const auto loop = root->createChildScope("for");
  loop->setScopeKind(SCOPE_KIND_LOOP);
  // "j" and "t" belong to the marked scope itself, so a mark on the defining scope counts too.
  // Defining them there is allowed; changing them afterwards is not.
  loop->addCvar("j", VALUE_KIND_NONE, 0);
  loop->addString("t", "a");
  EXPECT_EQ(resourcesError([&] { loop->setCvar("j", 0, 1); }),
            "can't modify a cvar variable depending on a var");
  EXPECT_EQ(resourcesError([&] { loop->setString("t", "b", 0); }),
            "can't modify a string variable depending on a var");

  // Defined inside the marked scope's child, below the mark: free to change.
  inner->addCvar("local", VALUE_KIND_NONE, 0);
  EXPECT_EQ(resourcesError([&] { inner->setCvar("local", 0, 1); }), "no error");
  EXPECT_FALSE(inner->isConditional("local"));
  // From the inner scope this name is found beyond the marked branch, while from the root no
  // marked scope lies on the way.
  EXPECT_TRUE(inner->isConditional("AWG_CHAN1"));
  EXPECT_FALSE(root->isConditional("AWG_CHAN1"));
}

// A write that passes through a locked scope sets the assigned flag on the target but leaves its
// value and kind untouched.
TEST(ResourcesAccessors, LockedScopeKeepsTheValueButMarksItAssigned) {
  const auto root = globalScope();
  root->addCvar("k", VALUE_KIND_NONE);
  root->addString("s", VALUE_KIND_NONE);
  const auto child = root->createChildScope("if-true");
  child->locked = true;

  child->setCvar("k", VALUE_KIND_BOOL, 5);
  child->setString("s", "new", VALUE_KIND_BOOL);
  EXPECT_TRUE(root->findVariable("k")->assigned);
  // Reading with true would throw for an unassigned record, so the read succeeds thanks to the
  // flag and returns the 0 that was there before, not 5.
  EXPECT_EQ(root->getCvar("k", true).value.toDouble(), 0.0);
  EXPECT_EQ(root->getValueKind("k"), VALUE_KIND_NONE);
  EXPECT_EQ(root->getString("s", true).value.toString(), "");
  // The flag tells how the record was reached: a lookup starting in the locked child sets it, and
  // one starting at the root finds it clear.
  EXPECT_TRUE(child->findVariable("k")->lockedAccess);
  EXPECT_FALSE(root->findVariable("k")->lockedAccess);

  // Once the lock is lifted, the same path stores the value again.
  child->locked = false;
  child->setCvar("k", VALUE_KIND_NONE, 6);
  EXPECT_EQ(root->getCvar("k", true).value.toDouble(), 6.0);
}

// Pins the dump character by character: a header, 36 dashes, the variables in order of definition
// with a prefix for their type, then the functions and an empty line. The var is the one record
// that shows a register.
TEST(ResourcesDump, LinesPerRecordAndFunction) {
  const auto root = globalScope();
  root->addVar("a", VALUE_KIND_NONE);
  root->addString("s", "abc");
  root->addConst("c", VALUE_KIND_NONE, 2.5);
  root->addWave("w", "wave1");
  root->addCvar("k", VALUE_KIND_NONE, 3);
  root->addFunction("pulse", "(const, var)", VAR_TYPE_VOID);

  // The header contains the scope's address, which differs from run to run, so the expected text
  // is built by streaming the same pointer.
  std::ostringstream address;
  address << static_cast<const void*>(root.get());
  EXPECT_EQ(root->toString(), "scope global (" + address.str() + ", )\n" + std::string(36, '-') +
                                  "\nv: a(Reg: 1)\ns: s -> abc\nc: c -> 2.5\nw: w -> wave1\ncv:k -> 3\n"
                                  "f: pulse(const, var)\n\n");

  const auto loop = root->createChildScope("while");
  loop->setScopeKind(SCOPE_KIND_LOOP);
  // The second mark merges with the first into the combined kind, which the header prints as
  // "LoopedBranch"; the "L" after it stands for the lock.
  loop->setScopeKind(SCOPE_KIND_LOOP);
  loop->locked = true;
  const std::string header = loop->toString().substr(0, loop->toString().find('\n'));
  const std::string ending = ", LoopedBranch L)";
  // Guards the subtraction below, which would wrap around in unsigned arithmetic if the header
  // were shorter than the ending.
  ASSERT_GT(header.size(), ending.size());
  EXPECT_EQ(header.substr(header.size() - ending.size()), ending);
}

// Builds global with children "a" and "b", where "a" holds "a1" and "a1" holds "deep", so that
// depth-first and breadth-first order give different lists.
TEST(ResourcesDump, PrintWalksAncestorsThenDescendantsInPreOrder) {
  const auto root = globalScope();
  const auto a = root->createChildScope("a");
  const auto a1 = a->createChildScope("a1");
  root->createChildScope("b");
  a1->createChildScope("deep");

  // Runs a print function and reduces its output to the scope names in order, so the addresses and
  // records do not matter.
  const auto headers = [](const std::function<void(std::ostream&)>& print) {
    std::ostringstream out;
    print(out);
    std::istringstream lines(out.str());
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("scope ", 0) == 0) {
        // The prefix "scope " is 6 characters long, and the length is the position of " (" less
        // those 6: "scope global:a (" gives "global:a".
        names.push_back(line.substr(6, line.find(" (") - 6));
      }
    }
    return names;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(headers([&](std::ostream& out) { root->print(out); }),
            (Names{"global", "global:a", "global:a:a1", "global:a:a1:deep", "global:b"}));
  // Ancestors come outermost first, then the scope and what lies below it. The branch "b" is
  // neither, so it is left out.
  EXPECT_EQ(headers([&](std::ostream& out) { a1->print(out); }),
            (Names{"global", "global:a", "global:a:a1", "global:a:a1:deep"}));
  EXPECT_EQ(headers([&](std::ostream& out) { a->printScopeChain(out); }), (Names{"global", "global:a"}));
  // The starting scope is not printed by printChildren; "deep" before "b" shows that a subtree is
  // finished before the next sibling.
  EXPECT_EQ(headers([&](std::ostream& out) { root->printChildren(out); }),
            (Names{"global:a", "global:a:a1", "global:a:a1:deep", "global:b"}));
}
