/*
 * Checks how the compiler evaluates single expression trees: the depth limit, the cancel query,
 * nodes that yield nothing, conditional jumps and the naming of arguments. Each test builds its
 * nodes by hand or parses a short source, passes them to the compiler of a fresh test bed and
 * compares the listing, the messages or the exception text. Several tests set the depth counter or
 * the current line beforehand and check it afterwards, since an evaluation has to leave the
 * counter as it found it, even when it throws or is cancelled.
 */
#include "CompilerTestSupport.hpp"

#include "Compiler/CompilerExceptions.hpp"
#include "VectorTransferCallbacks.hpp"

#include <gtest/gtest.h>

using namespace vextro;
using vextro::testing::CompilerTestBed;
using vextro::testing::listing;
using vextro::testing::messageTexts;

using Strings = std::vector<std::string>;

namespace {

// Asks for a stop at the first query and counts the queries. The counter is mutable because
// cancel() is const.
class CancelAlways : public CancelCallback {
public:
  bool cancel() const override {
    ++queries;
    return true;
  }
  mutable int queries = 0;
};

// The line is set by hand, as no parser has given the node one.
Expression::Ptr_t number(double value, int line = 4) {
  Expression::Ptr_t node(makeNumber(value));
  node->line = line;
  return node;
}

// Turns the outcome into a string, so that success and the exact error text are compared in the
// same way. An exception other than CompilerException still escapes and fails the test.
std::string evaluationError(CompilerTestBed& bed, const Expression::Ptr_t& node) {
  try {
    bed.compiler.evaluate(node, bed.scope);
  } catch (const CompilerException& error) {
    return error.what();
  }
  return "evaluated";
}

const std::string recursionError =
    "Internal compiler error: Recursion depth limit (500) exceeded during program evaluation";

} // namespace

// The counter is set directly, in place of 498 enclosing evaluations. From 498 one more makes 499
// and passes; from 499 the next would be the 500th and throws. Either way the counter returns to
// its starting value.
TEST(Evaluate, AtMost499EvaluationsAreActiveAtOnce) {
  CompilerTestBed bed;
  bed.compiler.evalDepth = 498;
  EXPECT_EQ(evaluationError(bed, number(1)), "evaluated");
  EXPECT_EQ(bed.compiler.evalDepth, 498u);
  bed.compiler.evalDepth = 499;
  EXPECT_EQ(evaluationError(bed, number(1)), recursionError);
  // Statements and arguments count as well.
  EXPECT_THROW(bed.compiler.evalStatement(Expression::Ptr_t(makeVariable("x")), bed.scope),
               CompilerException);
  EXPECT_THROW(bed.compiler.evalArgument(number(1), bed.scope), CompilerException);
  EXPECT_EQ(bed.compiler.evalDepth, 499u);
}

// Blocks nested thousands deep end with the recursion error, not with an
// overflow of the stack.
TEST(Evaluate, DeeplyNestedBlocksGiveTheRecursionError) {
  CompilerTestBed bed;
  // Far above the limit of 500, so the error must come long before the innermost block. The
  // parser, which runs outside evaluationError, has to cope with the full depth.
  constexpr int depth = 3000;
  std::string source = "var x;";
  for (int i = 0; i < depth; ++i) {
    source += "{ x = 1; ";
  }
  source += std::string(depth, '}');
  const Expression::Ptr_t tree = bed.compiler.parse(source);
  EXPECT_EQ(evaluationError(bed, tree), recursionError);
  // The exception passes through hundreds of active evaluations, and each has to take back its own
  // count.
  EXPECT_EQ(bed.compiler.evalDepth, 0u);
}

TEST(Evaluate, ACancelReturnsNullBeforeTheLineIsTaken) {
  CompilerTestBed bed;
  const auto cancel = std::make_shared<CancelAlways>();
  bed.compiler.cancelCallback = cancel;
  bed.compiler.setCurrentLine(2);
  bed.compiler.evalDepth = 3;
  EXPECT_EQ(bed.compiler.evaluate(number(1, 9), bed.scope), nullptr);
  EXPECT_EQ(cancel->queries, 1);
  EXPECT_EQ(bed.compiler.evalDepth, 3u);
  EXPECT_EQ(bed.compiler.currentLine, 2);
}

TEST(Evaluate, NodesWithoutEvaluationOfTheirOwn) {
  CompilerTestBed bed;
  EXPECT_EQ(bed.compiler.evaluate(nullptr, bed.scope), nullptr);
  EXPECT_EQ(bed.compiler.evaluate(Expression::Ptr_t(makeVarType(VAR_TYPE_VAR)), bed.scope), nullptr);

  // A label yields code but no value, whereas the null node and the bare type above yield no
  // result at all.
  Expression::Ptr_t label(makeNode(eLABEL, makeVariable("here"), nullptr));
  const Compiler::Result labelled = bed.compiler.evaluate(label, bed.scope);
  ASSERT_TRUE(labelled);
  EXPECT_EQ(listing(labelled), (Strings{"here:"}));
  EXPECT_TRUE(labelled->values.empty());

  Expression::Ptr_t parameters(makeParamList(makeVariable("a"), makeVariable("b")));
  EXPECT_EQ(evaluationError(bed, parameters),
            "Internal compiler error: type ePARAMLIST should never need to be evaluated.");
  Expression::Ptr_t unknown(makeNumber(1));
  // No type name is known for 13, so the message has two spaces where the name would stand.
  unknown->type = 13;
  EXPECT_EQ(evaluationError(bed, unknown),
            "Internal compiler error: type  should never need to be evaluated.");
  EXPECT_EQ(bed.compiler.evalDepth, 0u);
}

// A condition known at compile time leaves either no code or an unconditional jump, written as brz
// on R0, which reads as zero. For const 3, branchIfZero gives nothing and branchIfNonZero gives
// "brz R0, L". A var is tested in its own register at run time.
TEST(Evaluate, ConditionalJumps) {
  struct Case {
    const char* what;
    EvalResults condition;
    Strings ifZero;
    Strings ifNonZero;
  };
  const auto withValue = [](int type, Value value, int reg = -1) {
    EvalResults result;
    result.addValue(type, 0, value, reg);
    return result;
  };
  EvalResults twoValues = withValue(VAR_TYPE_CONST, Value(1.0));
  twoValues.addValue(1.0);
  const Case cases[] = {
      {"const 0", withValue(VAR_TYPE_CONST, Value(0.0)), {"brz R0, L"}, {}},
      {"const 3", withValue(VAR_TYPE_CONST, Value(3.0)), {}, {"brz R0, L"}},
      {"cvar -0.9 is truncated to 0", withValue(VAR_TYPE_CVAR, Value(-0.9)), {"brz R0, L"}, {}},
      {"var", withValue(VAR_TYPE_VAR, Value(), 5), {"brz R5, L"}, {"brnz R5, L"}},
  };
  for (const Case& c : cases) {
    CompilerTestBed bed;
    const auto condition = std::make_shared<EvalResults>(c.condition);
    EXPECT_EQ(listing(bed.compiler.branchIfZero(condition, "L")), c.ifZero) << c.what;
    EXPECT_EQ(listing(bed.compiler.branchIfNonZero(condition, "L")), c.ifNonZero) << c.what;
    EXPECT_TRUE(bed.compiler.messages.empty()) << c.what;
  }
  // A condition must be exactly one numeric value: strings, waves, an empty result and two values
  // are refused. The two refused calls per bed leave a single message.
  const EvalResults refused[] = {withValue(VAR_TYPE_STRING, Value("1")), withValue(VAR_TYPE_WAVE, Value("w")),
                                 EvalResults(), twoValues};
  for (const EvalResults& condition : refused) {
    CompilerTestBed bed;
    const auto shared = std::make_shared<EvalResults>(condition);
    EXPECT_TRUE(bed.compiler.branchIfZero(shared, "L").empty());
    EXPECT_TRUE(bed.compiler.branchIfNonZero(shared, "L").empty());
    EXPECT_EQ(messageTexts(bed.compiler), (Strings{"error 0: no valid argument for branch command"}));
  }
}

// The empty string holds the place of the literal 3, so that names and arguments keep the same
// index. A lone argument is a bare node and not a list, and still gives one name.
TEST(Evaluate, ArgumentNamesNameOnlyVariables) {
  CompilerTestBed bed;
  const Expression::Ptr_t call = bed.compiler.parse("f(x, 3, y);");
  ASSERT_TRUE(call && call->children.size() == 2);
  EXPECT_EQ(bed.compiler.argumentNames(call->children[1], bed.scope), (Strings{"x", "", "y"}));
  EXPECT_TRUE(bed.compiler.argumentNames(nullptr, bed.scope).empty());
  Expression::Ptr_t single(makeVariable("z"));
  EXPECT_EQ(bed.compiler.argumentNames(single, bed.scope), (Strings{"z"}));
}
