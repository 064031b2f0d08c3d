// Module parameters: the change rule, clamps, bindings, conversions between
// value kinds and the exported nodes.

#include "../CoreNode/NodeTestSupport.hpp"
#include "CoreModule/ModuleParam.hpp"
#include "LogCapture.hpp"

#include "CoreNode/qvData.hpp"
#include "TestCommon.hpp"
#include "VectorTransferItem.hpp"

#include <gtest/gtest.h>

#include <boost/format.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace vextro {
namespace testing {
namespace {

using impl::ModuleParamBase;
using impl::ModuleParamCoreAdvisorWave;
using impl::ModuleParamDouble;
using impl::ModuleParamInt;
using impl::ModuleParamLimits;
using impl::ModuleParamString;
using impl::ModuleParamVector;

// Exercises each kind of module parameter on its own, without a module or server. A set converts
// the request to the parameter's kind, applies limits, stores the result, passes it to a bound
// member if there is one, and then decides whether this was a change. A change shows in two ways,
// through the callback and through changedSinceRead, which compares against a stamp that the tests
// advance themselves. The last tests look at the nodes and shared values a parameter hands out,
// which must stay valid and unaltered after later sets.
constexpr double inf = std::numeric_limits<double>::infinity();

struct Counter {
  int calls = 0;
  // The callback captures this, so a counter must stay in place and outlive the parameters using
  // it. The tests therefore declare it before them.
  ModuleParamBase::Callback_t callback() {
    return [this] { ++calls; };
  }
};

// The reference points into the node's own chunk, so the caller must keep the node alive while
// using it. A temporary node lasts only to the end of the full expression.
template <class T> const T& onlySample(const qvNode::Ptr_t& node) {
  auto typed = qvData<T>::sameType(node);
  EXPECT_TRUE(typed);
  EXPECT_EQ(typed->chunkCount(), 1u);
  EXPECT_EQ(typed->chunks().front()->samples.size(), 1u);
  return typed->chunks().front()->samples.front();
}

TEST(ModuleParamDouble, ChangeRule) {
  // The tolerance is not a fixed distance: at 1.0 a step of 1e-13 is ignored and 1e-11 counts, yet
  // from 0.0 even 1e-300 counts. NaN equals NaN here, unlike with ==, and the two zeros are equal.
  const struct {
    double stored;
    double requested;
    bool changed;
  } cases[] = {
      {1.0, 1.0 + 1e-13, false}, {1.0, 1.0 + 1e-11, true}, {0.0, 1e-300, true}, {1.0, 1.0, false},
      {1.0, nan, true},          {nan, nan, false},        {nan, 0.0, true},    {-0.0, 0.0, false},
  };
  for (const auto& c : cases) {
    boost::mutex mutex;
    Counter counter;
    double member = 0.0;
    ModuleParamDouble param(mutex, "p", c.stored, std::make_unique<impl::ModuleValueDblRef<double>>(member),
                            counter.callback(), {}, 0);
    // Marks the initial value as read, so that a later mark can only come from the set under test.
    param.advanceReadStamp();
    ASSERT_FALSE(param.changedSinceRead());
    param.set(c.requested);
    EXPECT_EQ(counter.calls, c.changed ? 1 : 0) << c.stored << " -> " << c.requested;
    EXPECT_EQ(param.changedSinceRead(), c.changed) << c.stored << " -> " << c.requested;
    // Stored in every case, and the member always follows.
    EXPECT_EQ(std::memcmp(&member, &c.requested, sizeof member), 0) << c.stored << " -> " << c.requested;
    const double stored = param.value();
    EXPECT_EQ(std::memcmp(&stored, &c.requested, sizeof stored), 0);
  }
}

TEST(ModuleParamDouble, InfinitiesDifferByTheirSign) {
  const struct {
    double a;
    double b;
    bool changed;
  } cases[] = {{-inf, inf, true}, {inf, inf, false}, {1.0, inf, true}, {inf, 1.0, true}, {inf, nan, true}};
  // The difference of two equal infinities is NaN, so a rule based on differences alone cannot
  // judge these pairs. The function is called directly because a parameter would clamp the
  // infinities first.
  for (const auto& c : cases) {
    EXPECT_EQ(impl::doubleValueChanged(c.a, c.b), c.changed) << c.a << " -> " << c.b;
  }
  // Without limits an infinity is clamped to the largest double.
  LogCapture log;
  boost::mutex mutex;
  ModuleParamDouble param(mutex, "x", 0.0, std::make_unique<impl::ModuleValueDblRefVoid>(), {}, {}, 0);
  param.set(-inf);
  EXPECT_EQ(param.value(), std::numeric_limits<double>::lowest());
  EXPECT_EQ(log.count("Module parameter /x clamped from -inf to -1.79769e+308"), 1u);
}

TEST(ModuleParamDouble, ClampsWithTheWarningAndComparesTheClampedValue) {
  LogCapture log;
  boost::mutex mutex;
  Counter counter;
  ModuleParamLimits<double> limits;
  limits.minimum = 0.0;
  limits.maximum = 10.0;
  // Starts at its maximum on purpose: 20 is clamped to 10, which is already held, so there is a
  // warning but no callback. The set to -1.5 then ends at 0, a real change.
  ModuleParamDouble param(mutex, "rate", 10.0, std::make_unique<impl::ModuleValueDblRefVoid>(), counter.callback(),
                          limits, 0);
  param.set(20.0);
  EXPECT_EQ(log.count("Module parameter /rate clamped from 20 to 10"), 1u);
  EXPECT_EQ(param.value(), 10.0);
  EXPECT_EQ(counter.calls, 0);
  param.set(-1.5);
  EXPECT_EQ(log.count("Module parameter /rate clamped from -1.5 to 0"), 1u);
  EXPECT_EQ(param.value(), 0.0);
  EXPECT_EQ(counter.calls, 1);
  param.set(nan);
  EXPECT_TRUE(std::isnan(param.value()));
  // Still the two clamp messages from before: NaN passes the limits without being clamped or
  // reported.
  EXPECT_EQ(log.messages().size(), 2u);
}

TEST(ModuleParamDouble, CustomClampMessages) {
  LogCapture log;
  boost::mutex mutex;
  ModuleParamLimits<double> limits;
  limits.minimum = 0.1;
  limits.maximum = 200.0;
  // The messages are boost::format strings with three arguments: the path, the requested value and
  // the limit. Here %3$.1f prints the limit 0.1 with one decimal.
  limits.minimumMessage =
      "A refresh rate smaller than %3$.1f Hz is not beneficial due to long refresh times. Will clamp refresh rate.";
  limits.maximumMessage = "Rate %2% of %1% above %3%";
  ModuleParamDouble param(mutex, "refreshrate", 5.0, std::make_unique<impl::ModuleValueDblRefVoid>(),
                          ModuleParamBase::Callback_t(), limits, 0);
  param.set(0.01);
  param.set(500.0);
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"A refresh rate smaller than 0.1 Hz is not beneficial due to long refresh times. "
                                      "Will clamp refresh rate.",
                                      "Rate 500 of /refreshrate above 200"}));

  limits.maximumMessage = "broken %";
  ModuleParamDouble broken(mutex, "x", 5.0, std::make_unique<impl::ModuleValueDblRefVoid>(),
                           ModuleParamBase::Callback_t(), limits, 0);
  EXPECT_THROW(broken.set(500.0), boost::io::bad_format_string);
  // The malformed message throws before anything is stored, so the old value remains.
  EXPECT_EQ(broken.value(), 5.0);
}

TEST(ModuleParamInt, ClampsAndStoresTheClampedValue) {
  LogCapture log;
  boost::mutex mutex;
  Counter counter;
  ModuleParamLimits<int64_t> limits;
  limits.minimum = 0;
  limits.maximum = 4;
  ModuleParamInt param(mutex, "save/fileformat", 0, std::make_unique<impl::ModuleValueIntRefVoid>(),
                       counter.callback(), limits, 0);
  param.set(int64_t{7});
  EXPECT_EQ(log.count("Module parameter /save/fileformat clamped from 7 to 4"), 1u);
  EXPECT_EQ(param.value(), 4);
  EXPECT_EQ(counter.calls, 1);
  // The clamped value is already held: no change.
  param.set(int64_t{9});
  EXPECT_EQ(counter.calls, 1);

  limits.minimum = 1;
  // The initial 0 lies below the minimum and is not clamped on construction. Setting the same 0
  // gives 1, which differs from the held value and therefore raises the shared counter from 1 to
  // 2.
  ModuleParamInt belowMinimum(mutex, "count", 0, std::make_unique<impl::ModuleValueIntRefVoid>(), counter.callback(),
                              limits, 0);
  belowMinimum.set(int64_t{0});
  EXPECT_EQ(belowMinimum.value(), 1);
  EXPECT_EQ(counter.calls, 2);
}

TEST(ModuleParamInt, DoublesTruncateTowardZeroAndSaturate) {
  // The fraction is dropped, so -2.7 becomes -2 and not -3. Values outside the 64-bit range stop
  // at its ends, and NaN becomes 0; the initial 5 shows that each value was really stored.
  const struct {
    double requested;
    int64_t stored;
  } cases[] = {
      {2.7, 2},
      {-2.7, -2},
      {nan, 0},
      {inf, std::numeric_limits<int64_t>::max()},
      {-1e300, std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    boost::mutex mutex;
    ModuleParamInt param(mutex, "n", 5, std::make_unique<impl::ModuleValueIntRefVoid>(),
                         ModuleParamBase::Callback_t(), {}, 0);
    param.set(c.requested);
    EXPECT_EQ(param.value(), c.stored) << c.requested;
  }
}

TEST(ModuleParamInt, BindingsKeepParameterAndMemberEqual) {
  boost::mutex mutex;
  Counter counter;
  bool flag = false;
  ModuleParamInt boolParam(mutex, "enable", 0, std::make_unique<impl::ModuleValueIntRef<bool>>(flag),
                           counter.callback(), {}, 0);
  boolParam.set(int64_t{7});
  EXPECT_EQ(boolParam.value(), 7);
  EXPECT_TRUE(flag);
  EXPECT_EQ(counter.calls, 1);
  // Going from 7 to 3 leaves the bool member true and triggers no second callback, although the
  // parameter itself takes the new number.
  boolParam.set(int64_t{3});
  EXPECT_EQ(boolParam.value(), 3);
  EXPECT_EQ(counter.calls, 1);
  // The read stamp is not advanced in this test, so the mark may stem from the first set already.
  EXPECT_TRUE(boolParam.changedSinceRead());

  // The limits of the member's type come back into the parameter: 5000000000 becomes 4294967295
  // for uint32_t and 2147483647 for int32_t, but fits uint64_t. Negative requests become 0 for
  // both unsigned types.
  const struct {
    int64_t requested;
    int64_t u32;
    int64_t u64;
    int64_t i32;
  } cases[] = {
      {5000000000, 4294967295, 5000000000, 2147483647},
      {-1, 0, 0, -1},
      {std::numeric_limits<int64_t>::max(), 4294967295, std::numeric_limits<int64_t>::max(), 2147483647},
      {std::numeric_limits<int64_t>::min(), 0, 0, -2147483648},
  };
  for (const auto& c : cases) {
    uint32_t u32 = 1;
    uint64_t u64 = 1;
    int32_t i32 = 1;
    // The signed 64-bit member can hold each request, so no separate column is needed for it.
    long i64 = 1;
    ModuleParamInt pu32(mutex, "a", 1, std::make_unique<impl::ModuleValueIntRef<uint32_t>>(u32), {}, {}, 0);
    ModuleParamInt pu64(mutex, "b", 1, std::make_unique<impl::ModuleValueIntRef<uint64_t>>(u64), {}, {}, 0);
    ModuleParamInt pi32(mutex, "c", 1, std::make_unique<impl::ModuleValueIntRef<int32_t>>(i32), {}, {}, 0);
    ModuleParamInt pi64(mutex, "d", 1, std::make_unique<impl::ModuleValueIntRef<long>>(i64), {}, {}, 0);
    for (ModuleParamInt* p : {&pu32, &pu64, &pi32, &pi64}) {
      p->set(c.requested);
    }
    EXPECT_EQ(pu32.value(), c.u32);
    EXPECT_EQ(static_cast<int64_t>(u32), c.u32);
    EXPECT_EQ(pu64.value(), c.u64);
    EXPECT_EQ(static_cast<int64_t>(u64), c.u64);
    EXPECT_EQ(pi32.value(), c.i32);
    EXPECT_EQ(i32, c.i32);
    EXPECT_EQ(pi64.value(), c.requested);
    EXPECT_EQ(i64, c.requested);
  }
}

// The request -5 becomes 0 in the unsigned member, which is the value already held. The comparison
// must therefore use the value after this limit, not the requested one.
TEST(ModuleParamInt, ALimitOfTheMemberThatRestoresTheValueIsNoChange) {
  boost::mutex mutex;
  Counter counter;
  uint32_t member = 0;
  ModuleParamInt param(mutex, "u", 0, std::make_unique<impl::ModuleValueIntRef<uint32_t>>(member),
                       counter.callback(), {}, 0);
  param.advanceReadStamp();
  param.set(int64_t{-5});
  EXPECT_EQ(param.value(), 0);
  EXPECT_FALSE(param.changedSinceRead());
  EXPECT_EQ(counter.calls, 0);
}

TEST(ModuleParamString, NumbersBecomeTexts) {
  // Numbers are written with six significant digits, so 123456789 loses its tail and becomes
  // 1.23457e+08.
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.1, "0.1"}, {1e6, "1e+06"}, {nan, "nan"}, {-2.5, "-2.5"}, {123456789.0, "1.23457e+08"}};
  for (const auto& c : cases) {
    boost::mutex mutex;
    ModuleParamString param(mutex, "s", "", std::make_unique<impl::ModuleValueStrRefVoid>(),
                            ModuleParamBase::Callback_t(), 0);
    param.set(c.value);
    EXPECT_EQ(param.value(), c.text);
  }
  boost::mutex mutex;
  std::string member = "old";
  Counter counter;
  ModuleParamString param(mutex, "s", "x", std::make_unique<impl::ModuleValueStrRef<std::string>>(member),
                          counter.callback(), 0);
  // Construction already writes the initial value to the bound member and replaces "old".
  EXPECT_EQ(member, "x");
  param.set(int64_t{42});
  EXPECT_EQ(param.value(), "42");
  EXPECT_EQ(member, "42");
  param.set(std::string("42"));
  // The number 42 and the text "42" end up as the same string, so the second set is no change.
  EXPECT_EQ(counter.calls, 1);
}

TEST(ModuleParam, DeprecatedParametersWarnAndAreSetAllTheSame) {
  LogCapture log;
  boost::mutex mutex;
  ModuleParamString param(mutex, "old/name", "", std::make_unique<impl::ModuleValueStrRefVoid>(),
                          ModuleParamBase::Callback_t(), ModuleParamBase::flagDeprecated);
  param.set(std::string("v"));
  EXPECT_EQ(param.value(), "v");
  EXPECT_EQ(log.count("Module parameter /old/name is deprecated. See the Corvane Programming Manual for more "
                      "information."),
            1u);
}

TEST(ModuleParamVector, NumbersOverwriteEveryElementQuietly) {
  boost::mutex mutex;
  Counter counter;
  ModuleParamVector<uint8_t> param(mutex, "v", {1, 2, 3}, std::make_unique<impl::ModuleValueVectorRefVoid<uint8_t>>(),
                                   counter.callback(), 0);
  param.advanceReadStamp();
  param.set(300.7);
  // A double saturates, 300.7 to 255, while an integer keeps its low byte: 258 - 256 = 2. Both
  // fill the existing three elements and leave the length alone.
  EXPECT_EQ(param.value(), (std::vector<uint8_t>{255, 255, 255}));
  param.set(int64_t{258});
  EXPECT_EQ(param.value(), (std::vector<uint8_t>{2, 2, 2}));
  // Setting a number alters the contents without a callback or a change mark; only setting a whole
  // vector can report a change.
  EXPECT_EQ(counter.calls, 0);
  EXPECT_FALSE(param.changedSinceRead());

  param.set(std::vector<uint8_t>{2, 2, 2});
  EXPECT_EQ(counter.calls, 0);
  // The remaining elements are equal, but the shorter length alone counts as a change.
  param.set(std::vector<uint8_t>{2, 2});
  EXPECT_EQ(counter.calls, 1);
  EXPECT_TRUE(param.changedSinceRead());

  ModuleParamVector<double> doubles(mutex, "d", {nan}, std::make_unique<impl::ModuleValueVectorRefVoid<double>>(),
                                    counter.callback(), 0);
  // The elements are compared with plain equality, so a NaN differs from itself and the same
  // vector counts as changed, unlike in ModuleParamDouble.
  doubles.set(std::vector<double>{nan});
  EXPECT_EQ(counter.calls, 2);
}

TEST(VectorElementsAs, ConvertsEveryElementType) {
  // Takes the array by reference, so sizeof gives the size of the whole array in bytes and not
  // that of a pointer.
  auto record = [](uint32_t type, const auto& values) {
    CoreVectorData r;
    r.elementType = type;
    r.vector->resize(sizeof values);
    std::memcpy(r.vector->data(), &values, sizeof values);
    return r;
  };
  const double doubles[] = {1.9, 200.7, -3.5, nan, 1e20};
  // From floating point, the fraction is cut and the result held within the target range: 200.7
  // gives 200, -3.5 and NaN give 0, and 1e20 gives 255.
  EXPECT_EQ(impl::vectorElementsAs<uint8_t>(record(VECTOR_ELEMENT_DOUBLE, doubles)),
            (std::vector<uint8_t>{1, 200, 0, 0, 255}));
  EXPECT_EQ(impl::vectorElementsAs<double>(record(VECTOR_ELEMENT_DOUBLE, doubles)).size(), 5u);
  const uint16_t shorts[] = {0x1234, 7};
  // Between integer types the low bits are kept instead: 0x1234 becomes 0x34, not 255.
  EXPECT_EQ(impl::vectorElementsAs<uint8_t>(record(VECTOR_ELEMENT_UINT16, shorts)), (std::vector<uint8_t>{0x34, 7}));
  EXPECT_EQ(impl::vectorElementsAs<double>(record(VECTOR_ELEMENT_UINT16, shorts)),
            (std::vector<double>{4660.0, 7.0}));
  const float floats[] = {2.5f, -1.0f};
  EXPECT_EQ(impl::vectorElementsAs<uint64_t>(record(VECTOR_ELEMENT_FLOAT, floats)), (std::vector<uint64_t>{2, 0}));
  const uint64_t longs[] = {std::numeric_limits<uint64_t>::max()};
  EXPECT_EQ(impl::vectorElementsAs<uint32_t>(record(VECTOR_ELEMENT_UINT64, longs)),
            (std::vector<uint32_t>{0xFFFFFFFF}));
  // The array includes the terminating zero, so three bytes are stored and the zero becomes an
  // element of its own.
  const char text[] = "ab";
  EXPECT_EQ(impl::vectorElementsAs<uint16_t>(record(VECTOR_ELEMENT_ASCIIZ, text)),
            (std::vector<uint16_t>{'a', 'b', 0}));
  // Three bytes hold one whole 16-bit element.
  const uint8_t odd[] = {1, 0, 9};
  EXPECT_EQ(impl::vectorElementsAs<double>(record(VECTOR_ELEMENT_UINT16, odd)), (std::vector<double>{1.0}));
  // An element type the conversion does not handle gives an empty result and no exception, as does
  // a record without data below.
  EXPECT_TRUE(impl::vectorElementsAs<double>(record(7, doubles)).empty());
  CoreVectorData noData;
  noData.elementType = VECTOR_ELEMENT_DOUBLE;
  noData.vector.reset();
  EXPECT_TRUE(impl::vectorElementsAs<double>(noData).empty());
}

TEST(ModuleParam, NodesHoldOneUntimedSample) {
  boost::mutex mutex;
  ModuleParamDouble d(mutex, "d", 2.5, std::make_unique<impl::ModuleValueDblRefVoid>(), {}, {}, 0);
  ModuleParamInt i(mutex, "i", -4, std::make_unique<impl::ModuleValueIntRefVoid>(), {}, {}, 0);
  ModuleParamString s(mutex, "s", "text", std::make_unique<impl::ModuleValueStrRefVoid>(), {}, 0);
  ModuleParamVector<double> v(mutex, "v", {1.0, 2.0}, std::make_unique<impl::ModuleValueVectorRefVoid<double>>(), {},
                              0);
  ModuleParamVector<uint16_t> v16(mutex, "v16", {7}, std::make_unique<impl::ModuleValueVectorRefVoid<uint16_t>>(), {},
                                  0);
  ModuleParamCoreAdvisorWave wave(mutex, "bode", 0);

  EXPECT_EQ(onlySample<CoreDouble>(d.toNode()).value, 2.5);
  EXPECT_EQ(onlySample<CoreInteger>(i.toNode()).value, -4);
  EXPECT_EQ(onlySample<std::string>(s.toNode()), "text");
  // The node is kept in a variable because the record refers into it and is used in several
  // statements.
  const qvNode::Ptr_t vectorNode = v.toNode();
  const CoreVectorData& record = onlySample<CoreVectorData>(vectorNode);
  EXPECT_EQ(record.elementType, VECTOR_ELEMENT_DOUBLE);
  EXPECT_EQ(impl::vectorElementsAs<double>(record), (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(onlySample<CoreVectorData>(v16.toNode()).elementType, VECTOR_ELEMENT_UINT16);
  // The wave is left out of this loop because its node is timestamped, as checked right after.
  for (ModuleParamBase* p : std::initializer_list<ModuleParamBase*>{&d, &i, &s, &v}) {
    EXPECT_FALSE(p->toNode()->timestamped()) << p->path();
    EXPECT_EQ(p->toNode()->lastChunkHeader()->flags, 0u);
  }
  EXPECT_TRUE(wave.toNode()->timestamped());
  EXPECT_EQ(wave.toNode()->lastChunkHeader()->flags & 0x10, 0x10u);

  const struct {
    ModuleParamBase* param;
    const char* type;
  } names[] = {{&d, "Double"}, {&i, "Integer (64 bit)"}, {&s, "String"}, {&v, "QVVectorData"},
               {&v16, "QVVectorData"}, {&wave, "QVAdvisorWave"}};
  for (const auto& n : names) {
    EXPECT_EQ(n.param->typeName(), n.type);
  }
}

TEST(ModuleParamCoreAdvisorWave, ReadOnlyAndEverySetMarksAChange) {
  boost::mutex mutex;
  ModuleParamCoreAdvisorWave wave(mutex, "bode", ModuleParamBase::flagDeprecated);
  // Only the deprecated flag was passed in; the read-only flag is added by the constructor.
  EXPECT_EQ(wave.flags(), ModuleParamBase::flagReadOnly | ModuleParamBase::flagDeprecated);
  EXPECT_TRUE(wave.readOnly());
  wave.advanceReadStamp();
  wave.set(1.0);
  wave.set(int64_t{1});
  // Numbers have no meaning for a wave and are ignored, so neither set leaves a mark.
  EXPECT_FALSE(wave.changedSinceRead());
  const CoreAdvisorWave same = wave.value();
  // Waves are not compared: setting an equal one still marks a change.
  wave.set(same);
  EXPECT_TRUE(wave.changedSinceRead());
}

TEST(ModuleParamCoreAdvisorWave, MovedWaveKeepsItsColumnsAndEarlierValuesStay) {
  boost::mutex mutex;
  ModuleParamCoreAdvisorWave param(mutex, "wave", 0);
  AdvisorColumn grid{0.0, 1.0, 2.0};
  // Remembers where the column's data lies before the move. Finding the same address later proves
  // that the buffer was handed on and not copied.
  const double* const columnData = grid.data();
  param.set(CoreAdvisorWave(ADVISOR_RESULT_TIME, 0, std::move(grid), {1.0, 2.0, 3.0}, {0.0, 0.0, 0.0}));
  // Shares ownership of the current wave, so it stays readable after the parameter has moved on to
  // another.
  const std::shared_ptr<const CoreAdvisorWave> held = param.sharedValue();
  EXPECT_EQ(held->getVector("grid").data(), columnData);
  const qvNode::Ptr_t node = param.toNode();

  param.advanceReadStamp();
  // A set must put a new wave in place and not write into the old one. Otherwise the held value
  // and the earlier node would show the single sample 6.0 in place of 1.0, 2.0, 3.0.
  param.set(CoreAdvisorWave(ADVISOR_RESULT_TIME, 0, {5.0}, {6.0}, {7.0}));
  EXPECT_TRUE(param.changedSinceRead());
  EXPECT_EQ(held->getVector("x"), (AdvisorColumn{1.0, 2.0, 3.0}));
  EXPECT_EQ(onlySample<CoreAdvisorWave>(node).getVector("x"), (AdvisorColumn{1.0, 2.0, 3.0}));
  EXPECT_EQ(param.value().getVector("x"), AdvisorColumn{6.0});
  EXPECT_EQ(param.sharedValue()->samplecount, 1u);
}

} // namespace
} // namespace testing
} // namespace vextro
