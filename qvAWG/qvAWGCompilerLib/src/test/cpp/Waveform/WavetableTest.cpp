/*
 * Checks how the waveform table names, finds and prepares waveforms. Generated ones are looked up
 * by function name and arguments, file ones by a name that several files may share. The last test
 * follows a file from disk through addFile and prepareWaveform to its samples, markers and
 * warnings. The tests share no table, so the running number in names starts at 0 in each.
 */
#include "Waveform/Signal.hpp"
#include "WaveformGeneratorTestSupport.hpp"
#include "WaveformTestFiles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vextro;
using vextro::testing::GeneratorBench;

TEST(Wavetable, NamesCarryPrefixLineAndARunningNumber) {
  GeneratorBench bench;
  bench.table->currentLine = 12;
  EXPECT_EQ(bench.table->makeName("gauss"), "__gauss_12_0");
  // A new line does not restart the number: it goes from 0 to 1 here.
  bench.table->currentLine = 14;
  EXPECT_EQ(bench.table->makeName("gauss"), "__gauss_14_1");
  // The generator draws from the same counter as makeName, hence 2, and a line of -1 goes into the
  // name unchanged.
  bench.table->currentLine = -1;
  EXPECT_EQ(bench.call("zeros", {Value(int32_t(1))})->name, "__zeros_-1_2");
}

TEST(Wavetable, GeneratedWaveformsAreFoundByTypeAndValueOfEveryArgument) {
  GeneratorBench bench;
  const Signal signal(HugePageVector<double>{0.5}, 1);
  const std::vector<Value> arguments = {Value(int32_t(1024)), Value(int32_t(512)), Value(100.0)};
  const auto made = bench.table->addGenerated(signal, "gauss", arguments);
  EXPECT_EQ(bench.table->findGenerated("gauss", arguments), made);
  // 100 as an integer does not match the stored 100.0, because the type counts as well as the
  // value.
  EXPECT_FALSE(
      bench.table->findGenerated("gauss", {Value(int32_t(1024)), Value(int32_t(512)), Value(int32_t(100))}));
  EXPECT_FALSE(bench.table->findGenerated("gauss", {Value(int32_t(1024)), Value(int32_t(512))}));
  EXPECT_FALSE(bench.table->findGenerated("drag", arguments));
  const auto empty = bench.table->addGenerated(signal, "vect", {});
  EXPECT_EQ(bench.table->findGenerated("vect", {}), empty);
  // An entry stored without arguments must not answer a call that has some.
  EXPECT_EQ(bench.table->findGenerated("vect", {Value("a")}), nullptr);
  // Strings compare as text.
  const auto named = bench.table->addGenerated(signal, "flip", {Value("__w_1_0")});
  EXPECT_EQ(bench.table->findGenerated("flip", {Value(std::string("__w_1_0"))}), named);
}

TEST(Wavetable, FileWaveformsOfOneNameAreNotUniqueAndTheFirstIsFound) {
  GeneratorBench bench;
  const auto csv = bench.table->addFile("w", "w.csv", Waveform::ORIGIN_FILE);
  EXPECT_FALSE(csv->notUnique);
  const auto bin = bench.table->addFile("w", "w.bin", Waveform::ORIGIN_FILE_DATA);
  // Adding the second file also marks the waveform handed out earlier.
  EXPECT_TRUE(csv->notUnique);
  EXPECT_TRUE(bin->notUnique);
  EXPECT_EQ(bench.table->getWaveform("w"), csv);
  EXPECT_TRUE(bench.table->exists("w"));
  EXPECT_FALSE(bench.table->exists("v"));
  EXPECT_EQ(bench.table->getWaveform("v"), nullptr);
}

class WavetablePrepare : public vextro::test::WaveformFilesTest {};

TEST_F(WavetablePrepare, FilesAreCutToWholeBlocksOfTheirChannelCount) {
  struct Case {
    std::string content;
    // Counts values over all channels, while the warning counts samples per channel.
    size_t keptValues;
    std::string warning;
  };
  std::string oneChannel;
  // 1001 is 125 blocks of 8 plus 1, so 1000 remain.
  for (int i = 0; i < 1001; ++i) {
    oneChannel += "0.5\n";
  }
  std::string twoChannels;
  // 1002 is 250 blocks of 4 plus 2, so 1000 samples of two channels remain, 2000 values.
  for (int i = 0; i < 1002; ++i) {
    twoChannels += "0.5,0.25\n";
  }
  const std::string note = " samples (should be a multiple of 8 samples for single channel or 4 samples for "
                           "dual channel waveforms)";
  const std::vector<Case> cases = {
      {oneChannel, 1000, "waveform 'w' cut down to playable length from 1001 to 1000" + note},
      {twoChannels, 2000, "waveform 'w' cut down to playable length from 1002 to 1000" + note},
      {"0.5\n0.5\n0.5\n0.5\n0.5\n0.5\n0.5\n0.5\n", 8, ""},
  };
  for (const Case& c : cases) {
    // A new table per case, since each adds a waveform named "w" and expects only its own warning.
    GeneratorBench bench;
    const auto waveform = bench.table->addFile("w", writeFile("w.csv", c.content), Waveform::ORIGIN_FILE);
    bench.table->prepareWaveform(waveform);
    EXPECT_EQ(waveform->samples.size(), c.keptValues);
    EXPECT_EQ(waveform->markers.size(), c.keptValues);
    EXPECT_EQ(bench.warnings,
              c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    // Read once: a second preparation neither reads nor warns again.
    bench.table->prepareWaveform(waveform);
    EXPECT_EQ(bench.warnings.size(), c.warning.empty() ? 0u : 1u);
  }
}
