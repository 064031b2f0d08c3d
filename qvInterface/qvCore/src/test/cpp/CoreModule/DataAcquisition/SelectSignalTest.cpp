/*
 * Checks which field or derived value a numeric signal index picks from each sample type. Every
 * table of index and expected value comes with a function that builds a sample, gives its fields
 * telling values and calls selectSignal on it. Indices from 0 name fields or values computed from
 * them, while those from 100 up pick parts of trigger words, with a layout that depends on the
 * sample type. The last test covers indices in the gaps and past the ends, which have to throw.
 */
#include "CoreModule/DataAcquisition/SelectSignal.hpp"

#include "../../CoreNode/NodeTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vextro {
namespace {

struct SelectCase {
  uint64_t index;
  double value;
};

// `select` is a plain function pointer, so the lambdas passed in cannot capture anything and build
// a new sample for each index. The comparison is exact, without a tolerance. The index is added to
// the message because all cases fail on the same line.
void expectSelected(const std::vector<SelectCase>& cases, double (*select)(uint64_t)) {
  for (const SelectCase& c : cases) {
    EXPECT_EQ(select(c.index), c.value) << "index " << c.index;
  }
}

std::string selectIllegal(uint64_t index) {
  return "Illegal signal index " + std::to_string(index) + ".";
}

// Trigger word with bits 0, 16, 18 and 19 set: bit 16, and 3 from bit 18 up.
constexpr uint32_t selectTriggerWord = 786433u | (1u << 16);

// Indices 2 and 3 are computed from x and y: sqrt(9 + 16) = 5 and the angle. That angle is
// separate from the stored phase at index 5. Index 100 + b reads bit b of the trigger word, so 116
// is 1 and 117 is 0, but 118 returns the whole value from bit 18 up.
TEST(SelectSignal, DemodulatorFields) {
  expectSelected({{0, 3.0},
                  {1, 4.0},
                  {2, 5.0},
                  {3, std::atan2(4.0, 3.0)},
                  {4, 1e5},
                  {5, -0.5},
                  {6, 0.25},
                  {7, -0.75},
                  {8, 4294967295.0},
                  {9, static_cast<double>(selectTriggerWord)},
                  {100, 1.0},
                  {101, 0.0},
                  {116, 1.0},
                  {117, 0.0},
                  {118, 3.0}},
                 [](uint64_t index) {
                   qvDemodSample s;
                   s.x = 3.0;
                   s.y = 4.0;
                   s.frequency = 1e5;
                   s.phase = -0.5;
                   s.auxin0 = 0.25;
                   s.auxin1 = -0.75;
                   // All 32 bits are set, so a conversion through a signed type would show up as
                   // -1.
                   s.dio = 4294967295u;
                   s.trigger = selectTriggerWord;
                   return selectSignal(s, index);
                 });
}

TEST(SelectSignal, ImpedanceFields) {
  expectSelected({{0, -3.0},
                  {1, 4.0},
                  {2, 5.0},
                  {3, std::atan2(4.0, -3.0)},
                  {4, 2e3},
                  {5, 0.1},
                  {6, 7.0},
                  {7, 8.0},
                  {8, 12.0},
                  {9, static_cast<double>(selectTriggerWord)},
                  {10, 0.3},
                  {11, -0.2},
                  {100, 1.0},
                  {116, 1.0},
                  {118, 3.0}},
                 [](uint64_t index) {
                   CoreImpedanceSample s;
                   // The negative real part puts the angle in the second quadrant, about 2.21 rad.
                   // An arctangent of the plain ratio would give -0.93, so this tells the two
                   // apart.
                   s.realz = -3.0;
                   s.imagz = 4.0;
                   s.frequency = 2e3;
                   s.phase = 0.1;
                   s.param0 = 7.0;
                   s.param1 = 8.0;
                   s.flags = 12;
                   s.trigger = selectTriggerWord;
                   // Impedance samples have two more fields than demodulator samples, at indices
                   // 10 and 11, which are illegal there.
                   s.drive = 0.3;
                   s.bias = -0.2;
                   return selectSignal(s, index);
                 });
}

TEST(SelectSignal, CounterAndTriggerSamples) {
  expectSelected({{0, -5.0}, {1, static_cast<double>(selectTriggerWord)}, {100, 1.0}, {101, 0.0}, {118, 3.0}},
                 [](uint64_t index) {
                   CoreCounterSample s;
                   // A negative count checks that the sign survives the conversion to double.
                   s.counter = -5;
                   s.trigger = selectTriggerWord;
                   return selectSignal(s, index);
                 });
  // Here three words are split into bits, each with its own range: trigger from 100, awgtrigger
  // from 110 and missedtriggers from 120. 0x81 sets bits 0 and 7, so 100 and 107 are 1. 0xA sets
  // bits 1 and 3, so 111 and 113 are 1 and 110 is 0.
  expectSelected({{0, 0x81},
                  {1, 6.0},
                  {2, 9.0},
                  {100, 1.0},
                  {101, 0.0},
                  {107, 1.0},
                  {110, 0.0},
                  {111, 1.0},
                  {113, 1.0},
                  {120, 1.0},
                  {127, 0.0}},
                 [](uint64_t index) {
                   CoreTriggerSample s;
                   s.trigger = 0x81;
                   s.dio = 6;
                   s.sequenceindex = 9;
                   s.awgtrigger = 0xA;
                   s.missedtriggers = 0x1;
                   return selectSignal(s, index);
                 });
}

TEST(SelectSignal, PwaHeader) {
  expectSelected({{0, 1e15},
                  {1, 18446744073709551615.0},
                  {2, 123.5},
                  {3, 1.0},
                  {4, 2.0},
                  {5, 3.0},
                  {6, 4.0},
                  {7, 5.0},
                  {8, 255.0},
                  {9, 7.0}},
                 [](uint64_t index) {
                   qvPwaWave s;
                   s.timestamp = 1000000000000000ull;
                   // A double cannot hold this value exactly. Both the field and the expected
                   // literal round to 2^64, so the exact comparison still holds.
                   s.samplecount = 18446744073709551615ull;
                   s.frequency = 123.5;
                   s.inputselect = 1;
                   s.oscselect = 2;
                   s.harmonic = 3;
                   s.type = 4;
                   s.mode = 5;
                   s.overflow = 255;
                   s.commensurable = 7;
                   return selectSignal(s, index);
                 });
}

TEST(SelectSignal, UnlistedIndicesThrow) {
  // Default samples are enough, as the index alone decides whether the call throws.
  const qvDemodSample demod;
  const CoreImpedanceSample impedance;
  const CoreCounterSample counter;
  const CoreTriggerSample trigger;
  // The values sit at the edges of the gaps: 10 is the first after the fields, 99 the last before
  // the trigger bits and 119 the first after them.
  for (uint64_t index : {10ul, 11ul, 12ul, 99ul, 119ul, 1000ul}) {
    QV_EXPECT_THROW_MESSAGE(selectSignal(demod, index), QVAPIException, selectIllegal(index));
  }
  for (uint64_t index : {12ul, 99ul, 119ul}) {
    QV_EXPECT_THROW_MESSAGE(selectSignal(impedance, index), QVAPIException, selectIllegal(index));
  }
  for (uint64_t index : {2ul, 99ul, 119ul}) {
    QV_EXPECT_THROW_MESSAGE(selectSignal(counter, index), QVAPIException, selectIllegal(index));
  }
  // Only eight, four and eight bits can be selected here, so 108, 114 and 128 are each the first
  // past a range. 116 and 118 are legal for the other trigger words but not for this one.
  for (uint64_t index : {3ul, 99ul, 108ul, 109ul, 114ul, 115ul, 116ul, 117ul, 118ul, 119ul, 128ul}) {
    QV_EXPECT_THROW_MESSAGE(selectSignal(trigger, index), QVAPIException, selectIllegal(index));
  }
  // For this type the message does not contain the index, so selectIllegal cannot be used.
  QV_EXPECT_THROW_MESSAGE(selectSignal(qvPwaWave(), 10), QVAPIException, "Illegal signal index.");
}

} // namespace
} // namespace vextro
