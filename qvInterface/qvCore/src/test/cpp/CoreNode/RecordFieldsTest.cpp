// A format's field order must name every field of the list once, either as
// kept or as left out; orders that miss or repeat one are refused.

#include "CoreNode/RecordFields.hpp"
#include "CoreNode/ScopeWaveFields.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vextro {

// A small record with an integer, a floating point and a string member, so the walk below meets
// types that need different treatment.
struct ProbeRecord {
  uint64_t stamp = 0;
  double level = 0.0;
  std::string label;
};

// One entry per member, with its name and type. The order of the entries is the order in which the
// fields are walked, and the names must be those of the members.
#define QV_PROBE_RECORD_FIELDS(X)                                                                            \
  X(stamp, uint64_t)                                                                                         \
  X(level, double)                                                                                           \
  X(label, std::string)
// Makes the ProbeField enumeration from the list and links it to ProbeRecord, so that FieldIds,
// FieldType and forEachField can find names, types and members.
QV_RECORD_FIELD_LIST(ProbeRecord, ProbeField, QV_PROBE_RECORD_FIELDS)

namespace {

using recordfields::coversEveryField;

// Names 22 fields, all but dt. A field added to ScopeField must be added here too, otherwise the
// second assertion below stops compiling.
constexpr ScopeField withoutDt[] = {ScopeField::timestamp,        ScopeField::firstsampletimestamp,
                                    ScopeField::triggertimestamp, ScopeField::enabledchannels,
                                    ScopeField::channelenable,    ScopeField::channelinput,
                                    ScopeField::triggerenable,    ScopeField::triggerinput,
                                    ScopeField::channelbwlimit,   ScopeField::channelmath,
                                    ScopeField::channelscaling,   ScopeField::channeloffset,
                                    ScopeField::sequencenumber,   ScopeField::segmentnumber,
                                    ScopeField::totalsegments,    ScopeField::blocknumber,
                                    ScopeField::totalsamples,     ScopeField::datatransfermode,
                                    ScopeField::blockmarker,      ScopeField::flags,
                                    ScopeField::sampleformat,     ScopeField::samplecount};
constexpr ScopeField onlyDt[] = {ScopeField::dt};
constexpr ScopeField dtTwice[] = {ScopeField::dt, ScopeField::dt};

// These checks run while compiling, so a broken rule fails the build of this test rather than its
// run. Kept and left out fields are judged together: 22 plus dt covers the list, 22 plus dt twice
// does not.
static_assert(!coversEveryField(withoutDt), "a missing field is refused");
static_assert(coversEveryField(withoutDt, onlyDt), "a field left out on purpose is accepted");
static_assert(!coversEveryField(withoutDt, dtTwice), "a field named twice is refused");
// allScopeFields already contains dt, so naming it again as left out is a repeat.
static_assert(!coversEveryField(allScopeFields, onlyDt), "a kept field left out as well is refused");

// The field order is a template argument, and the lambda is called once per field with an object
// that carries its name. The names are collected in walking order, which makes the positions
// checkable.
TEST(RecordFields, WalksAFormatsOrderWithNamesAndCellCounts) {
  std::vector<std::string> names;
  recordfields::forEachField<csvScopeFields>([&](auto f) { names.push_back(f.name); });
  ASSERT_EQ(names.size(), std::size(csvScopeFields));
  EXPECT_EQ(names.front(), "timestamp");
  EXPECT_EQ(names[3], "channelenable");
  EXPECT_EQ(names.back(), "sampleformat");
  // Six four-channel fields and fourteen single ones.
  EXPECT_EQ(recordfields::cellCount<csvScopeFields>(), 6u * 4 + 14);
}

using ProbeFields = recordfields::FieldList<ProbeField>;
static_assert(std::is_same<recordfields::FieldIds<ProbeRecord>, ProbeField>::value, "a record finds its list");
static_assert(recordfields::fieldCount<ProbeField>() == 3 && coversEveryField(ProbeFields::all),
              "every field in record order");
static_assert(std::is_same<recordfields::FieldType<ProbeField::level>, double>::value, "a field keeps its type");

constexpr ProbeField stampAndLevel[] = {ProbeField::stamp, ProbeField::level};
constexpr ProbeField labelOnly[] = {ProbeField::label};
// Pairs a kept field with one that is taken along with it: level is the key and label the value.
constexpr std::pair<ProbeField, ProbeField> levelWithLabel[] = {{ProbeField::level, ProbeField::label}};
constexpr ProbeField stampOnly[] = {ProbeField::stamp};
// stamp comes from the first list, level from the keys and label from the values, so each of the
// three is named once.
static_assert(coversEveryField(stampOnly, recordfields::keysOf(levelWithLabel),
                               recordfields::valuesOf(levelWithLabel)),
              "a field taken with another counts once, as do its partner and the rest");
// label appears in labelOnly and again among the values, so the cover fails although no field is
// missing.
static_assert(!coversEveryField(stampAndLevel, labelOnly, recordfields::valuesOf(levelWithLabel)),
              "a field taken with another and named as well is refused");
// With no pairs to search, the last argument comes back.
static_assert(recordfields::valueFor(std::array<std::pair<ProbeField, int>, 0>{}, ProbeField::level, 6) == 6,
              "an empty table gives the default");

TEST(RecordFields, AListDeclaredOnceGivesEachFieldItsNameAndMember) {
  ProbeRecord record;
  record.stamp = 7;
  record.level = -2.5;
  record.label = "probe";
  std::vector<std::string> walked;
  recordfields::forEachField<ProbeFields::all>([&](auto f) {
    // f.member is a pointer to member, so the same lambda reads whichever field it is called for.
    const auto& value = record.*f.member;
    // std::to_string does not accept a std::string. The choice has to be made at compile time, so
    // that the unsuitable branch is never instantiated for that field.
    if constexpr (std::is_same<typename decltype(f)::Type, std::string>::value) {
      walked.push_back(std::string(f.name) + "=" + value);
    } else {
      walked.push_back(std::string(f.name) + "=" + std::to_string(value));
    }
  });
  // std::to_string writes a double with six decimals, which is why -2.5 appears as -2.500000.
  EXPECT_EQ(walked, (std::vector<std::string>{"stamp=7", "level=-2.500000", "label=probe"}));
}

} // namespace
} // namespace vextro
