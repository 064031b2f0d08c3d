/*
 * Tests how the Wavetable names, finds and copies waveforms, reads and trims their files, lays
 * them out in device memory and lists them as JSON. A waveform enters by addFile, addFileData,
 * addGenerated or newWaveform. A file's content is read later, by prepareWaveform or, for used
 * waveforms, by updateWaveforms, which then hands out addresses behind a header. The fixture makes
 * its table at the first use and gathers the messages, so a test that resets the table starts
 * again from the base address.
 */
#include "DeviceConstants.hpp"
#include "ValueException.hpp"
#include "VectorTransferCallbacks.hpp"
#include "Waveform/Signal.hpp"
#include "Waveform/Wavetable.hpp"
#include "WaveformTestFiles.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vextro;

namespace {

class WavetableTest : public vextro::test::WaveformFilesTest {
protected:
  static constexpr uint32_t base = 0xd0000000;

  Wavetable& table() {
    if (!m_table) {
      m_table = std::make_unique<Wavetable>(&m_constants, base, 0, "");
      m_table->setMessageCallback([this](const std::string& text) { m_messages.push_back(text); });
    }
    return *m_table;
  }

  std::shared_ptr<Waveform> usedFile(const std::string& name, size_t values) {
    std::string text;
    for (size_t i = 0; i < values; ++i) {
      text += "0.5\n";
    }
    auto waveform = table().addFile(name, writeFile(name + ".csv", text), Waveform::ORIGIN_FILE);
    waveform->used = true;
    return waveform;
  }

  std::shared_ptr<Waveform> usedGenerated(size_t values) {
    Signal signal(values, 1);
    for (size_t i = 0; i < values; ++i) {
      signal.append(0, 0.25);
    }
    auto waveform = table().addGenerated(signal, "ones", {Value(static_cast<int32_t>(values))});
    waveform->used = true;
    return waveform;
  }

  // Stands before m_table, which is given its address: members are destroyed in reverse order, so
  // the constants outlive the table.
  DeviceConstants m_constants = getDeviceConstants(DEVICE_TYPE_TALUMBO);
  std::unique_ptr<Wavetable> m_table;
  std::vector<std::string> m_messages;
};

class WavetableCancelAnswer : public CancelCallback {
public:
  bool cancel() const override { return true; }
};

std::string wavetableErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const WavetableException& e) {
    return e.what();
  }
  return "no error";
}

} // namespace

TEST_F(WavetableTest, NamesCountOnAcrossLinesAndCopies) {
  table().currentLine = 12;
  EXPECT_EQ(table().newWaveform("gauss")->name, "__gauss_12_0");
  table().currentLine = 14;
  const auto second = table().newWaveform("gauss");
  EXPECT_EQ(second->name, "__gauss_14_1");
  table().currentLine = 20;
  second->refCount = 3;
  second->modified = true;
  second->used = true;
  second->samples = {1, 2};
  // The copy is named after its source's full name, hence the four underscores. It starts with one
  // reference and unmodified, but keeps the samples and the used mark.
  const auto copy = table().copyWaveform(second);
  EXPECT_EQ(copy->name, "____gauss_14_1_20_2");
  EXPECT_EQ(copy->refCount, 1u);
  EXPECT_FALSE(copy->modified);
  EXPECT_TRUE(copy->used);
  EXPECT_EQ(copy->samples, second->samples);
  table().currentLine = -1;
  EXPECT_EQ(table().makeName("w"), "__w_-1_3");
  EXPECT_EQ(table().getWaveform("____gauss_14_1_20_2"), copy);
  EXPECT_EQ(table().getWaveform("nosuch"), nullptr);
  EXPECT_FALSE(table().exists("nosuch"));
}

TEST_F(WavetableTest, FilesOfOneNameAreNotUniqueAndTheFirstIsFound) {
  const auto csv = table().addFile("w", "/waves/w.csv", Waveform::ORIGIN_FILE);
  EXPECT_FALSE(csv->notUnique);
  Signal data(2, 2);
  data.append(1, 0.5);
  data.append(2, -0.5);
  const auto raw = table().addFileData("w", data, "/waves/w.bin", Waveform::ORIGIN_FILE_DATA);
  const auto third = table().addFile("w", "/other/w.csv", Waveform::ORIGIN_FILE);
  // The mark is also set on entries added earlier: csv was still unique before raw came.
  EXPECT_TRUE(csv->notUnique);
  EXPECT_TRUE(raw->notUnique);
  EXPECT_TRUE(third->notUnique);
  EXPECT_EQ(table().getWaveform("w"), csv);
  EXPECT_EQ(table().waveforms().size(), 3u);
  EXPECT_EQ(csv->file->layout, 0);
  EXPECT_EQ(csv->file->rowsAreSamples, 1);
  EXPECT_EQ(csv->file->integerWords, 1);
  EXPECT_EQ(raw->samples, (std::vector<double>{0.5, -0.5}));
  EXPECT_EQ(raw->markerMasks, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(raw->channels, 2);
  EXPECT_EQ(raw->address, base);
  EXPECT_EQ(raw->file->path, "/waves/w.bin");
  // A copy of a file waveform shares its file description.
  EXPECT_EQ(table().copyWaveform(raw)->file, raw->file);
}

TEST_F(WavetableTest, FindsGeneratedWaveformsOfEqualKindsAndValues) {
  const Signal signal(0, 1);
  const std::vector<Value> doubles = {Value(1024), Value(512), Value(100.0)};
  const auto gauss = table().addGenerated(signal, "gauss", doubles);
  EXPECT_EQ(gauss->origin, Waveform::ORIGIN_GENERATED);
  EXPECT_EQ(gauss->generatorName, "gauss");
  EXPECT_EQ(table().findGenerated("gauss", doubles), gauss);
  // An int 100 isn't a double 100.0: arguments must agree in kind as well as in value.
  EXPECT_EQ(table().findGenerated("gauss", {Value(1024), Value(512), Value(100)}), nullptr);
  EXPECT_EQ(table().findGenerated("gauss", {Value(1024), Value(512)}), nullptr);
  EXPECT_EQ(table().findGenerated("Gauss", doubles), nullptr);
  const auto noArguments = table().addGenerated(signal, "zeros", {});
  EXPECT_EQ(table().findGenerated("zeros", {}), noArguments);
  const auto text = table().addGenerated(signal, "vect", {Value("a")});
  EXPECT_EQ(table().findGenerated("vect", {Value("a")}), text);
  EXPECT_EQ(table().findGenerated("vect", {Value(true)}), nullptr);
  // -0.0 and 0.0 compare equal as doubles, so they count as the same argument.
  const auto zeroPhase = table().addGenerated(signal, "sine", {Value(64), Value(-0.0)});
  EXPECT_EQ(table().findGenerated("sine", {Value(64), Value(0.0)}), zeroPhase);

  // A modified waveform drops out of the search, so the later one with the same arguments is found
  // although the first was added before it.
  gauss->modified = true;
  EXPECT_EQ(table().findGenerated("gauss", doubles), nullptr);
  const auto again = table().addGenerated(signal, "gauss", doubles);
  EXPECT_EQ(table().findGenerated("gauss", doubles), again);
  // A file waveform is never a generator result.
  table().addFile("f", "/f.csv", Waveform::ORIGIN_FILE)->generatorName = "sine";
  EXPECT_EQ(table().findGenerated("sine", {}), nullptr);
  // An untyped value can be stored but not compared: the search throws instead of reporting no
  // match.
  table().addGenerated(signal, "marker", {Value()});
  EXPECT_THROW(table().findGenerated("marker", {Value()}), ValueException);
}

TEST_F(WavetableTest, PreparingCutsFileWaveformsToPlayableLengths) {
  struct CutCase {
    std::string text;
    uint16_t channels;
    size_t kept;
    std::string warning;
  };
  std::string single;
  std::string pairs;
  for (int i = 0; i < 1001; ++i) {
    single += "0.5\n";
  }
  for (int i = 0; i < 1002; ++i) {
    pairs += "0.5,0.25\n";
  }
  // 1001 samples hold 125 whole groups of 8, or 1000. 1002 rows of two channels hold 250 groups of
  // 4, or 1000 samples, which are 2000 values. The third text lacks one four-character line and
  // needs no cut; the empty one yields no channels and no warning.
  const std::vector<CutCase> cases = {
      {single, 1, 1000,
       "waveform 'w' cut down to playable length from 1001 to 1000 samples (should be a multiple of 8 "
       "samples "
       "for single channel or 4 samples for dual channel waveforms)"},
      {pairs, 2, 2000,
       "waveform 'w' cut down to playable length from 1002 to 1000 samples (should be a multiple of 8 "
       "samples "
       "for single channel or 4 samples for dual channel waveforms)"},
      {single.substr(4), 1, 1000, ""},
      {"", 0, 0, ""},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.kept);
    m_table.reset();
    m_messages.clear();
    const auto waveform = table().addFile("w", writeFile("w.csv", c.text), Waveform::ORIGIN_FILE);
    EXPECT_EQ(table().getLength("w"), 0u);
    table().prepareWaveform(waveform);
    EXPECT_EQ(waveform->channels, c.channels);
    EXPECT_EQ(waveform->samples.size(), c.kept);
    EXPECT_EQ(waveform->markers.size(), c.kept);
    EXPECT_EQ(waveform->markerMasks.size(), c.channels);
    EXPECT_EQ(m_messages,
              c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
  }
  // Data entered already, or generated, is never read from a file.
  Signal three(3, 1);
  // One sample isn't a multiple of 8 either, yet it stays: the cut goes with reading a file.
  three.append(0, 1.0);
  const auto raw = table().addFileData("r", three, "/missing/r.bin", Waveform::ORIGIN_FILE_DATA);
  table().prepareWaveform(raw);
  EXPECT_EQ(raw->samples.size(), 1u);
}

TEST_F(WavetableTest, LookupErrors) {
  const std::string missing = (m_dir / "missing.csv").string();
  table().addFile("gone", missing, Waveform::ORIGIN_FILE);
  // The file entry takes no running number and the line starts at 0, which makes this __empty_0_0.
  // It has a name but no samples, so requireWaveform reports it as uninitialized, not as missing.
  table().newWaveform("empty");
  struct ErrorCase {
    std::function<void()> action;
    std::string text;
  };
  const std::vector<ErrorCase> cases = {
      {[&] { table().requireWaveform("w1"); }, "no waveform with the name 'w1' found"},
      {[&] { table().getLength("w1"); }, "no waveform with the name 'w1' found"},
      {[&] { table().requireWaveform("__empty_0_0"); }, "tried to access uninitialized waveform"},
      {[&] { Wavetable::checkWaveform(nullptr, "x"); }, "no waveform with the name 'x' found"},
      {[&] { table().prepareWaveform(table().getWaveform("gone")); },
       "no such file or directory: '" + missing + "'"},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(wavetableErrorOf(c.action), c.text);
  }
  EXPECT_EQ(std::string(WavetableException("").what()), "Wavetable Exception");
  // Being used, the file now has to be read by updateWaveforms, which fails. The next address
  // stays at the base, so the failed update hasn't moved it.
  table().getWaveform("gone")->used = true;
  EXPECT_EQ(wavetableErrorOf([&] { table().updateWaveforms(); }),
            "no such file or directory: '" + missing + "'");
  EXPECT_EQ(table().nextAddress(), base);
}

TEST_F(WavetableTest, UsedWaveformsLieBackToBackBehindAHeader) {
  // The header takes 128 bytes even when nothing is used, and an update starts where the last one
  // ended, so the second ends at 256.
  table().updateWaveforms();
  EXPECT_EQ(table().nextAddress(), base + 128);
  table().newWaveform("unused");
  table().updateWaveforms();
  EXPECT_EQ(table().nextAddress(), base + 256);

  m_table.reset();
  const auto file = usedFile("w1", 1000);
  table().updateWaveforms();
  // 1000 samples are 2000 bytes, padded to 2048, the next multiple of 64: 128 + 2048 = 2176.
  // memorySize counts the 2000 without padding or header.
  EXPECT_EQ(file->address, base + 128);
  EXPECT_EQ(table().nextAddress(), base + 2176);
  EXPECT_EQ(table().memorySize(), 2000u);

  const auto generated = usedGenerated(100);
  table().updateWaveforms();
  // Both waveforms are placed anew behind the old end at 2176. The header for two is 192, the file
  // takes 2048 again, and the 200 bytes of the generated one are padded to 256.
  EXPECT_EQ(file->address, base + 2176 + 192);
  EXPECT_EQ(generated->address, base + 2176 + 192 + 2048);
  EXPECT_EQ(table().nextAddress(), base + 2176 + 192 + 2048 + 256);

  struct HeaderCase {
    size_t used;
    uint32_t header;
  };
  // The header is 128 bytes and 64 more for every two used waveforms, rounded down: 5 gives 128 +
  // 2 * 64 = 256. With 32 samples, or 64 bytes, the waveforms need no padding and follow each
  // other in steps of 64.
  for (const HeaderCase& c : std::vector<HeaderCase>{{1, 128}, {2, 192}, {3, 192}, {4, 256}, {5, 256}}) {
    m_table.reset();
    std::vector<std::shared_ptr<Waveform>> waveforms;
    for (size_t i = 0; i < c.used; ++i) {
      waveforms.push_back(usedGenerated(32));
    }
    table().updateWaveforms();
    EXPECT_EQ(waveforms.front()->address, base + c.header) << c.used;
    EXPECT_EQ(waveforms.back()->address, base + c.header + 64 * (c.used - 1)) << c.used;
    EXPECT_EQ(table().nextAddress(), base + c.header + 64 * c.used) << c.used;
  }
}

TEST_F(WavetableTest, ACancelLeavesTheLayoutAsItWas) {
  const auto generated = usedGenerated(100);
  // The table doesn't own the callback, so this local pointer is what keeps the query alive
  // through the update.
  const auto cancel = std::make_shared<WavetableCancelAnswer>();
  table().cancelCallback = cancel;
  table().updateWaveforms();
  EXPECT_EQ(generated->address, 0u);
  EXPECT_EQ(table().nextAddress(), base);
  // An expired query is no query.
  table().cancelCallback = std::make_shared<WavetableCancelAnswer>();
  table().updateWaveforms();
  EXPECT_EQ(generated->address, base + 128);
}

TEST_F(WavetableTest, DioSizesFitBelowTheWaveformMemory) {
  struct DioCase {
    uint64_t index;
    uint64_t bytes;
    bool fits;
  };
  // The cases build on one another in one table: the sizes of the indices are added up, and the
  // sum must stay below 0x20000. With 0x1FFFF at index 0, a single byte at index 1 is too much.
  for (const DioCase& c :
       std::vector<DioCase>{{0, 0x1FFFF, true}, {1, 1, false}, {1, 0, true}, {0, 0x20000, false}}) {
    EXPECT_EQ(table().setDioWaveSize(c.index, c.bytes), c.fits) << c.index << " " << c.bytes;
  }
}

TEST_F(WavetableTest, JsonListsUsedWaveformsWithSamples) {
  EXPECT_EQ(table().toJson(), "{\"waveforms\":\"\"}\n");
  table().currentLine = 12;
  Signal gaussSignal(1024, 1);
  for (int i = 0; i < 1024; ++i) {
    gaussSignal.append(0, 0.5);
  }
  const auto gauss = table().addGenerated(gaussSignal, "gauss", {Value(1024), Value(512), Value(100)});
  gauss->functionText = "gauss(1024, 512, 100)";
  EXPECT_EQ(table().toJson(), "{\"waveforms\":\"\"}\n");
  gauss->used = true;
  // Used but without samples: left out of the JSON, yet named in infoText below.
  table().newWaveform("empty")->used = true;
  auto file = table().addFile("w1", "/waves/w1.csv", Waveform::ORIGIN_FILE);
  file->used = true;
  file->samples = {0.5};
  file->markers = {1};
  file->markerMasks = {1};
  file->channels = 1;
  EXPECT_EQ(
      table().toJson(),
      "{\"waveforms\":[{\"name\":\"__gauss_12_0\",\"filename\":\"\",\"function\":\"gauss(1024, 512, "
      "100)\",\"channels\":\"1\",\"marker_bits\":\"0\",\"length\":\"1024\",\"timestamp\":"
      "\"0000000000000000\"},{\"name\":\"w1\",\"filename\":\"\\/waves\\/w1.csv\",\"function\":\"\","
      "\"channels\":\"1\",\"marker_bits\":\"1\",\"length\":\"1\",\"timestamp\":\"0000000000000000\"}]}\n");
  EXPECT_EQ(table().infoText(),
            "Name: __gauss_12_0 (GEN) 1024 samples & 1 channelsName: __empty_12_1 (GEN) 0 "
            "samples & 0 channelsName: w1 (CSV) 1 samples & 1 channels");
}

TEST(Signal, AppendKeepsEachChannelsMarkerBits) {
  Signal signal(2, 2);
  EXPECT_EQ(signal.append(1, 0.1), 0u);
  EXPECT_EQ(signal.append(2, 0.2), 0u);
  // Two values fill a frame, so the third opens frame 1 and its marker goes to the first channel's
  // bits.
  EXPECT_EQ(signal.append(1, 0.3), 1u);
  EXPECT_EQ(signal.markerBits, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(signal.markers, (std::vector<uint8_t>{1, 2, 1}));
  EXPECT_EQ(signal.samples, (std::vector<double>{0.1, 0.2, 0.3}));
}

TEST_F(WavetableTest, ANewTableServesACachedFileWithoutParsing) {
  const std::string path = writeFile("w.csv", "0.5\n0.25\n0.5\n0.25\n0.5\n0.25\n0.5\n0.25\n");
  const std::string cache = (m_dir / "cache").string();
  {
    // The inner scope ends this table before the second is made, so nothing but the files on disk
    // links the two.
    Wavetable first(&m_constants, base, 1000, cache);
    first.prepareWaveform(first.addFile("w", path, Waveform::ORIGIN_FILE));
  }
  Wavetable second(&m_constants, base, 1000, cache);
  const auto waveform = second.addFile("w", path, Waveform::ORIGIN_FILE);
  // The reader would set this back to 1; a hit leaves it alone.
  waveform->file->rowsAreSamples = 5;
  second.prepareWaveform(waveform);
  EXPECT_EQ(waveform->file->rowsAreSamples, 5);
  EXPECT_EQ(waveform->samples, (std::vector<double>{0.5, 0.25, 0.5, 0.25, 0.5, 0.25, 0.5, 0.25}));
  EXPECT_EQ(second.getLength("w"), 8u);
}
