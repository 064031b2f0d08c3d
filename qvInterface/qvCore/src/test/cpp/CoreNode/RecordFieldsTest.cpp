// A format's field order must name every field of the list once, either as
// kept or as left out; orders that miss or repeat one are refused.

#include "CoreNode/ScopeWaveFields.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vextro {
namespace {

using recordfields::coversEveryField;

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

static_assert(!coversEveryField(withoutDt), "a missing field is refused");
static_assert(coversEveryField(withoutDt, onlyDt), "a field left out on purpose is accepted");
static_assert(!coversEveryField(withoutDt, dtTwice), "a field named twice is refused");
static_assert(!coversEveryField(allScopeFields, onlyDt), "a kept field left out as well is refused");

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

} // namespace
} // namespace vextro
