/*
 * Checks the state-space models built from transfer functions, and the series, feedback and
 * blockDiagonal operations that combine them. modelOf turns a numerator and a denominator into a
 * model, and expectModel compares its four matrices entry by entry, so the tests fix the choice
 * and order of the states as well as the input-output behaviour. Models without states are pure
 * gains held in D.
 */
#include "StateSpace.hpp"

#include "ExpectThrowsText.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace vextro::control;

namespace {

using Rows = std::vector<std::vector<double>>;

void expectMatrix(const Matrix& m, const Rows& rows, const char* what) {
  // ASSERT leaves this helper, not the calling test. The size checks come first so that m(i, j)
  // stays in range. With no expected rows the column count goes unchecked, so {} matches any
  // matrix with zero rows.
  ASSERT_EQ(m.size1(), rows.size()) << what;
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(m.size2(), rows[i].size()) << what;
    for (size_t j = 0; j < rows[i].size(); ++j) {
      EXPECT_NEAR(m(i, j), rows[i][j], 1e-15) << what << "(" << i << ", " << j << ")";
    }
  }
}

void expectModel(const StateSpace& s, const Rows& A, const Rows& B, const Rows& C, const Rows& D) {
  expectMatrix(s.A, A, "A");
  expectMatrix(s.B, B, "B");
  expectMatrix(s.C, C, "C");
  expectMatrix(s.D, D, "D");
}

StateSpace modelOf(std::vector<double> num, std::vector<double> den) {
  return StateSpace(TransferFn(std::move(num), std::move(den), {}));
}

} // namespace

TEST(StateSpace, ControllableCanonicalForm) {
  const Rows none(0);
  const Rows emptyColumn{};
  struct Case {
    StateSpace model;
    Rows A, B, C, D;
    size_t states;
  };
  // For (s + 1)/(2s + 4), dividing by the leading 2 gives 0.5(s + 1)/(s + 2) = 0.5 - 0.5/(s + 2),
  // hence D = 0.5, C = -0.5 and A = -2.
  const std::vector<Case> cases = {
      {StateSpace(), {}, {}, {{}}, {{1}}, 0},
      {modelOf({5}, {2}), {}, {}, {{}}, {{2.5}}, 0},
      {modelOf({0, 2, 3}, {1, 4, 5}), {{-4, -5}, {1, 0}}, {{1}, {0}}, {{2, 3}}, {{0}}, 2},
      {modelOf({1, 1}, {2, 4}), {{-2}}, {{1}}, {{-0.5}}, {{0.5}}, 1},
      {StateSpace(TransferFn()), {}, {}, {{}}, {{1}}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.model.states(), c.states);
    EXPECT_EQ(c.model.inputs(), 1u);
    EXPECT_EQ(c.model.outputs(), 1u);
    expectMatrix(c.model.A, c.A, "A");
    expectMatrix(c.model.C, c.C, "C");
    expectMatrix(c.model.D, c.D, "D");
    if (c.states > 0) {
      expectMatrix(c.model.B, c.B, "B");
    }
  }
}

TEST(StateSpace, PropertiesOfAModelWithStates) {
  TransferFnProps props;
  props.samplingTime = 1e-3;
  props.delay = 2;
  const StateSpace s(TransferFn({1}, {1, 1}, props));
  EXPECT_EQ(s.props.samplingTime, 1e-3);
  EXPECT_EQ(s.props.delay, 2);
  EXPECT_EQ(s.props.inputNames.size1(), 1u);
  EXPECT_EQ(s.props.inputNames.size2(), 1u);
  // A gain has no states, and neither the delay of 2 nor a 1 × 1 name matrix is carried over to
  // it.
  const StateSpace gain(TransferFn({3}, {1}, props));
  EXPECT_EQ(gain.props.delay, 0);
  EXPECT_EQ(gain.props.inputNames.size1(), 0u);

  const StateSpaceProps described(true, boost::numeric::ublas::matrix<std::string>(1, 2, "u"), "n", "i", "o",
                                  1e-3, 2, 3);
  EXPECT_TRUE(described.flag);
  EXPECT_EQ(described.inputNames(0, 1), "u");
  EXPECT_EQ(described.delay, 0);
  EXPECT_EQ(described.samplingTime, 1e-3);
  EXPECT_EQ(described.inputValue, 2);
  EXPECT_EQ(described.outputValue, 3);
  EXPECT_EQ(described.outputName, "o");
}

TEST(StateSpace, ImproperTransferFunctionsAreRefused) {
  // Both lists hold two coefficients, so their lengths alone look proper; the leading zero in den
  // makes this s/1.
  TransferFn improper;
  improper.num = {1, 0};
  improper.den = {0, 1};
  expectThrowsText([&] { StateSpace s(improper); },
                   "An improper transfer function has no state-space model.");
  expectThrowsText(
      [] {
        modelOf({1, 0, 0}, {1, 1});
      },
      "An improper transfer function has no state-space model.");
}

TEST(StateSpace, SeriesConnection) {
  // The second model's state comes first: its pole -3 is in the top row, and the 1 beside it feeds
  // in the first model's output.
  const StateSpace s = series(modelOf({1}, {1, 1}), modelOf({2}, {1, 3}));
  expectModel(s, {{-3, 1}, {0, -1}}, {{0}, {1}}, {{2, 0}}, {{0}});

  // D terms: (s+2)/(s+1) then a gain 3.
  const StateSpace d = series(modelOf({1, 2}, {1, 1}), modelOf({3}, {1}));
  expectModel(d, {{-1}}, {{1}}, {{3}}, {{3}});
}

TEST(StateSpace, FeedbackConnection) {
  const StateSpace closed = feedback(modelOf({1}, {1, 1}), modelOf({1}, {1}));
  expectModel(closed, {{-2}}, {{1}}, {{1}}, {{0}});

  // Both with states and no feed-through: E is the identity.
  const StateSpace loop = feedback(modelOf({1}, {1, 1}), modelOf({2}, {1, 3}));
  // Here the forward model's state comes first. The -2 subtracts the return path's output at the
  // input, and the 1 carries the forward output into the return path.
  expectModel(loop, {{-1, -2}, {1, -3}}, {{1}, {0}}, {{1, 0}}, {{0}});
}

TEST(StateSpace, SingularFeedbackIsRefused) {
  // 1 + 1 · (-1) = 0, so the loop equation cannot be solved for the output.
  expectThrowsText([] { feedback(modelOf({1}, {1}), modelOf({-1}, {1})); },
                   "Matrix is not invertible. Therefore cannot compute aggregate state space for feedback "
                   "connection.");
}

TEST(StateSpace, MismatchedShapesAreRefused) {
  StateSpace twoInputs = modelOf({1}, {1, 1});
  // The return path has a single output, which cannot feed two inputs.
  twoInputs.B.resize(1, 2);
  twoInputs.D.resize(1, 2);
  EXPECT_THROW(feedback(twoInputs, modelOf({1}, {1, 2})), vextro::QVException);
  StateSpace twoOutputs = modelOf({1}, {1, 1});
  twoOutputs.C.resize(2, 1);
  twoOutputs.D.resize(2, 1);
  EXPECT_THROW(series(twoOutputs, modelOf({1}, {1, 2})), vextro::QVException);
}

TEST(StateSpace, BlockDiagonal) {
  Matrix a(1, 2);
  a(0, 0) = 1;
  a(0, 1) = 2;
  Matrix b(2, 1);
  b(0, 0) = 3;
  b(1, 0) = 4;
  // The second block starts at row 1, column 2, just past the last row and column of the 1 × 2
  // block, so blocks need not be square.
  expectMatrix(blockDiagonal(a, b), {{1, 2, 0}, {0, 0, 3}, {0, 0, 4}}, "diag");
  expectMatrix(blockDiagonal(Matrix(0, 0), b), {{3}, {4}}, "empty first");
}
