/*
 * Checks what the play, prefetch and table functions emit, and the waveforms they combine on the
 * way. A call on a PlaybackBench returns an instruction list and a node; the tests compare the
 * listing, then follow the node to its waveform, length, offset register and playConfig. Several
 * waveforms for one core become a single interleaved one, kept in the bench's table so that later
 * calls find it again. With two cores, a core that has nothing to play waits instead, or plays
 * without a waveform, depending on the device settings. The rest covers refusals, memory limits
 * and parameter placeholders.
 */
#include "Builtins/CustomFunctions.hpp"

#include "CodeGen/Node.hpp"
#include "Messages/ErrorMessages.hpp"
#include "PlaybackTestSupport.hpp"
#include "Waveform/Waveform.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace vextro;
using namespace vextro::testing;
using namespace vextro::testing::playback;

TEST(PlaybackBuiltins, PlaySingleWaveform) {
  PlaybackBench bench;
  const auto result = bench.call("playWave", {w1});
  EXPECT_EQ(listing(*result), (std::vector<std::string>{"[play]"}));
  ASSERT_EQ(result->values.size(), 1u);
  EXPECT_EQ(result->values[0].varType, VAR_TYPE_VOID);
  EXPECT_EQ(result->values[0].reg, -1);
  const Node& play = *result->node;
  EXPECT_EQ(play.kind, NodeKind::Play);
  EXPECT_EQ(play.wave, bench.table->getWaveform("w1"));
  EXPECT_TRUE(play.wave->used);
  EXPECT_EQ(play.playConfig.rate, -1);
  EXPECT_EQ(play.length, 64);
  EXPECT_EQ(play.valueRegister, 0);
  EXPECT_EQ(play.playConfig.triggerIndex, 0);
  EXPECT_FALSE(play.playConfig.now);
  EXPECT_FALSE(play.playConfig.secondaryMask);
  // With a single core the list has one entry, the very waveform the node plays, so comparing the
  // shared pointers is enough.
  EXPECT_EQ(play.groupWaves, (std::vector<std::shared_ptr<Waveform>>{play.wave}));
  EXPECT_TRUE(bench.call("playWaveNow", {w1})->node->playConfig.now);
}

// Waveforms given together are merged into one whose channels are the arguments in order and whose
// length is that of the longest. Function name and arguments identify the result, so a repeated
// call returns the same object and raises refCount from 1 to 2. The warning is compared before the
// second call, while the list holds the first call's warning alone.
TEST(PlaybackBuiltins, CombinedWaveformMadeOnce) {
  PlaybackBench bench;
  bench.addWave("a", 32, 1, 0.25);
  bench.addWave("b", 48, 1, 0.75);
  const auto first = bench.call("playWave", {waveArg("a"), waveArg("b")});
  const std::shared_ptr<Waveform> combined = first->node->wave;
  ASSERT_TRUE(combined);
  EXPECT_EQ(combined->channels, 2);
  EXPECT_EQ(combined->length(), 48u);
  EXPECT_EQ(combined->generatorName, "playWave");
  EXPECT_EQ(combined->refCount, 1u);
  EXPECT_EQ(first->node->length, 48);
  EXPECT_EQ(first->node->playConfig.inverseChannelMask, 0x3EFE);
  EXPECT_EQ(bench.warnings, (std::vector<std::string>{ErrorMessages::text(193)}));
  // Samples are interleaved by frame, a at even and b at odd indices. a ends after 32 frames and
  // is filled with zeros up to 48. 0.25 and 0.75 are exact in binary, so plain equality works.
  for (size_t frame = 0; frame < 48; ++frame) {
    EXPECT_EQ(combined->samples[2 * frame], frame < 32 ? 0.25 : 0.0) << frame;
    EXPECT_EQ(combined->samples[2 * frame + 1], 0.75) << frame;
  }

  const auto second = bench.call("playWave", {waveArg("a"), waveArg("b")});
  EXPECT_EQ(second->node->wave, combined);
  EXPECT_EQ(combined->refCount, 2u);
  // playWaveNow combines under its own name.
  EXPECT_NE(bench.call("playWaveNow", {waveArg("a"), waveArg("b")})->node->wave, combined);

  PlaybackBench prefetched;
  prefetched.addWave("a", 32);
  prefetched.addWave("b", 48);
  // prefetch has to combine under the name playWave. With a name of its own, the later play would
  // build a second waveform and the fetched one would go unused.
  const auto fetch = prefetched.call("prefetch", {waveArg("a"), waveArg("b")});
  EXPECT_EQ(listing(*fetch), (std::vector<std::string>{"[unknown]"}));
  EXPECT_EQ(fetch->node->kind, NodeKind::Prefetch);
  EXPECT_EQ(fetch->node->length, 48);
  EXPECT_EQ(prefetched.call("playWave", {waveArg("a"), waveArg("b")})->node->wave, fetch->node->wave);
}

// A core without a waveform of its own emits a dummy play node, loads a cycle count into register
// 1 and stores it to 30, so that it stays in step with the core that plays. A zero waveform as
// long as the play must exist as well and be marked used.
TEST(PlaybackBuiltins, WaitInPlaceOfAPlay) {
  // Two cores, compiling the second: the first one plays.
  struct WaitCase {
    std::string what;
    DeviceType deviceType;
    std::string name;
    CustomFunctions::Arguments args;
    double cycles;
    uint32_t zerosLength;
  };
  // At rate -1 Talumbo takes 4 samples a cycle: 64 / 4 = 16 and 128 / 4 = 32. At higher rates a
  // step doubles the wait: 67 at 2, 134 at 3, and 536 at 5. Indexed forms add 3, as in 32 / 4 + 3
  // = 11, and auxiliary forms multiply by 4 after that. On Vosket at rate 0, 64 / 8 - 3 gives 5,
  // while 8 samples would give 1 - 3 and are held at 0.
  const std::vector<WaitCase> cases = {
      {"Talumbo, rate -1", DEVICE_TYPE_TALUMBO, "playWave", {constArg(1), w1}, 16, 64},
      {"Talumbo, rate 3", DEVICE_TYPE_TALUMBO, "playWave", {constArg(1), w1, constArg(3)}, 134, 64},
      {"Vosket, rate 0", DEVICE_TYPE_VOSKET, "playWave", {constArg(1), w1, constArg(0)}, 5, 64},
      {"Vosket, rate 2", DEVICE_TYPE_VOSKET, "playWave", {constArg(1), w1, constArg(2)}, 32, 64},
      {"Vosket, never below 0",
       DEVICE_TYPE_VOSKET,
       "playWave",
       {constArg(1), waveArg("w8"), constArg(0)},
       0,
       8},
      {"the longest of all groups", DEVICE_TYPE_TALUMBO, "playWave", {constArg(1), waveArg("w128")}, 32, 128},
      {"indexed, 3 more",
       DEVICE_TYPE_TALUMBO,
       "playWaveIndexed",
       {constArg(1), w1, constArg(0), constArg(32)},
       11,
       32},
      {"prefetch indexed waits too",
       DEVICE_TYPE_TALUMBO,
       "prefetchIndexed",
       {constArg(1), w1, constArg(0), constArg(32)},
       11,
       32},
      {"DIO", DEVICE_TYPE_TALUMBO, "playDIOWave", {constArg(1), w1, constArg(2)}, 67, 64},
      // Auxiliary channels count 4 to a core, so channel 1 is the first core's.
      {"auxiliary, 4 times at rate 5", DEVICE_TYPE_TALUMBO, "playAuxWave", {constArg(1), w1}, 4 * 536, 64},
      {"auxiliary indexed",
       DEVICE_TYPE_TALUMBO,
       "playAuxWaveIndexed",
       {constArg(1), w1, constArg(0), constArg(64)},
       4 * (536 + 3),
       64},
  };
  for (const WaitCase& c : cases) {
    PlaybackBench bench(c.deviceType, 2, 1);
    bench.addWave("w8", 8);
    const auto result = bench.call(c.name, c.args);
    EXPECT_EQ(listing(*result),
              (Expected() << bench.builders.dummyPlayNode() << bench.builders.addi(1, 0, c.cycles)
                          << bench.builders.suser(1, 30))
                  .lines())
        << c.what;
    EXPECT_EQ(result->node->kind, NodeKind::DummyPlay) << c.what;
    const auto zeros = bench.zeros(c.zerosLength);
    ASSERT_TRUE(zeros) << c.what;
    EXPECT_TRUE(zeros->used) << c.what;
  }
}

// groupWaves has one entry per core, with nullptr for a core that plays nothing. The waiting core
// still lists what the other one plays, although its own instructions don't use it.
TEST(PlaybackBuiltins, OtherCoresWaveforms) {
  PlaybackBench second(DEVICE_TYPE_TALUMBO, 2, 1);
  const auto dummy = second.call("playWave", {constArg(1), w1});
  EXPECT_EQ(dummy->node->groupWaves,
            (std::vector<std::shared_ptr<Waveform>>{second.table->getWaveform("w1"), nullptr}));

  PlaybackBench explicitPrefetch(DEVICE_TYPE_VOSKET, 2, 1);
  // This setting must be made before the call. With it the idle core emits a real play marked
  // noWave, with the other core's length, instead of a dummy and a wait, and so no zero waveform
  // is made.
  explicitPrefetch.config.wideAddressing = true;
  const auto play = explicitPrefetch.call("playWave", {constArg(1), w1});
  EXPECT_EQ(listing(*play), (std::vector<std::string>{"[play]"}));
  EXPECT_FALSE(play->node->wave);
  EXPECT_TRUE(play->node->playConfig.noWave);
  EXPECT_EQ(play->node->length, 64);
  EXPECT_EQ(play->node->groupWaves,
            (std::vector<std::shared_ptr<Waveform>>{explicitPrefetch.table->getWaveform("w1"), nullptr}));
  EXPECT_FALSE(explicitPrefetch.zeros(64));

  PlaybackBench first(DEVICE_TYPE_TALUMBO, 2, 0);
  const auto three = first.call("playWave", {w1, w2, w3});
  ASSERT_EQ(three->node->groupWaves.size(), 2u);
  EXPECT_EQ(three->node->groupWaves[0], three->node->wave);
  EXPECT_EQ(first.table->getWaveform(three->node->wave->name), three->node->wave);
  EXPECT_EQ(three->node->groupWaves[1], first.table->getWaveform("w3"));

  // The compiled core's pair goes into the waveform table, but the pair for the other core must
  // stay out of it and unused, or this core would carry samples it never plays. It is still
  // remembered, since the repeated call returns the same object.
  const auto four = first.call("playWave", {w1, w2, w3, w4});
  const std::shared_ptr<Waveform> other = four->node->groupWaves.at(1);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->channels, 2);
  EXPECT_EQ(other->generatorName, "playWave");
  const auto& compilerTable = first.table->waveforms();
  EXPECT_EQ(std::find(compilerTable.begin(), compilerTable.end(), other), compilerTable.end());
  EXPECT_FALSE(other->used);
  EXPECT_EQ(first.call("playWave", {w1, w2, w3, w4})->node->groupWaves.at(1), other);
}

// On Vosket, prefetching depends on wideAddressing, which is why the same bench refuses first and
// accepts after the switch. A core with nothing to fetch emits nothing here, unlike playWave,
// which would wait. prefetchIndexed on Talumbo does wait, as the table of waits shows.
TEST(PlaybackBuiltins, Prefetch) {
  PlaybackBench vosketBench(DEVICE_TYPE_VOSKET);
  EXPECT_EQ(builtinError([&] { vosketBench.call("prefetch", {w1}); }),
            callError("explicit prefetch is not supported on this HW type"));
  EXPECT_EQ(builtinError([&] {
              vosketBench.call("prefetchIndexed", {w1, constArg(0), constArg(64)});
            }),
            callError("explicit prefetch is not supported on this HW type"));
  vosketBench.config.wideAddressing = true;
  const auto fetch = vosketBench.call("prefetch", {w1});
  EXPECT_EQ(fetch->node->kind, NodeKind::Prefetch);
  EXPECT_EQ(fetch->node->wave, vosketBench.table->getWaveform("w1"));
  EXPECT_EQ(fetch->node->length, 64);
  const auto indexed = vosketBench.call("prefetchIndexed", {w1, varArg(9), constArg(16)});
  EXPECT_EQ(indexed->node->kind, NodeKind::Prefetch);
  EXPECT_EQ(indexed->node->valueRegister, 9);
  EXPECT_EQ(indexed->node->length, 16);

  // Nothing to fetch for the compiled core.
  PlaybackBench second(DEVICE_TYPE_TALUMBO, 2, 1);
  EXPECT_TRUE(listing(*second.call("prefetch", {constArg(1), w1})).empty());
  PlaybackBench explicitSecond(DEVICE_TYPE_VOSKET, 2, 1);
  explicitSecond.config.wideAddressing = true;
  EXPECT_TRUE(
      listing(*explicitSecond.call("prefetchIndexed", {constArg(1), w1, constArg(0), constArg(8)})).empty());
}

TEST(PlaybackBuiltins, Indexed) {
  PlaybackBench bench;
  EXPECT_TRUE(listing(*bench.call("playWaveIndexed", {w1, constArg(0), constArg(0)})).empty());
  EXPECT_EQ(bench.warnings,
            (std::vector<std::string>{"playWaveIndexed length is 0, no wave will be played"}));

  // A constant offset needs a register: 8 is loaded into register 1, and a SetVar node comes
  // before the play that reads it. result->node is then the SetVar, and the play is its next. An
  // offset that is already in a register needs neither, so that listing is just the play.
  const auto constOffset = bench.call("playWaveIndexed", {w1, constArg(8), constArg(32)});
  EXPECT_EQ(listing(*constOffset),
            (Expected() << bench.builders.addi(1, 0, 8) << bench.builders.setVarNode(1)
                        << bench.builders.playNode(nullptr, false, -1, 0, false, 1, 32, 0))
                .lines());
  const Node& setVar = *constOffset->node;
  EXPECT_EQ(setVar.kind, NodeKind::SetVar);
  EXPECT_EQ(setVar.valueRegister, 1);
  ASSERT_TRUE(setVar.next);
  EXPECT_EQ(setVar.next, constOffset->asmList.back().node);
  EXPECT_EQ(setVar.next->wave, bench.table->getWaveform("w1"));
  EXPECT_EQ(setVar.next->valueRegister, 1);
  EXPECT_EQ(setVar.next->length, 32);
  EXPECT_EQ(setVar.next->playConfig.inverseChannelMask, 0x3FFE);
  EXPECT_TRUE(setVar.next->groupWaves.empty());

  const auto varOffset = bench.call("playWaveIndexedNow", {w1, varArg(7), constArg(64)});
  EXPECT_EQ(listing(*varOffset), (std::vector<std::string>{"[play]"}));
  EXPECT_EQ(varOffset->node->valueRegister, 7);
  EXPECT_TRUE(varOffset->node->playConfig.now);

  const auto combined = bench.call("playWaveIndexed", {w1, w2, varArg(7), constArg(64)});
  EXPECT_EQ(combined->node->wave->generatorName, "playWaveIndexed");
  EXPECT_EQ(combined->node->playConfig.inverseChannelMask, 0x3EFE);
}

// The waveform has 64 samples. Offset 70 lies beyond its end and is reported at index 1; 10 + 60 =
// 70 is blamed on the length, at index 2, and so is a length of -1. The bench has two cores so
// that three waveforms fit, and the last row fails for its missing offset, not for too many
// channels.
TEST(PlaybackBuiltins, IndexedRefusals) {
  const std::vector<std::pair<CustomFunctions::Arguments, BuiltinError>> cases = {
      {{w1, constArg(70), constArg(10)},
       valueError("playWaveIndexed offset is higher than the waveform length itself", 1)},
      {{w1, constArg(10), constArg(60)},
       valueError("playWaveIndexed length is too long for the given offset", 2)},
      {{w1, constArg(0), constArg(65)},
       valueError("playWaveIndexed length is too long for the given offset", 2)},
      {{w1, constArg(0), constArg(-1)},
       valueError("playWaveIndexed length is too long for the given offset", 2)},
      {{w1, constArg(0), varArg(4)},
       callError("playWaveIndexed expects the number of samples to play as a const argument")},
      {{w1, constArg(0)},
       callError("function 'playWaveIndexed' expects at least 3 argument(s), 2 arguments given")},
      {{w1, w2, w3}, callError("playWaveIndexed expects an offset and a length, just one parameter given")},
  };
  for (const auto& c : cases) {
    PlaybackBench bench(DEVICE_TYPE_TALUMBO, 2);
    EXPECT_EQ(builtinError([&] { bench.call("playWaveIndexed", c.first); }), c.second) << c.second.message;
  }
}

TEST(PlaybackBuiltins, DigitalTriggerPlay) {
  PlaybackBench bench(DEVICE_TYPE_VOSKET);
  const auto result = bench.call("playWaveDigTrigger", {constArg(2), waveArg("w128")});
  EXPECT_EQ(result->node->playConfig.triggerIndex, 2);
  EXPECT_EQ(result->node->wave, bench.table->getWaveform("w128"));
  // The index is checked before the waveform: {3, w1} is refused for the 3, although the 64
  // samples of w1 are also below the minimum of 128.
  const std::vector<std::pair<CustomFunctions::Arguments, BuiltinError>> refusals = {
      {{constArg(1), w1},
       callError("minimal waveform length for playWaveDigTrigger() command is 128 samples")},
      {{constArg(3), w1}, callError("'playWaveDigTrigger' index must be 1 or 2")},
      {{w1, w1}, callError("function 'playWaveDigTrigger' expects (const) as argument")},
      {{}, callError("function 'playWaveDigTrigger' expects at least 1 argument(s), 0 arguments given")},
  };
  for (const auto& c : refusals) {
    EXPECT_EQ(builtinError([&] { bench.call("playWaveDigTrigger", c.first); }), c.second) << c.second.message;
  }
  PlaybackBench talumboBench;
  EXPECT_EQ(builtinError([&] {
              talumboBench.call("playWaveDigTrigger", {constArg(1), waveArg("w128")});
            }),
            callError("function 'playWaveDigTrigger' not supported on Pellas devices"));
}

// The four auxiliary slots are interleaved into one waveform that still counts as a single
// channel, so 64 frames take 4 * 64 samples. Unused slots hold zeros. The plain form leaves the
// node's length at 0 and groupWaves empty; the indexed form sets the length from its argument.
TEST(PlaybackBuiltins, AuxiliaryPlay) {
  PlaybackBench bench;
  const auto result = bench.call("playAuxWave", {w1});
  const Node& play = *result->node;
  EXPECT_EQ(play.playConfig.rate, 5);
  EXPECT_EQ(play.playConfig.inverseChannelMask, 0x3FC3);
  EXPECT_TRUE(play.playConfig.secondaryMask);
  EXPECT_EQ(play.length, 0);
  EXPECT_TRUE(play.groupWaves.empty());
  const std::shared_ptr<Waveform> combined = play.wave;
  EXPECT_EQ(combined->generatorName, "playAuxWave");
  EXPECT_EQ(combined->channels, 1);
  ASSERT_EQ(combined->samples.size(), 4 * 64u);
  for (size_t frame = 0; frame < 64; ++frame) {
    EXPECT_EQ(combined->samples[4 * frame], 0.125) << frame;
    for (size_t slot = 1; slot < 4; ++slot) {
      EXPECT_EQ(combined->samples[4 * frame + slot], 0.0) << frame;
    }
  }
  // Free slots are filled with the zero waveform of the same length. Its name is read from the
  // bench, because the combined waveform lists its sources by name.
  const std::string zeros = bench.zeros(64)->name;
  EXPECT_EQ(combined->generatorArgs,
            (std::vector<Value>{Value("w1"), Value(zeros), Value(zeros), Value(zeros)}));

  // Four waveforms fill every slot; a numbered one its own.
  const auto full = bench.call("playAuxWave", {w1, w2, w3, w4});
  EXPECT_EQ(full->node->wave->generatorArgs,
            (std::vector<Value>{Value("w1"), Value("w2"), Value("w3"), Value("w4")}));
  const auto third = bench.call("playAuxWave", {constArg(3), w2});
  EXPECT_EQ(third->node->wave->generatorArgs,
            (std::vector<Value>{Value(zeros), Value(zeros), Value("w2"), Value(zeros)}));

  const auto indexed = bench.call("playAuxWaveIndexed", {w1, varArg(5), constArg(32)});
  EXPECT_EQ(indexed->node->wave->generatorName, "playAuxWaveIndexed");
  EXPECT_EQ(indexed->node->wave->generatorArgs, combined->generatorArgs);
  EXPECT_EQ(indexed->node->length, 32);
  EXPECT_EQ(indexed->node->playConfig.rate, 5);
  EXPECT_TRUE(indexed->node->playConfig.secondaryMask);
}

TEST(PlaybackBuiltins, AuxiliaryRefusals) {
  PlaybackBench bench;
  bench.addWave("pair", 64, 2);
  // The lowest auxiliary rate is 5. playAuxWave subtracts 2 first, so 6 becomes 4 and is refused,
  // while playAuxWaveIndexed takes its 4 unchanged. A waveform with two channels is refused at its
  // own index, since a slot holds one channel.
  const std::vector<PlayRefusal> cases = {
      {"playAuxWave",
       {w1, constArg(6)},
       callError("playAuxWave sample rate can not be greater than 14.0 MHz")},
      {"playAuxWaveIndexed",
       {w1, constArg(0), constArg(8), constArg(4)},
       callError("playAuxWaveIndexed sample rate can not be greater than 14.0 MHz")},
      {"playAuxWave",
       {waveArg("pair")},
       valueError("wave 'pair' expected to have 1 channel(s) but has 2", 0)},
      {"playAuxWave",
       {w1, waveArg("pair")},
       valueError("wave 'pair' expected to have 1 channel(s) but has 2", 1)},
      {"playAuxWave",
       {constArg(2), waveArg("pair")},
       valueError("wave 'pair' expected to have 1 channel(s) but has 2", 2)},
      {"playAuxWave",
       {},
       callError("function 'playAuxWave' expects at least 1 argument(s), 0 arguments given")},
  };
  for (const PlayRefusal& c : cases) {
    EXPECT_EQ(builtinError([&] { bench.call(c.name, c.args); }), c.expected) << c.expected.message;
  }
  PlaybackBench vosketBench(DEVICE_TYPE_VOSKET);
  // The empty argument list shows that the device is checked first. Otherwise the error would be
  // about the missing argument.
  for (const std::string name : {"playAuxWave", "playAuxWaveIndexed"}) {
    EXPECT_EQ(builtinError([&] { vosketBench.call(name, {}); }),
              callError("function '" + name + "' not supported on Sirel devices"));
  }
}

TEST(PlaybackBuiltins, DioPlay) {
  PlaybackBench bench;
  const auto result = bench.call("playDIOWave", {w1, constArg(2)});
  EXPECT_EQ(result->node->playConfig.rate, 2);
  EXPECT_EQ(result->node->playConfig.inverseChannelMask, 0x1FFF);
  EXPECT_EQ(result->node->length, 64);
  EXPECT_TRUE(result->node->groupWaves.empty());
  // DIO needs a rate of at least 2. Leaving it out is refused just like 1, so there is no usable
  // default.
  for (const CustomFunctions::Arguments& args :
       std::vector<CustomFunctions::Arguments>{{w1}, {w1, constArg(1)}}) {
    EXPECT_EQ(builtinError([&] { bench.call("playDIOWave", args); }),
              callError("playDIOWave sample rate can not be greater than 450 MHz"));
  }
}

TEST(PlaybackBuiltins, DioTable) {
  PlaybackBench bench(DEVICE_TYPE_VOSKET);
  const auto entry = bench.call("setWaveDIO", {constArg(3), w1});
  const Node& table = *entry->node;
  EXPECT_EQ(table.kind, NodeKind::Table);
  EXPECT_EQ(table.tableIndex, 3);
  EXPECT_EQ(table.wave, bench.table->getWaveform("w1"));
  EXPECT_EQ(table.length, 64);
  EXPECT_EQ(table.playConfig.inverseChannelMask, 0x3FFE);

  EXPECT_EQ(builtinError([&] {
              bench.call("setWaveDIO", {cvarArg(1), w1});
            }),
            callError("setWaveDIO expects a const as the first argument"));
  EXPECT_EQ(builtinError([&] { bench.call("setWaveDIO", {constArg(1)}); }),
            callError("function 'setWaveDIO' expects at least 2 argument(s), 1 arguments given"));
  PlaybackBench talumboBench;
  EXPECT_EQ(builtinError([&] {
              talumboBench.call("setWaveDIO", {constArg(1), w1});
            }),
            callError("function 'setWaveDIO' not supported on Pellas devices"));

  // 64 samples take 128 bytes: two entries fill a memory of 256.
  PlaybackBench small(DEVICE_TYPE_VOSKET);
  // The size has to be lowered before the first entry. The first two entries share index 0 yet
  // both count, because it is the waveforms that take memory: 128 + 128 fills the 256 bytes, and
  // the third one fails.
  small.constants.waveformMemorySize = 256;
  small.call("setWaveDIO", {constArg(0), w1});
  small.call("setWaveDIO", {constArg(0), w2});
  EXPECT_EQ(builtinError([&] {
              small.call("setWaveDIO", {constArg(1), w3});
            }),
            callError("setWaveDIO waveform too long; cache memory full"));
}

// A waveform that is a parameter placeholder has no samples yet, so one of them anywhere in the
// list suppresses the whole call, even when it belongs to the other core. The result still has its
// one value, so the call can be used like a finished one.
TEST(PlaybackBuiltins, ParameterPlaceholdersEmitNothing) {
  const EvalResultValue placeholder = asParameter(waveArg(""));
  const std::vector<std::pair<std::string, CustomFunctions::Arguments>> cases = {
      {"playWave", {placeholder}},
      {"playWave", {w1, placeholder}},
      {"prefetch", {constArg(1), placeholder}},
      {"playWaveIndexed", {placeholder, constArg(0), constArg(8)}},
      {"playAuxWave", {placeholder}},
      {"playDIOWave", {placeholder, constArg(2)}},
  };
  for (const auto& [name, args] : cases) {
    PlaybackBench bench;
    const auto result = bench.call(name, args);
    EXPECT_TRUE(result->asmList.empty()) << name;
    EXPECT_EQ(result->values.size(), 1u) << name;
  }
  PlaybackBench two(DEVICE_TYPE_TALUMBO, 2, 0);
  EXPECT_TRUE(two.call("playWave", {w1, w2, placeholder})->asmList.empty());
  PlaybackBench vosketBench(DEVICE_TYPE_VOSKET);
  EXPECT_TRUE(vosketBench.call("setWaveDIO", {constArg(0), placeholder})->asmList.empty());
}

// The rate is limited where a wait is computed, which is why the bench compiles the core that
// doesn't play. 31 is the highest rate accepted there. playAuxWave subtracts 2 first, so 34 is the
// first value that fails. Index 2 is the rate, which the message calls argument 3.
TEST(PlaybackBuiltins, RateBeyondThePlayDuration) {
  PlaybackBench bench(DEVICE_TYPE_TALUMBO, 2, 1);
  EXPECT_EQ(builtinError([&] {
              bench.call("playWave", {constArg(1), w1, constArg(32)});
            }),
            valueError("argument 3 (rate) of playWave out of range, positive overflow", 2));
  EXPECT_EQ(builtinError([&] {
              bench.call("playAuxWave", {constArg(1), w1, constArg(34)});
            }),
            valueError("argument 3 (rate) of playAuxWave out of range, positive overflow", 2));
  EXPECT_EQ(bench.call("playWave", {constArg(1), w1, constArg(31)})->asmList.front().node->kind,
            NodeKind::DummyPlay);
  // A play with waveform computes no duration.
  PlaybackBench first(DEVICE_TYPE_TALUMBO, 2, 0);
  EXPECT_EQ(first.call("playWave", {constArg(1), w1, constArg(32)})->node->playConfig.rate, 32);
}
