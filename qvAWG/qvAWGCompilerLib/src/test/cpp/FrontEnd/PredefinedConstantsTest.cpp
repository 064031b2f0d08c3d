/*
 * Checks the constants that a global scope holds from the start, depending on the device type. The
 * cases build a scope through globalScope and then either walk its variable list or look names up,
 * covering counts, values, the relation between trigger masks and indices, and the errors raised
 * for unknown names and for attempts to redefine or assign. Error cases compare the exact message
 * text, so rewording a message in the scope code means changing it here too.
 */
#include "FrontEnd/Resources.hpp"
#include "FrontEnd/VarType.hpp"
#include "ResourcesTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace vextro;
using vextro::testing::globalScope;
using vextro::testing::resourcesError;

TEST(PredefinedConstants, NamesPerDeviceType) {
  struct CountCase {
    int deviceType;
    size_t count;
  };
  // The value 7 matches neither named device type and still gets 99 constants; the named ones have
  // 17 and 14 more. Adding a constant means adjusting these counts.
  for (const auto& c :
       std::vector<CountCase>{{DEVICE_TYPE_TALUMBO, 116}, {DEVICE_TYPE_VOSKET, 113}, {7, 99}}) {
    const auto root = globalScope(static_cast<DeviceType>(c.deviceType));
    const auto& constants = root->staticScope->variables;
    EXPECT_EQ(constants.size(), c.count) << c.deviceType;
    // A repeated name would shrink the set below the count, which the size of the list alone would
    // not reveal.
    std::set<std::string> names;
    for (const auto& constant : constants) {
      names.insert(constant.name);
      EXPECT_EQ(constant.varType, VAR_TYPE_CONST) << constant.name;
      EXPECT_EQ(constant.reg, -1) << constant.name;
      EXPECT_TRUE(constant.assigned) << constant.name;
      EXPECT_EQ(constant.value.type(), Value::TYPE_DOUBLE) << constant.name;
      // The two truth constants hold doubles like the rest; just their kind marks them as boolean.
      const bool truth = constant.name == "true" || constant.name == "false";
      EXPECT_EQ(constant.valueKind, truth ? VALUE_KIND_BOOL : VALUE_KIND_NONE) << constant.name;
    }
    EXPECT_EQ(names.size(), c.count) << "a name repeats";
  }
}

TEST(PredefinedConstants, Values) {
  struct ValueCase {
    DeviceType deviceType;
    std::string name;
    double value;
  };
  // A rate constant is the number of times the base rate is halved: 1800 MHz / 2^3 is 225 MHz, and
  // 2400 MHz / 2^13 is about 293 kHz, hence 3 and 13. The time trigger is bit 31, which is
  // negative when read as a signed 32-bit word.
  const std::vector<ValueCase> cases = {
      {DEVICE_TYPE_TALUMBO, "AWG_RATE_1800MHZ", 0},
      {DEVICE_TYPE_TALUMBO, "AWG_RATE_225MHZ", 3},
      {DEVICE_TYPE_TALUMBO, "AWG_RATE_220KHZ", 13},
      {DEVICE_TYPE_TALUMBO, "AWG_MONITOR_TRIGGER", 32},
      {DEVICE_TYPE_TALUMBO, "AWG_INTEGRATION_TRIGGER", 16},
      {DEVICE_TYPE_TALUMBO, "AWG_INTEGRATION_ARM", 67043328},
      {DEVICE_TYPE_VOSKET, "AWG_RATE_2400MHZ", 0},
      {DEVICE_TYPE_VOSKET, "AWG_RATE_300MHZ", 3},
      {DEVICE_TYPE_VOSKET, "AWG_RATE_293KHZ", 13},
      {DEVICE_TYPE_VOSKET, "AWG_TIME_TRIGGER", -2147483648.0},
      {DEVICE_TYPE_TALUMBO, "AWG_TIME_TRIGGER", -2147483648.0},
      {DEVICE_TYPE_TALUMBO, "AWG_CNT_TRIGGER0_INDEX", 26},
      {DEVICE_TYPE_TALUMBO, "AWG_TRIGGER8", 128},
      {DEVICE_TYPE_TALUMBO, "AWG_USERREG_SWEEP_COUNT1", 36},
      {DEVICE_TYPE_TALUMBO, "AWG_OSC_PHASE_MIDDLE", 0},
      {DEVICE_TYPE_TALUMBO, "AWG_ENABLE_CHAN2_SIGOUT2", 8},
      {DEVICE_TYPE_TALUMBO, "false", 0},
      {DEVICE_TYPE_TALUMBO, "M_E", M_E},
      {DEVICE_TYPE_TALUMBO, "M_LOG2E", M_LOG2E},
      {DEVICE_TYPE_TALUMBO, "M_LOG10E", M_LOG10E},
      {DEVICE_TYPE_TALUMBO, "M_LN2", M_LN2},
      {DEVICE_TYPE_TALUMBO, "M_LN10", M_LN10},
      {DEVICE_TYPE_TALUMBO, "M_PI", M_PI},
      {DEVICE_TYPE_TALUMBO, "M_PI_2", M_PI_2},
      {DEVICE_TYPE_TALUMBO, "M_PI_4", M_PI_4},
      {DEVICE_TYPE_TALUMBO, "M_1_PI", M_1_PI},
      {DEVICE_TYPE_TALUMBO, "M_2_PI", M_2_PI},
      {DEVICE_TYPE_TALUMBO, "M_2_SQRTPI", M_2_SQRTPI},
      {DEVICE_TYPE_TALUMBO, "M_SQRT2", M_SQRT2},
      {DEVICE_TYPE_TALUMBO, "M_SQRT1_2", M_SQRT1_2},
  };
  for (const auto& c : cases) {
    const auto root = globalScope(c.deviceType);
    // The comparison is exact, so the mathematical constants must equal those of the C math header
    // to the last bit.
    EXPECT_EQ(root->getConst(c.name, true).value.toDouble(), c.value) << c.name;
  }

  const auto root = globalScope();
  const EvalResultValue truth = root->getConst("true", true);
  EXPECT_EQ(truth.varType, VAR_TYPE_CONST);
  EXPECT_EQ(truth.valueKind, VALUE_KIND_BOOL);
  EXPECT_EQ(truth.value.type(), Value::TYPE_DOUBLE);
  EXPECT_EQ(truth.value.toDouble(), 1.0);
  EXPECT_EQ(truth.reg, -1);
}

TEST(PredefinedConstants, EachDeviceTypeKnowsOnlyItsOwn) {
  struct UnknownCase {
    DeviceType deviceType;
    std::string name;
  };
  // Most rows name a constant that the other device type has. The last one shows that lookup is
  // case-sensitive, since M_PI exists and m_pi does not.
  const std::vector<UnknownCase> cases = {
      {DEVICE_TYPE_VOSKET, "AWG_RATE_1800MHZ"},        {DEVICE_TYPE_VOSKET, "AWG_MONITOR_TRIGGER"},
      {DEVICE_TYPE_VOSKET, "AWG_INTEGRATION_TRIGGER"}, {DEVICE_TYPE_VOSKET, "AWG_INTEGRATION_ARM"},
      {DEVICE_TYPE_TALUMBO, "AWG_RATE_2400MHZ"},       {DEVICE_TYPE_TALUMBO, "m_pi"},
  };
  for (const auto& c : cases) {
    const auto root = globalScope(c.deviceType);
    EXPECT_EQ(resourcesError([&] { root->getVarType(c.name); }),
              "tried to access unknown variable '" + c.name + "'");
  }
}

// A mask is 2 to the power of the index of the same name, bit 31 read as a
// signed word; no index is 25.
TEST(PredefinedConstants, TriggerMasksFollowTheirIndices) {
  const auto root = globalScope();
  // A map by name lets an index find its mask without regard to the order of the variable list.
  std::map<std::string, double> constants;
  for (const auto& constant : root->staticScope->variables) {
    constants[constant.name] = constant.value.toDouble();
  }
  const std::string suffix = "_INDEX";
  int indices = 0;
  int masks = 0;
  for (const auto& [name, value] : constants) {
    // The length test comes first because the subtraction after it is unsigned and would wrap
    // around for a name shorter than the suffix.
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    ++indices;
    EXPECT_NE(value, 25.0) << name;
    // Dropping the suffix gives the mask's name: "AWG_X_INDEX" would lead to "AWG_X".
    const auto mask = constants.find(name.substr(0, name.size() - suffix.size()));
    // Counter indices are the exception: they must not have a mask.
    if (name.find("_CNT_") != std::string::npos) {
      EXPECT_EQ(mask, constants.end()) << name;
      continue;
    }
    // Has to stop the test, because the iterator is dereferenced below.
    ASSERT_NE(mask, constants.end()) << name;
    ++masks;
    // An index of 4 calls for the mask 16. Index 31 is handled apart because 2^31 does not fit a
    // signed 32-bit word and appears as -2147483648.
    EXPECT_EQ(mask->second, value == 31 ? -2147483648.0 : std::ldexp(1.0, static_cast<int>(value))) << name;
  }
  // Fixed totals keep the loop from passing because it matched too little. The difference of two
  // is the counter indices without a mask.
  EXPECT_EQ(indices, 31);
  EXPECT_EQ(masks, 29);
  // These names count from 1 while bits count from 0, so trigger 1 is 2^0 = 1 and trigger 8 is 2^7
  // = 128.
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(constants.at("AWG_TRIGGER" + std::to_string(i)), std::ldexp(1.0, i - 1));
  }
}

TEST(PredefinedConstants, CannotBeRedefinedOrReassigned) {
  const auto root = globalScope();
  const auto branch = root->createChildScope("if");
  branch->setScopeKind(SCOPE_KIND_BRANCH);
  // The names are refused in the nested scope as well, so a predefined constant cannot be shadowed
  // there. The wave case shows that a name is taken regardless of the kind of variable being
  // defined.
  for (const auto& scope : {root, branch}) {
    EXPECT_EQ(resourcesError([&] { scope->addConst("M_PI", 0, 3); }),
              "tried to define 'M_PI' but it is already defined");
    EXPECT_EQ(resourcesError([&] { scope->addWave("false", "w"); }),
              "tried to define 'false' but it is already defined");
  }
  // Assignment fails in both scopes but with different messages: inside a branch the complaint is
  // about depending on a var, not about the constant itself.
  EXPECT_EQ(resourcesError([&] { root->setConst("AWG_CHAN1", 0, false, 3); }), "tried to modify const value");
  EXPECT_EQ(resourcesError([&] { branch->setConst("AWG_CHAN1", 0, false, 3); }),
            "can't modify a const variable depending on a var");
  // The refused assignments must leave the old value of 1 untouched.
  EXPECT_EQ(root->getConst("AWG_CHAN1", true).value.toDouble(), 1.0);
}
