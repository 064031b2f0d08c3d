// Traces made from others: what each standard's copy takes and leaves, the
// bits it sets, the product of three sources and the rules refused.

#include "ImpedanceCalibration/CalibTraces.hpp"

#include "QVException.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using Complex = std::complex<double>;
using Derivation = void (CalibTraces::*)(size_t, const std::vector<uint64_t>&);

// Derives one calibration trace from others in a four-trace record and compares the result with a
// copy of the record taken beforehand. A table drives the first two tests, so the same checks run
// for each listed derivation: one source index copies a standard, three indices form a product and
// a quotient. The last two tests use calculateLoad4T alone, for a target that is also a factor and
// for rules that must throw. The copy has to be taken before the call, because the derivation
// writes into the record itself.
struct DerivationCase {
  const char* name;
  Derivation derive;
  // Pointer to the member pair that must come from the first source, both for a copy and for a
  // product.
  std::pair<double, double> CalibTrace::*condition;
  // Data lists taken from the source. The first is the one that is multiplied and divided with
  // three sources; later ones are only copied, so the order matters.
  std::vector<size_t> lists;
  // True if a copy also takes the source's frequencies; false if the target keeps its own.
  bool frequency;
  // Bit expected in the flags after a derivation from one source; the two 2T rows share the value
  // 0x4000.
  uint32_t copyBit;
  uint32_t productBit;
};

const std::vector<DerivationCase> kDerivations = {
    {"short4T",
     &CalibTraces::calculateShort4T,
     &CalibTrace::shortRL,
     {CALIB_DATA_SHORT, CALIB_DATA_COMMONMODE},
     true,
     0x10,
     0x1},
    {"open4T", &CalibTraces::calculateOpen4T, &CalibTrace::openRC, {CALIB_DATA_OPEN}, true, 0x20, 0x2},
    {"load4T", &CalibTraces::calculateLoad4T, &CalibTrace::loadRC, {CALIB_DATA_LOAD}, true, 0x40, 0x4},
    {"short2T",
     &CalibTraces::calculateShort2T,
     &CalibTrace::short2TRL,
     {CALIB_DATA_SHORT2PT},
     false,
     0x4000,
     0x100},
    {"load2T",
     &CalibTraces::calculateLoad2T,
     &CalibTrace::load2TRC,
     {CALIB_DATA_LOAD2PT},
     false,
     0x4000,
     0x400},
};

/// Four traces of three points, every value and condition distinct.
CalibTraces derivationRecord() {
  CalibTraces calib;
  for (size_t i = 0; i < 4; ++i) {
    // Three points give lists of fixed size, so the loops below can assign by index.
    CalibTrace trace("", 3);
    const double t = double(i + 1);
    // A bit that no table row uses, so the tests can see that a derivation adds its bit and keeps
    // those already set.
    trace.flags = 0x8000;
    trace.frequency = {10 * t, 20 * t, 30 * t};
    for (size_t list = 0; list < kCalibDataLists; ++list) {
      // Trace 1 (t = 2) holds 2+0.5i at list 0, point 0. The real part is at least 1, so no
      // divisor is zero.
      for (size_t k = 0; k < 3; ++k) {
        trace.data[list][k] = Complex(t + 0.1 * double(list), double(k + 1) - 0.25 * t);
      }
    }
    trace.shortRL = trace.openRC = trace.loadRC = {t, -t};
    // Twice the values of the line above, so within one trace a 2T condition can't pass for a 4T
    // one.
    trace.short2TRL = trace.open2TRC = trace.load2TRC = {2 * t, -2 * t};
    calib.traces.push_back(trace);
  }
  return calib;
}

TEST(CalibTraceDerivation, OneSourceCopiesItsStandardOnly) {
  for (const DerivationCase& c : kDerivations) {
    SCOPED_TRACE(c.name);
    CalibTraces calib = derivationRecord();
    const CalibTraces before = calib;
    (calib.*c.derive)(3, {1});
    const CalibTrace& made = calib.traces[3];
    // For short4T this is 0x8000 | 0x10 = 0x8010: the old bit stays and the copy bit joins it.
    EXPECT_EQ(made.flags, 0x8000 | c.copyBit);
    EXPECT_EQ(made.*c.condition, before.traces[1].*c.condition);
    EXPECT_EQ(made.frequency, (c.frequency ? before.traces[1] : before.traces[3]).frequency);
    for (size_t list = 0; list < kCalibDataLists; ++list) {
      // Lists not named in the row must still hold the target's own values from before the call.
      const bool copied = std::find(c.lists.begin(), c.lists.end(), list) != c.lists.end();
      EXPECT_EQ(made.data[list], (copied ? before.traces[1] : before.traces[3]).data[list]) << list;
    }
    // Traces 0 to 2 are not the target, so their data must be unchanged, the source's included.
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(calib.traces[i].data, before.traces[i].data) << i;
    }
  }
}

// With sources {1, 2, 3} each point becomes a * b / d. At list index 0, point 0 the record would
// give (2+0.5i) * (3+0.25i) / 4 = 1.46875+0.5i. The tolerance is relative because the order of the
// complex operations may change the last digits.
TEST(CalibTraceDerivation, ThreeSourcesGiveTheFirstTimesTheSecondOverTheThird) {
  for (const DerivationCase& c : kDerivations) {
    SCOPED_TRACE(c.name);
    CalibTraces calib = derivationRecord();
    const CalibTraces before = calib;
    (calib.*c.derive)(0, {1, 2, 3});
    const CalibTrace& made = calib.traces[0];
    EXPECT_EQ(made.flags, 0x8000 | c.productBit);
    EXPECT_EQ(made.*c.condition, before.traces[1].*c.condition);
    const size_t scaled = c.lists.front();
    for (size_t k = 0; k < 3; ++k) {
      const Complex a = before.traces[1].data[scaled][k];
      const Complex b = before.traces[2].data[scaled][k];
      const Complex d = before.traces[3].data[scaled][k];
      EXPECT_NEAR(std::abs(made.data[scaled][k] - a * b / d), 0, 1e-14 * std::abs(a * b / d)) << k;
    }
    // For short4T this leaves the common-mode list, which must equal that of the first source
    // without any factor.
    for (size_t list : c.lists) {
      if (list != scaled) {
        EXPECT_EQ(made.data[list], before.traces[1].data[list]) << "copied, not scaled";
      }
    }
  }
}

TEST(CalibTraceDerivation, TheTraceMadeMayBeOneOfTheFactors) {
  // b or c is the trace made: its values as they were before the copy count.
  for (const std::vector<uint64_t>& sources : {std::vector<uint64_t>{1, 2, 3}, {1, 3, 2}}) {
    // A new record for each order of sources, since the call overwrites trace 2.
    CalibTraces calib = derivationRecord();
    const CalibTraces before = calib;
    // Trace 2 is target and factor at once. If its list were read after the copy from trace 1, {1,
    // 2, 3} would give a * a / d, and {1, 3, 2} would cancel to the values of trace 3.
    calib.calculateLoad4T(2, sources);
    for (size_t k = 0; k < 3; ++k) {
      const Complex expected = before.traces[1].data[CALIB_DATA_LOAD][k] *
                               before.traces[sources[1]].data[CALIB_DATA_LOAD][k] /
                               before.traces[sources[2]].data[CALIB_DATA_LOAD][k];
      EXPECT_NEAR(std::abs(calib.traces[2].data[CALIB_DATA_LOAD][k] - expected), 0,
                  1e-14 * std::abs(expected))
          << sources[1] << k;
    }
  }
}

// A refused rule must leave the target as it was, so the checks on the indices and list lengths
// have to come before the first write. Index 4 is the first one past the four traces, both as
// target and as source.
TEST(CalibTraceDerivation, RulesThatCannotMakeATraceAreRefused) {
  const std::string illegal = "Illegal calculation rule for impedance trace.";
  struct Case {
    const char* name;
    size_t index;
    std::vector<uint64_t> sources;
    // Optional damage to the record before the call; an empty function means the record is used as
    // built.
    std::function<void(CalibTraces&)> prepare;
  };
  const std::vector<Case> cases = {
      {"no source", 0, {}, nullptr},
      {"two sources", 0, {1, 2}, nullptr},
      {"four sources", 0, {1, 2, 3, 1}, nullptr},
      {"no such trace", 4, {1}, nullptr},
      {"no such source", 0, {1, 2, 4}, nullptr},
      {"a shorter divisor",
       0,
       {1, 2, 3},
       [](CalibTraces& c) { c.traces[3].data[CALIB_DATA_LOAD].pop_back(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CalibTraces calib = derivationRecord();
    if (c.prepare) {
      c.prepare(calib);
    }
    // Taken after prepare, so that the damage itself doesn't count as a change made by the call.
    const CalibTraces before = calib;
    EXPECT_EQ(thrownMessage([&] { calib.calculateLoad4T(c.index, c.sources); }), illegal);
    EXPECT_EQ(calib.traces[0].flags, before.traces[0].flags);
    EXPECT_EQ(calib.traces[0].data, before.traces[0].data);
  }
}

} // namespace
} // namespace testing
} // namespace vextro
