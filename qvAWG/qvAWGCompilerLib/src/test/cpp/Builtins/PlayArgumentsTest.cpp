/*
 * Checks how the play functions read their argument lists: which output a waveform goes to, which
 * trailing numbers are rate, offset or length, and which lists are refused. Calls run on a
 * PlaybackBench, and the tests then look at the node they return, mainly its playConfig masks and
 * rate, its wave and its groupWaves. The bench's waveform table is shared state: it keeps flags
 * between calls, so the order of calls matters where one bench serves several. The last tests
 * cover warnings about length and alignment, and waveforms that can't be used.
 */
#include "Builtins/CustomFunctions.hpp"

#include "CodeGen/Node.hpp"
#include "PlaybackTestSupport.hpp"
#include "Waveform/Waveform.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vextro;
using namespace vextro::testing;
using namespace vextro::testing::playback;

// The second value of an error is the zero-based index of the argument at fault. A number after
// the last waveform is a rate, but one between waveforms mixes the two styles, so {w1, 100, w2}
// fails at index 1. The indexed forms take up to three trailing numbers: offset, length and rate.
// The channel list in the mixing message is fixed text and doesn't echo the call.
TEST(PlayArguments, RefusedLists) {
  const std::vector<PlayRefusal> cases = {
      {"playWave",
       {w1, w2, w1},
       valueError("can't play channel 3, valid values for channel are from 1 to 2", 2)},
      {"playWave",
       {w1, constArg(100), w2},
       valueError("mixing of numbered and unnumbered channels [ playWave(1,w1,w2) ] is not allowed", 1)},
      {"playWave",
       {constArg(1), w1, stringArg("w2")},
       valueError("mixing of numbered and unnumbered channels [ playWave(1,w1,w2) ] is not allowed", 2)},
      {"playWave",
       {constArg(1), constArg(1), w1},
       valueError("Channel 1 has been defined multiple times", 1)},
      {"playWave", {constArg(1), constArg(50)}, valueError("no waveform found in function playWave", 1)},
      {"playWave", {constArg(1), w}, valueError("wave 'w' expected to have 1 channel(s) but has 2", 2)},
      {"playWave", {w, w1}, valueError("playWave expects at most 2 channels, 3 given", 0)},
      {"playWave",
       {constArg(3), w1},
       valueError("can't play channel 3, valid values for channel are from 1 to 2", 0)},
      {"playWave",
       {constArg(0), w1},
       valueError("can't play channel 0, valid values for channel are from 1 to 2", 0)},
      {"playWave",
       {constArg(-1), w1},
       valueError("can't play channel -1, valid values for channel are from 1 to 2", 0)},
      {"playWave", {e, w1}, valueError("waveform '' does not exist", 0)},
      {"playWave", {w1, waveArg("missing")}, valueError("waveform 'missing' does not exist", 1)},
      {"playWave", {}, callError("function 'playWave' expects at least 1 argument(s), 0 arguments given")},
      {"playWave",
       {w1, varArg(3)},
       callError("playWave sample rate can only be described with a const, not with a var")},
      {"playWaveNow",
       {w1, stringArg("w2"), constArg(1), constArg(2)},
       valueError("mixing of numbered and unnumbered channels [ playWaveNow(1,w1,w2) ] is not allowed", 2)},
      {"playWaveIndexed",
       {w1, w2, constArg(5)},
       callError("playWaveIndexed expects an offset and a length, just one parameter given")},
      {"playWaveIndexed",
       {constArg(1), w1, varArg(2)},
       callError("playWaveIndexed expects an offset and a length, just one parameter given")},
      {"playWaveIndexed",
       {w1, constArg(1), stringArg("x")},
       callError("playWaveIndexed expects an offset and a length, just one parameter given")},
      {"playWaveIndexed",
       {w1, constArg(1), constArg(2), constArg(3), constArg(4)},
       valueError("mixing of numbered and unnumbered channels [ playWaveIndexed(1,w1,w2) ] is not allowed",
                  1)},
      // Auxiliary channels count four to a group.
      {"playAuxWave",
       {constArg(5), w1},
       valueError("can't play channel 5, valid values for channel are from 1 to 4", 0)},
  };
  for (const PlayRefusal& c : cases) {
    PlaybackBench bench;
    EXPECT_EQ(builtinError([&] { bench.call(c.name, c.args); }), c.expected) << c.expected.message;
  }
}

// -1 stands for a rate that was not given. playAuxWave subtracts 2, so 9 becomes 7, while
// playAuxWaveIndexed keeps 9. In the indexed calls the play is node->next, because a constant
// offset puts a SetVar node in front of it.
TEST(PlayArguments, RateAndTrailingNumbers) {
  PlaybackBench bench;
  EXPECT_EQ(bench.call("playWave", {w1, constArg(100)})->node->playConfig.rate, 100);
  EXPECT_EQ(bench.call("playWave", {w1})->node->playConfig.rate, -1);
  EXPECT_EQ(bench.call("playWave", {constArg(2), w1, cvarArg(3)})->node->playConfig.rate, 3);
  // The auxiliary forms count the rate from 2 up, and default to 5.
  EXPECT_EQ(bench.call("playAuxWave", {w1})->node->playConfig.rate, 5);
  EXPECT_EQ(bench.call("playAuxWave", {w1, constArg(9)})->node->playConfig.rate, 7);
  // The indexed forms take the third trailing number as it is.
  EXPECT_EQ(bench.call("playAuxWaveIndexed", {w1, constArg(0), constArg(64), constArg(9)})
                ->node->next->playConfig.rate,
            9);
  const auto indexed = bench.call("playWaveIndexed", {w1, constArg(0), constArg(32), constArg(4)});
  EXPECT_EQ(indexed->node->next->playConfig.rate, 4);
  EXPECT_EQ(indexed->node->next->length, 32);
}

TEST(PlayArguments, OutputMasks) {
  // The expected mask starts as 0x3FFF, 14 set bits in two blocks of 7, and a used output clears
  // its bit. The first item clears in bits 0 to 6, the second in bits 7 to 13. Numbered in
  // reverse, the first item on output 2 clears bit 1 and the second on output 1 clears bit 7:
  // 0x3FFF - 0x82 = 0x3F7D. DIO on channel 1 clears bit 13, and the auxiliary outputs clear bits 2
  // to 5.
  struct MaskCase {
    std::string what;
    std::string name;
    CustomFunctions::Arguments args;
    int32_t mask;
    uint16_t channels;
  };
  const std::vector<MaskCase> cases = {
      {"one waveform on output 1", "playWave", {w1}, 0x3FFE, 1},
      {"two single waveforms", "playWave", {w1, w2}, 0x3EFE, 2},
      {"one two-channel waveform", "playWave", {w}, 0x3EFE, 2},
      {"numbered, equal to unnumbered", "playWave", {constArg(1), w1, constArg(2), w2}, 0x3EFE, 2},
      {"numbered in reverse", "playWave", {constArg(2), w1, constArg(1), w2}, 0x3F7D, 2},
      {"one waveform on both outputs", "playWave", {constArg(1), constArg(2), w1}, 0x3FFC, 1},
      {"an output again behind another waveform", "playWave", {constArg(1), w1, constArg(1), w2}, 0x3F7E, 2},
      {"an empty first channel", "playWave", {constArg(1), e, constArg(2), w1}, 0x3EFF, 1},
      {"an empty second channel", "playWave", {constArg(1), w1, constArg(2), e}, 0x3FFE, 1},
      {"DIO output of channel 1", "playDIOWave", {w1, constArg(2)}, 0x1FFF, 1},
      {"DIO output of channel 2 lies outside", "playDIOWave", {constArg(2), w1, constArg(2)}, 0x3FFF, 1},
      {"auxiliary outputs", "playAuxWave", {w1}, 0x3FC3, 1},
      {"auxiliary outputs, numbered", "playAuxWave", {constArg(3), w1}, 0x3FC3, 1},
  };
  for (const MaskCase& c : cases) {
    PlaybackBench bench;
    const auto result = bench.call(c.name, c.args);
    ASSERT_TRUE(result->node) << c.what;
    EXPECT_EQ(result->node->playConfig.inverseChannelMask, c.mask) << c.what;
    ASSERT_TRUE(result->node->wave) << c.what;
    EXPECT_EQ(result->node->wave->channels, c.channels) << c.what;
  }
}

TEST(PlayArguments, EveryItemClearsTheTableMask) {
  PlaybackBench bench(DEVICE_TYPE_VOSKET);
  // The empty waveform on output 1 clears bit 0 here as well, which gives 0x3EFE. playWave with
  // the same two items leaves that bit set and gives 0x3EFF.
  const auto result = bench.call("setWaveDIO", {constArg(0), constArg(1), e, constArg(2), w1});
  EXPECT_EQ(result->node->playConfig.inverseChannelMask, 0x3EFE);
}

// onSecondChannel sits on the waveform in the table, which both plays share, so the second call
// overwrites what the first one set. The flag has to be checked between the calls; channelMask
// belongs to the node and keeps its value.
TEST(PlayArguments, SecondChannelFlagFollowsTheLatestPlay) {
  PlaybackBench bench;
  const auto second = bench.call("playWave", {constArg(1), e, constArg(2), w1});
  EXPECT_EQ(second->node->wave, bench.table->getWaveform("w1"));
  EXPECT_TRUE(bench.table->getWaveform("w1")->onSecondChannel);
  EXPECT_EQ(second->node->playConfig.channelMask, 2);
  const auto first = bench.call("playWave", {w1});
  EXPECT_FALSE(bench.table->getWaveform("w1")->onSecondChannel);
  EXPECT_EQ(first->node->playConfig.channelMask, 1);
}

// With two groups of two channels, outputs 3 and 4 are outputs 1 and 2 of the second group. The
// bench compiles group 0, so the mask describes that group alone. In the numbered call its one
// item is w2 on output 2, which clears bit 1 and gives 0x3FFD.
TEST(PlayArguments, ChannelsAcrossGroups) {
  PlaybackBench bench(DEVICE_TYPE_TALUMBO, 2, 0);
  const auto spread = bench.call("playWave", {w, w1});
  ASSERT_EQ(spread->node->groupWaves.size(), 2u);
  EXPECT_EQ(spread->node->groupWaves[0], bench.table->getWaveform("w"));
  EXPECT_EQ(spread->node->groupWaves[1], bench.table->getWaveform("w1"));
  EXPECT_EQ(spread->node->playConfig.inverseChannelMask, 0x3EFE);

  const auto numbered = bench.call("playWave", {constArg(3), w1, constArg(2), w2});
  EXPECT_EQ(numbered->node->groupWaves[0], bench.table->getWaveform("w2"));
  EXPECT_EQ(numbered->node->groupWaves[1], bench.table->getWaveform("w1"));
  // Block 0 belongs to the group's first item, whichever output it names.
  EXPECT_EQ(numbered->node->playConfig.inverseChannelMask, 0x3FFD);

  EXPECT_EQ(builtinError([&] {
              bench.call("playWave", {w1, w2, w1, w2, w1});
            }),
            valueError("can't play channel 5, valid values for channel are from 1 to 4", 4));
}

// The long waveform is the third channel and so belongs to the other group, yet it sets the length
// for both. This keeps the groups playing for the same time.
TEST(PlayArguments, LongestWaveformOfAllGroups) {
  PlaybackBench bench(DEVICE_TYPE_TALUMBO, 2, 0);
  bench.addWave("long", 256);
  const auto result = bench.call("playWave", {w1, w2, waveArg("long")});
  EXPECT_EQ(result->node->length, 256);
  // The compiled group's waveforms are made that long too.
  EXPECT_EQ(result->node->wave->length(), 256u);
}

// A waveform of 8 samples is too short but aligned, so it gives one warning. 20 samples pass the
// minimum of 16 and are extended to the next multiple of 8, which is 24.
TEST(PlayArguments, WaveformWarnings) {
  PlaybackBench bench;
  bench.addWave("short", 8);
  bench.addWave("odd", 20);
  bench.call("playWave", {waveArg("short")});
  bench.call("playWave", {waveArg("odd")});
  EXPECT_EQ(
      bench.warnings,
      (std::vector<std::string>{
          "minimal waveform length is 16 samples",
          "waveform 'odd' size 20 is not aligned to 8 samples and will be zero-extended to 24 samples"}));
}

// Vosket has a minimum of 32 and steps of 16. 40 samples fail the alignment alone, while 30 fail
// both checks and give two warnings, the minimum first.
TEST(PlayArguments, WaveformChecksOnVosket) {
  PlaybackBench bench(DEVICE_TYPE_VOSKET);
  bench.addWave("v40", 40);
  bench.addWave("v30", 30);
  bench.call("playWave", {waveArg("v40")});
  bench.call("playWave", {waveArg("v30")});
  EXPECT_EQ(
      bench.warnings,
      (std::vector<std::string>{
          "waveform 'v40' size 40 is not aligned to 16 samples and will be zero-extended to 48 samples",
          "minimal waveform length is 32 samples",
          "waveform 'v30' size 30 is not aligned to 16 samples and will be zero-extended to 32 samples"}));
}

TEST(PlayArguments, WaveformLookups) {
  PlaybackBench bench;
  bench.addWave("twice", 64);
  bench.table->addFileData("twice", Signal(HugePageVector<double>(64, 0.1), 1), "other/twice.csv",
                           Waveform::ORIGIN_FILE_DATA);
  bench.call("playWave", {waveArg("twice")});
  EXPECT_EQ(bench.warnings, (std::vector<std::string>{"wave twice is not unique, twice.csv used"}));

  // The file can't be read, and the error appears when the waveform is played, not when it is
  // added. Kind and position are compared, the message is not.
  bench.table->addFile("unreadable", "/nonexistent/unreadable.csv", Waveform::ORIGIN_FILE);
  const BuiltinError unreadable = builtinError([&] { bench.call("playWave", {w1, waveArg("unreadable")}); });
  EXPECT_EQ(unreadable.kind, "value");
  EXPECT_EQ(unreadable.position, 1u);

  // The name is taken from the returned waveform, since that is the one the table knows it by. It
  // was never given samples, so playing it is refused.
  const std::string empty = bench.table->newWaveform("blank")->name;
  EXPECT_EQ(builtinError([&] { bench.call("playWave", {waveArg(empty)}); }),
            valueError("tried to access uninitialized waveform", 0));
}
