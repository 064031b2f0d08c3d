// What differs by element type: the last sample of a fresh node, the last
// value as a double, stamping the newest sample and the invalid-sample test.

#include "NodeTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace vextro {
namespace testing {
namespace {

// Pins down how buffer nodes of different element types behave where the type matters. The helper
// builds a shared qvData<T> with the requested number of empty chunks; with none, lastSample()
// answers a sample the node stores itself. The tests first read that stored sample, then put
// samples into chunks to see which source lastValue() prefers. The stamping tests write a time
// through the node and read it back from sample, chunk header and chunk. The last test hands
// single samples to isInvalidSample().
template <class T> std::shared_ptr<qvData<T>> node(size_t chunks = 0) {
  auto result = std::make_shared<qvData<T>>(true);
  result->resize(chunks);
  return result;
}

TEST(FreshNodeLastSample, NumericRecords) {
  const auto d = node<CoreDouble>()->lastSample();
  EXPECT_EQ(d.timestamp, 0u);
  // NaN compares unequal to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(d.value));

  const auto i = node<CoreInteger>()->lastSample();
  EXPECT_EQ(i.timestamp, 0u);
  EXPECT_EQ(i.value, 0);

  const auto c = node<CoreComplex>()->lastSample();
  // Only the real part starts as NaN; the imaginary part starts at zero, so a test for an unset
  // complex value has to look at the real part.
  EXPECT_TRUE(std::isnan(c.real));
  EXPECT_EQ(c.imag, 0.0);

  const auto u = node<unsigned long>()->lastSample();
  EXPECT_EQ(u, 0u);
}

TEST(FreshNodeLastSample, StreamedSamples) {
  const auto demod = node<qvDemodSample>()->lastSample();
  EXPECT_EQ(demod.timestamp, 0u);
  // The six analog fields start as NaN, while the integer fields below, which have no NaN, start
  // at zero.
  for (double v : {demod.x, demod.y, demod.frequency, demod.phase, demod.auxin0, demod.auxin1}) {
    EXPECT_TRUE(std::isnan(v));
  }
  EXPECT_EQ(demod.dio, 0u);
  EXPECT_EQ(demod.trigger, 0u);

  const auto aux = node<qvAuxInSample>()->lastSample();
  EXPECT_TRUE(std::isnan(aux.ch0) && std::isnan(aux.ch1));

  const auto dio = node<qvDioSample>()->lastSample();
  EXPECT_EQ(dio.timestamp, 0u);
  EXPECT_EQ(dio.dio, 0u);

  const auto imp = node<CoreImpedanceSample>()->lastSample();
  for (double v : {imp.realz, imp.imagz, imp.frequency, imp.phase, imp.param0, imp.param1, imp.drive, imp.bias}) {
    EXPECT_TRUE(std::isnan(v));
  }
  EXPECT_EQ(imp.flags, 0u);
  EXPECT_EQ(imp.trigger, 0u);

  const auto counter = node<CoreCounterSample>()->lastSample();
  EXPECT_EQ(counter.timestamp, 0u);
  EXPECT_EQ(counter.counter, 0);
  EXPECT_EQ(counter.trigger, 0u);

  const auto trigger = node<CoreTriggerSample>()->lastSample();
  // One sum replaces seven comparisons: a failure shows that some field is not zero, but not which
  // one.
  EXPECT_EQ(trigger.timestamp + trigger.sampletick + trigger.trigger + trigger.missedtriggers + trigger.awgtrigger +
                trigger.dio + trigger.sequenceindex,
            0u);

  const auto reply = node<CoreAsyncReply>()->lastSample();
  EXPECT_EQ(reply.timestamp + reply.sampletimestamp + reply.command + reply.resultcode + reply.tag, 0u);
}

TEST(FreshNodeLastSample, RecordsThatOwnMemory) {
  const auto text = node<CoreString>()->lastSample();
  EXPECT_EQ(text.timestamp, 0u);
  EXPECT_TRUE(text.value.empty());
  EXPECT_TRUE(node<std::string>()->lastSample().empty());

  const auto change = node<qvTreeChanged>()->lastSample();
  EXPECT_EQ(change.timestamp, 0u);
  EXPECT_EQ(change.action, 0u);
  EXPECT_TRUE(change.name.empty());

  const auto pwa = node<qvPwaWave>()->lastSample();
  // The harmonic starts at 1, which is why it is checked apart from the fields summed to zero
  // below.
  EXPECT_EQ(pwa.harmonic, 1u);
  EXPECT_EQ(pwa.timestamp + pwa.samplecount + pwa.inputselect + pwa.oscselect, 0u);
  EXPECT_EQ(pwa.frequency, 0.0);
  EXPECT_EQ(pwa.type + pwa.mode + pwa.overflow + pwa.commensurable, 0);
  EXPECT_TRUE(pwa.bins.empty());

  const auto scope = node<qvScopeWave>()->lastSample();
  // A fresh wave counts one segment, not zero, although it holds no data.
  EXPECT_EQ(scope.totalsegments, 1u);
  EXPECT_TRUE(std::isnan(scope.dt));

  const auto vector = node<CoreVectorData>()->lastSample();
  // The pointer must be set even in a fresh record. ASSERT ends the test here, because the next
  // line dereferences it.
  ASSERT_TRUE(vector.vector);
  EXPECT_TRUE(vector.vector->empty());
  EXPECT_EQ(vector.timestamp + vector.flags + vector.elementType, 0u);
}

TEST(LastValue, DoubleAndIntegerNodesAnswerTheirNewestValue) {
  auto doubles = node<CoreDouble>();
  // Without chunks the answer comes from the stored sample, whose value is NaN for doubles.
  EXPECT_TRUE(std::isnan(doubles->lastValue()));
  doubles->resize(2);
  // The older of the two chunks gets 1.5 and the newest stays empty, so the two possible answers
  // can be told apart.
  doubles->chunks().front()->samples.push_back({10, 1.5});
  // lastSample() gives write access to the stored sample. Its time 5 lies before the chunk
  // sample's time 10, yet 7.25 is expected below, so the later time does not decide.
  doubles->lastSample() = {5, 7.25};
  // An empty newest chunk answers the stored value, not an older chunk's.
  EXPECT_EQ(doubles->lastValue(), 7.25);
  // Once the newest chunk holds a sample, its last one wins over the stored 7.25.
  doubles->lastDataChunk()->samples.push_back({20, -3.0});
  EXPECT_EQ(doubles->lastValue(), -3.0);

  auto integers = node<CoreInteger>();
  // An integer has no NaN, so a fresh node answers 0.0, which cannot be told from a real zero.
  EXPECT_EQ(integers->lastValue(), 0.0);
  integers->resize(1);
  integers->lastDataChunk()->samples.push_back({1, -42});
  EXPECT_EQ(integers->lastValue(), -42.0);
  // createEmpty() carries over neither the samples nor the last value: the source answers -42, the
  // new node 0.0.
  EXPECT_EQ(integers->createEmpty()->lastValue(), 0.0);
}

TEST(LastValue, OtherNodesAnswerNaN) {
  auto numbers = node<unsigned long>(1);
  numbers->lastDataChunk()->samples.push_back(5);
  // Both places a value could come from are filled, so the NaN below is due to the element type
  // and not to missing data.
  numbers->lastSample() = 5;
  EXPECT_TRUE(std::isnan(numbers->lastValue()));

  auto complex = node<CoreComplex>(1);
  complex->lastDataChunk()->samples.push_back({1, 2.0, 3.0});
  EXPECT_TRUE(std::isnan(complex->lastValue()));
  EXPECT_TRUE(std::isnan(node<CoreSpectrumWave>()->lastValue()));
  EXPECT_TRUE(std::isnan(node<qvDemodSample>()->lastValue()));
}

// Runs alignStart() on a node without chunks and on one with a filled chunk. Both must answer true
// and leave the caller's timestamp and the samples as they were.
template <class T> void expectAlignStartChangesNothing() {
  for (size_t chunks : {0u, 1u}) {
    auto n = node<T>(chunks);
    if (chunks > 0) {
      // For stamped types these two default samples carry time 0, before the requested 1234, so
      // trimming at the start time would remove them.
      n->lastDataChunk()->samples.resize(2);
    }
    tickType timestamp = 1234;
    EXPECT_TRUE(n->alignStart(timestamp));
    // The timestamp is passed as a variable that alignStart() could change, hence the check after
    // the call.
    EXPECT_EQ(timestamp, 1234u);
    if (chunks > 0) {
      EXPECT_EQ(n->lastDataChunk()->samples.size(), 2u);
    }
  }
}

TEST(AlignStart, OnlyDemodulatorNodesAreTrimmed) {
  expectAlignStartChangesNothing<CoreSpectrumWave>();
  expectAlignStartChangesNothing<CoreSweeperWave>();
  expectAlignStartChangesNothing<CoreDouble>();
  expectAlignStartChangesNothing<qvAuxInSample>();
  expectAlignStartChangesNothing<std::string>();
  expectAlignStartChangesNothing<unsigned long>();
}

// Records that carry a timestamp: the newest sample, the header's change
// time and the chunk's last timestamp are stamped; older samples are not.
template <class T> class StampedRecords : public ::testing::Test {};
using StampedTypes = ::testing::Types<CoreDouble, CoreInteger, CoreComplex, CoreString, qvDemodSample, qvAuxInSample,
                                      qvDioSample, qvPwaWave, qvTreeChanged, CoreAsyncReply, CoreVectorData,
                                      CoreImpedanceSample, CoreCounterSample, CoreTriggerSample, CoreSweeperWave,
                                      CoreSpectrumWave, CoreAdvisorWave>;
// The third argument supplies the type names GoogleTest shows in the test names instead of plain
// indices.
TYPED_TEST_SUITE(StampedRecords, StampedTypes, ElementNames);

TYPED_TEST(StampedRecords, SetLastSampleTimestampStampsTheNewestSample) {
  // Two chunks, with two samples in the newest, give an older neighbour at both levels that must
  // keep time 0.
  auto n = node<TypeParam>(2);
  n->chunks().front()->samples.resize(1);
  auto& newest = *n->lastDataChunk();
  newest.samples.resize(2);
  n->setLastSampleTimestamp(4711);
  EXPECT_EQ(newest.samples.back().timestamp, 4711u);
  EXPECT_EQ(newest.samples.front().timestamp, 0u);
  EXPECT_EQ(newest.header->changedtimestamp, 4711u);
  EXPECT_EQ(newest.last_timestamp, 4711u);
  EXPECT_EQ(n->chunks().front()->samples.front().timestamp, 0u);
  EXPECT_EQ(n->chunks().front()->header->changedtimestamp, 0u);
}

// With no sample to stamp, the header and the chunk still take the time, and no sample is added to
// hold it.
TYPED_TEST(StampedRecords, SetLastSampleTimestampOnAChunkWithoutSamples) {
  auto n = node<TypeParam>(1);
  n->setLastSampleTimestamp(9);
  EXPECT_EQ(n->lastChunkHeader()->changedtimestamp, 9u);
  EXPECT_EQ(n->lastTimestamp(), 9u);
  EXPECT_TRUE(n->lastDataChunk()->samples.empty());
}

// A scope wave differs from the stamped records above: three time fields in the sample take the
// value, while the header's change time stays 0.
TEST(SetLastSampleTimestamp, ScopeWavesTakeAllThreeTimesButLeaveTheHeader) {
  auto n = node<qvScopeWave>(1);
  n->lastDataChunk()->samples.resize(1);
  n->setLastSampleTimestamp(123);
  const auto& wave = n->lastDataChunk()->samples.back();
  EXPECT_EQ(wave.timestamp, 123u);
  EXPECT_EQ(wave.firstsampletimestamp, 123u);
  EXPECT_EQ(wave.triggertimestamp, 123u);
  EXPECT_EQ(n->lastChunkHeader()->changedtimestamp, 0u);
  EXPECT_EQ(n->lastTimestamp(), 123u);
}

// Plain strings and numbers have no field for a time, so only the chunk's last timestamp moves;
// header and content stay unchanged.
TEST(SetLastSampleTimestamp, ElementsWithoutTimestampMoveOnlyTheChunk) {
  auto strings = node<std::string>(1);
  strings->lastDataChunk()->samples.push_back("text");
  strings->setLastSampleTimestamp(55);
  EXPECT_EQ(strings->lastTimestamp(), 55u);
  EXPECT_EQ(strings->lastChunkHeader()->changedtimestamp, 0u);
  EXPECT_EQ(strings->lastDataChunk()->samples.back(), "text");

  auto numbers = node<unsigned long>(1);
  numbers->lastDataChunk()->samples.push_back(3);
  numbers->setLastSampleTimestamp(56);
  EXPECT_EQ(numbers->lastTimestamp(), 56u);
  EXPECT_EQ(numbers->lastChunkHeader()->changedtimestamp, 0u);
  EXPECT_EQ(numbers->lastDataChunk()->samples.back(), 3u);
}

TEST(InvalidSample, OnlyDefaultDemodulatorAndAuxInputSamplesAreInvalid) {
  auto demod = node<qvDemodSample>();
  qvDemodSample sample;
  EXPECT_TRUE(demod->isInvalidSample(sample));
  sample.timestamp = 100; // a filler sample: NaN values but a real timestamp
  EXPECT_FALSE(demod->isInvalidSample(sample));
  sample.timestamp = 0;
  // One value that is not NaN is enough to make a sample at time 0 valid, even with the other
  // values still NaN.
  sample.x = 0.0;
  EXPECT_FALSE(demod->isInvalidSample(sample));

  auto aux = node<qvAuxInSample>();
  EXPECT_TRUE(aux->isInvalidSample(qvAuxInSample{}));
  // Time 1 alone makes the sample valid although both channels are NaN.
  EXPECT_FALSE(aux->isInvalidSample(qvAuxInSample{1, qvNaN, qvNaN}));

  EXPECT_FALSE(node<CoreDouble>()->isInvalidSample(CoreDouble{}));
  // A default impedance sample has time 0 and NaN values much like a demodulator sample, yet its
  // node does not call it invalid.
  EXPECT_FALSE(node<CoreImpedanceSample>()->isInvalidSample(CoreImpedanceSample{}));
}

} // namespace
} // namespace testing
} // namespace vextro
