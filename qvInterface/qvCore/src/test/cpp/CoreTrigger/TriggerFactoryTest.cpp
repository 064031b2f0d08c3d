// The trigger class for each trigger type and value type of the trigger
// node's events.

#include "CoreNode/qvPwaWave.hpp"
#include "CoreNode/qvScopeWave.hpp"
#include "CoreTrigger/AnalogTriggers.hpp"
#include "CoreTrigger/DiscreteTriggers.hpp"
#include "CoreTrigger/TriggerFactory.hpp"
#include "QVValueType.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <typeindex>
#include <typeinfo>
#include <vector>

namespace vextro {
namespace testing {
namespace {

// Checks that createTrigger maps a trigger type and a value type to the right class. One table
// lists the expected class for each combination, and further tests cover the value types that are
// refused and the interpolation flag set from the grid mode. Combinations without a matching
// condition are not errors: they give a plain qvTrigger, while a value type outside the known set
// throws.
struct KindCase {
  int64_t type;
  std::vector<uint32_t> valueTypes;
  std::type_index kind;
};

TEST(CreateTrigger, ChoosesTheClassByTypeAndValueType) {
  // The base class itself. Comparing with it shows that no derived class was chosen, which a
  // dynamic_cast to qvTrigger could not.
  const std::type_index plain = typeid(qvTrigger);
  // Types 1 to 8 select, in order, edge, digital, pulse, tracking edge, change, hardware, tracking
  // pulse and event count; 0 and 9 are none of these. Trigger samples are the exception to falling
  // back on the base class: types 1, 5, 8 and 9 all give qvHWTrigger there, and only type 0 gives
  // the plain one.
  const std::vector<KindCase> cases = {
      {1, {VT_DOUBLE, VT_DOUBLE_TS}, typeid(qvAnalogTrigger<double>)},
      {5, {VT_DOUBLE, VT_DOUBLE_TS}, typeid(qvChangeTrigger<double>)},
      {1, {VT_INTEGER, VT_INTEGER_TS}, typeid(qvAnalogTrigger<long>)},
      {5, {VT_INTEGER, VT_INTEGER_TS}, typeid(qvChangeTrigger<long>)},
      {2, {VT_DOUBLE, VT_INTEGER_TS}, plain},
      {1, {VT_DEMOD_SAMPLE}, typeid(qvAnalogTrigger<qvDemodSample>)},
      {2, {VT_DEMOD_SAMPLE}, typeid(qvDigitalTrigger<qvDemodSample>)},
      {3, {VT_DEMOD_SAMPLE}, typeid(qvPulseTrigger<qvDemodSample>)},
      {4, {VT_DEMOD_SAMPLE}, typeid(qvTrackingEdgeTrigger<qvDemodSample>)},
      {6, {VT_DEMOD_SAMPLE}, typeid(qvHWTrigger<qvDemodSample>)},
      {7, {VT_DEMOD_SAMPLE}, typeid(qvTrackingPulseTrigger<qvDemodSample>)},
      {5, {VT_DEMOD_SAMPLE, VT_AUXIN_SAMPLE, VT_IMPEDANCE_SAMPLE}, plain},
      {8, {VT_DEMOD_SAMPLE, VT_IMPEDANCE_SAMPLE}, plain},
      {1, {VT_SCOPE_WAVE_OLD, VT_SCOPE_WAVE, VT_SCOPE_WAVE_EX}, typeid(qvAnalogTrigger<qvScopeWave>)},
      {2, {VT_SCOPE_WAVE, VT_PWA_WAVE}, plain},
      {1, {VT_AUXIN_SAMPLE}, typeid(qvAnalogTrigger<qvAuxInSample>)},
      {3, {VT_AUXIN_SAMPLE}, typeid(qvPulseTrigger<qvAuxInSample>)},
      {4, {VT_AUXIN_SAMPLE}, typeid(qvTrackingEdgeTrigger<qvAuxInSample>)},
      {7, {VT_AUXIN_SAMPLE}, typeid(qvTrackingPulseTrigger<qvAuxInSample>)},
      {6, {VT_AUXIN_SAMPLE, VT_DIO_SAMPLE}, plain},
      {2, {VT_DIO_SAMPLE}, typeid(qvDigitalTrigger<qvDioSample>)},
      {1, {VT_DIO_SAMPLE}, plain},
      {1, {VT_PWA_WAVE}, typeid(qvAnalogTrigger<qvPwaWave>)},
      {6, {VT_COUNTER_SAMPLE}, typeid(qvHWTrigger<CoreCounterSample>)},
      {8, {VT_COUNTER_SAMPLE}, typeid(qvEventCountTrigger<CoreCounterSample>)},
      {1, {VT_COUNTER_SAMPLE}, plain},
      {1, {VT_TRIGGER_SAMPLE}, typeid(qvHWTrigger<CoreTriggerSample>)},
      {5, {VT_TRIGGER_SAMPLE}, typeid(qvHWTrigger<CoreTriggerSample>)},
      {8, {VT_TRIGGER_SAMPLE}, typeid(qvHWTrigger<CoreTriggerSample>)},
      {1, {VT_IMPEDANCE_SAMPLE}, typeid(qvAnalogTrigger<CoreImpedanceSample>)},
      {2, {VT_IMPEDANCE_SAMPLE}, typeid(qvDigitalTrigger<CoreImpedanceSample>)},
      {3, {VT_IMPEDANCE_SAMPLE}, typeid(qvPulseTrigger<CoreImpedanceSample>)},
      {4, {VT_IMPEDANCE_SAMPLE}, typeid(qvTrackingEdgeTrigger<CoreImpedanceSample>)},
      {6, {VT_IMPEDANCE_SAMPLE}, typeid(qvHWTrigger<CoreImpedanceSample>)},
      {7, {VT_IMPEDANCE_SAMPLE}, typeid(qvTrackingPulseTrigger<CoreImpedanceSample>)},
      {0, {VT_DEMOD_SAMPLE, VT_TRIGGER_SAMPLE, VT_DOUBLE}, plain},
      {9, {VT_DEMOD_SAMPLE, VT_DOUBLE}, plain},
      {9, {VT_TRIGGER_SAMPLE}, typeid(qvHWTrigger<CoreTriggerSample>)},
      {1,
       {VT_BYTE_ARRAY, VT_TREE_CHANGE_OLD, VT_COMPLEX, VT_BYTE_ARRAY_TS, VT_TREE_CHANGE, VT_ASYNC_REPLY,
        VT_VECTOR_DATA},
       plain},
  };
  TriggerSettings settings;
  for (const auto& c : cases) {
    for (uint32_t valueType : c.valueTypes) {
      const auto trigger = createTrigger(c.type, valueType, 1e-3, settings);
      // typeid reports the dynamic class only for an object of polymorphic type; applied to the
      // smart pointer it would name the pointer's own type.
      const auto& created = *trigger;
      EXPECT_EQ(std::type_index(typeid(created)), c.kind) << "type " << c.type << ", value type " << valueType;
      // Compares addresses, not contents: the trigger must refer to the caller's settings, or
      // changes made after creation would not reach it.
      EXPECT_EQ(&trigger->settings, &settings);
      EXPECT_EQ(trigger->timeBase, 1e-3);
    }
  }
}

TEST(CreateTrigger, RefusesValueTypesNoNodeStreams) {
  TriggerSettings settings;
  // The casts give all elements one type, which the braced list needs in order to be iterated.
  for (uint32_t valueType : {uint32_t{VT_NONE}, uint32_t{VT_SWEEPER_WAVE}, uint32_t{VT_SPECTRUM_WAVE},
                             uint32_t{VT_ADVISOR_WAVE}, uint32_t{99}}) {
    // Type 1 is valid, so the refusal comes from the value type alone. It differs from
    // VT_BYTE_ARRAY and its like above, which are accepted and give a plain trigger.
    EXPECT_EQ(thrownMessage([&] { createTrigger(1, valueType, 1e-3, settings); }), "Unknown event type.")
        << valueType;
  }
}

TEST(CreateTrigger, InterpolatesUnlessTheGridModeIsExact) {
  TriggerSettings settings;
  for (uint32_t mode : {0u, 1u, 2u, 3u, 4u}) {
    // Set before the trigger is created, and each mode gets a new trigger, so the flag is tested
    // as creation leaves it.
    settings.gridMode = mode;
    const auto trigger = createTrigger(TRIGGER_TYPE_EDGE, VT_DEMOD_SAMPLE, 1e-3, settings);
    // The cast is to a reference, so a trigger of another class throws std::bad_cast and fails the
    // test instead of yielding a null pointer.
    EXPECT_EQ(dynamic_cast<qvAnalogTrigger<qvDemodSample>&>(*trigger).interpolate, mode != 4) << mode;
  }
}

} // namespace
} // namespace testing
} // namespace vextro
