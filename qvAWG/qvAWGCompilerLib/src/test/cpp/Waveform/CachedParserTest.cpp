/*
 * Checks that a CachedParser reads a waveform file once and afterwards serves its samples from a
 * cache directory. Most tests run several parsers in turn over one directory, each earlier one in
 * its own block, so that a later one has only the files on disk to go by. In between, some of them
 * age, cut or rewrite the cached copy or the index, then check that the samples still come out
 * right. Hits are told from fresh reads by a marker planted before the parse, and the expected
 * sizes count two bytes a sample.
 */
#include "Waveform/CachedParser.hpp"
#include "Elf/ElfWriter.hpp"
#include "Waveform/CacheIndexArchive.hpp"
#include "Waveform/CsvException.hpp"
#include "WaveformTestFiles.hpp"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace vextro;
namespace fs = std::filesystem;

namespace {

// Keeps the cache in a subdirectory, so that source files written beside it do not show in a
// listing of the cache. The directory is only named here, not created, as a disabled cache has to
// leave it absent.
class CachedParserTest : public vextro::test::WaveformFilesTest {
protected:
  std::string cacheDir() const { return (m_dir / "cache").string(); }

  /// Parses the file; rowsAreSamples stays at its marker 5 only on a hit.
  std::shared_ptr<Waveform> parsed(CachedParser& parser, const std::string& path,
                                   DeviceType deviceType = DEVICE_TYPE_TALUMBO) {
    auto waveform = fileWaveform(path);
    waveform->file->rowsAreSamples = 5;
    parser.parse(waveform, deviceType);
    return waveform;
  }

  // Needs a waveform already parsed with the cache enabled, because the name is built from the
  // digest that the parse fills in.
  std::string cacheFilePathOf(const std::shared_ptr<Waveform>& waveform) const {
    return (fs::path(cacheDir()) / ("csv" + digestToHex(waveform->file->digest) + ".wave")).string();
  }

  // Means something only for a waveform that came from parsed(), which plants the marker.
  static bool wasHit(const std::shared_ptr<Waveform>& waveform) {
    return waveform->file->rowsAreSamples == 5;
  }

  // Sorted because a directory is listed in no fixed order; the "csv..." names then come before
  // "index". Throws if the directory does not exist.
  std::vector<std::string> cacheFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(cacheDir())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // One value a line, 0.0 to 0.9 in turn. The count sets the cached size: 400 lines are 400
  // samples and take 800 bytes.
  static std::string valueLines(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
      text += "0." + std::to_string(i % 10) + "\n";
    }
    return text;
  }
};

} // namespace

TEST_F(CachedParserTest, DigestIsTheUsualSha1) {
  CachedParser parser(1000, cacheDir());
  auto file = fileWaveform(writeFile("abc.csv", "abc"))->file;
  // Matching the known SHA-1 of "abc" shows that only the contents are hashed, not the file's
  // name.
  EXPECT_EQ(digestToHex(parser.computeDigest(*file)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  auto empty = fileWaveform(writeFile("empty.csv", ""))->file;
  EXPECT_EQ(digestToHex(parser.computeDigest(*empty)), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // A file that cannot be opened must throw; hashed as if it held nothing, it would pass for the
  // empty file above.
  auto missing = fileWaveform((m_dir / "missing.csv").string())->file;
  EXPECT_THROW(parser.computeDigest(*missing), CsvException);
}

TEST_F(CachedParserTest, ANewParserServesStoredFilesWithoutReading) {
  const std::string path = writeFile("w.csv", "0.5;-0.5\n0.25;0\n");
  {
    CachedParser first(1000, cacheDir());
    const auto waveform = parsed(first, path);
    EXPECT_FALSE(wasHit(waveform));
    // Four samples at two bytes each, although the source text is 16 bytes long.
    EXPECT_EQ(first.totalSize(), 8u);
  }
  CachedParser second(1000, cacheDir());
  // The index is loaded on construction, before any parse. ASSERT, because begin() is dereferenced
  // below.
  ASSERT_EQ(second.index().size(), 1u);
  const auto waveform = parsed(second, path);
  EXPECT_TRUE(wasHit(waveform));
  EXPECT_EQ(waveform->samples, (std::vector<double>{0.5, -0.5, 0.25, 0}));
  EXPECT_EQ(waveform->markers, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(waveform->markerMasks, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(waveform->channels, 2);
  EXPECT_TRUE(second.index().begin()->second.inUse);
  EXPECT_EQ(cacheFiles(),
            (std::vector<std::string>{"csv" + digestToHex(waveform->file->digest) + ".wave", "index"}));
}

TEST_F(CachedParserTest, StaleOrDamagedEntriesAreReadAgain) {
  const std::string path = writeFile("w.csv", "0.5\n0.25\n");
  // Spoils the cached copy in one named way. The last six ways write a new image that differs from
  // a good one in a single section, so that each check made on loading is met alone.
  const auto damage = [&](const std::string& how, const std::string& cacheFile) {
    if (how == "touched") {
      // The source is newer than its cached copy.
      fs::last_write_time(cacheFile, fs::last_write_time(path) - std::chrono::seconds(5));
      return;
    }
    if (how == "removed") {
      fs::remove(cacheFile);
      return;
    }
    if (how == "truncated") {
      fs::resize_file(cacheFile, fs::file_size(cacheFile) / 2);
      return;
    }
    ElfWriter writer;
    createElf(writer, 3);
    const int32_t channels = 1;
    const double data[2] = {0.5, 0.25};
    const uint8_t markers[2] = {0, 0};
    addElfSection(writer, how == "format 2" ? "2" : "3", 1, ".format");
    addElfSection(writer, path.data(), static_cast<uint32_t>(path.size()), ".file_name");
    // Two bytes are too few for the int32_t count.
    addElfSection(writer, &channels, how == "short channels" ? 2 : 4, ".channels");
    // There is one mask per channel, so two masks contradict the single channel stored above.
    addElfSection(writer, markers, how == "masks for 2 channels" ? 2 : 1, ".marker_bits");
    // Two doubles take 16 bytes; 12 would be one and a half samples.
    addElfSection(writer, data, how == "partial double" ? 12 : 16, ".data");
    if (how != "no markers") {
      // Each sample has a marker byte. One byte for two samples is refused, and so is an image
      // without the section.
      addElfSection(writer, markers, how == "short markers" ? 1 : 2, ".marker");
    }
    // A failure here leaves only the lambda; the test itself goes on.
    ASSERT_TRUE(saveElf(writer, cacheFile));
  };
  for (const std::string how : {"touched", "removed", "truncated", "format 2", "short channels",
                                "masks for 2 channels", "partial double", "short markers", "no markers"}) {
    SCOPED_TRACE(how);
    std::string cacheFile;
    {
      CachedParser first(1000, cacheDir());
      const auto waveform = parsed(first, path);
      cacheFile = first.index().begin()->second.cacheFile;
    }
    damage(how, cacheFile);
    CachedParser second(1000, cacheDir());
    const auto waveform = parsed(second, path);
    EXPECT_FALSE(wasHit(waveform));
    EXPECT_EQ(waveform->samples, (std::vector<double>{0.5, 0.25}));
    // The source's digest has not changed, so the new copy takes the same name as the spoilt one.
    EXPECT_TRUE(fs::exists(cacheFile));
    // Two samples at two bytes. Had the stale entry still counted, the total would be 8.
    EXPECT_EQ(second.totalSize(), 4u);
    EXPECT_TRUE(wasHit(parsed(second, path)));
    // The next way of damage must start from a fresh cache, not from this one's repaired copy.
    fs::remove_all(cacheDir());
  }
}

TEST_F(CachedParserTest, WordsDecodedForOneTargetAreNotServedToTheOther) {
  const std::string path = writeFile("words.csv", "65535\n");
  CachedParser parser(1000, cacheDir());
  const auto talumbo = parsed(parser, path, DEVICE_TYPE_TALUMBO);
  // 65535 is 0xffff. The two low bits are markers, and the rest, 0xfffc, is -4 as a signed 16-bit
  // number.
  EXPECT_EQ(talumbo->samples, std::vector<double>{-4 / 32767.0});
  const auto vosket = parsed(parser, path, DEVICE_TYPE_VOSKET);
  EXPECT_FALSE(wasHit(vosket));
  // Here the word has 18 bits, so 65535 is positive: shifted right by the two marker bits it gives
  // 16383.
  EXPECT_EQ(vosket->samples, std::vector<double>{16383 / 32767.0});
  EXPECT_TRUE(wasHit(parsed(parser, path, DEVICE_TYPE_VOSKET)));
  // Both decodings have the same digest, so the second replaces the first instead of standing
  // beside it. The two files are the cached copy and the index.
  EXPECT_EQ(parser.index().size(), 1u);
  EXPECT_EQ(cacheFiles().size(), 2u);
  // Floating-point files decode alike for both targets.
  const std::string floats = writeFile("floats.csv", "0.5\n");
  parsed(parser, floats, DEVICE_TYPE_TALUMBO);
  EXPECT_TRUE(wasHit(parsed(parser, floats, DEVICE_TYPE_VOSKET)));
}

TEST_F(CachedParserTest, EvictsEntriesOfEarlierParsersOnly) {
  const std::string older = writeFile("older.csv", valueLines(400));
  const std::string newer = writeFile("newer.csv", valueLines(300));
  {
    CachedParser same(1000, cacheDir());
    parsed(same, older);
    parsed(same, newer);
    // The second file would bring the total to 800 + 600 = 1400, over the limit of 1000, and the
    // first entry is not evicted by the parser that made it. The newer file is therefore parsed
    // but not stored.
    EXPECT_EQ(same.index().size(), 1u);
    EXPECT_EQ(same.totalSize(), 800u);
  }
  CachedParser later(1000, cacheDir());
  const auto waveform = parsed(later, newer);
  ASSERT_EQ(later.index().size(), 1u);
  EXPECT_EQ(later.index().begin()->second.fileName, newer);
  // The entry of 800 bytes, now left over from an earlier parser, made way for the 600 bytes of
  // the new one.
  EXPECT_EQ(later.totalSize(), 600u);
  EXPECT_EQ(cacheFiles(),
            (std::vector<std::string>{"csv" + digestToHex(waveform->file->digest) + ".wave", "index"}));
}

TEST_F(CachedParserTest, ADamagedIndexEmptiesTheCacheAndOnlyItsFiles) {
  const std::string path = writeFile("w.csv", "0.5\n");
  {
    CachedParser first(1000, cacheDir());
    parsed(first, path);
    parsed(first, writeFile("v.csv", "0.25\n"));
  }
  writeFile("cache/notes.txt", "kept");
  const std::string index = (fs::path(cacheDir()) / "index").string();
  // Cuts the end off the archive, so that loading it fails part way.
  fs::resize_file(index, fs::file_size(index) - 20);
  CachedParser second(1000, cacheDir());
  EXPECT_TRUE(second.index().empty());
  EXPECT_EQ(second.totalSize(), 0u);
  // Both cached copies and the index are gone, while a file that the cache did not write stays.
  EXPECT_EQ(cacheFiles(), std::vector<std::string>{"notes.txt"});
  EXPECT_FALSE(wasHit(parsed(second, path)));
}

TEST_F(CachedParserTest, ADisabledCacheParsesEveryTime) {
  const std::string path = writeFile("w.csv", "0.5\n");
  CachedParser parser(0, cacheDir());
  EXPECT_FALSE(parser.isEnabled());
  const auto waveform = parsed(parser, path);
  // With a limit of 0 the file is not even hashed.
  EXPECT_TRUE(waveform->file->digest.empty());
  EXPECT_FALSE(wasHit(parsed(parser, path)));
  EXPECT_FALSE(fs::exists(cacheDir()));
  try {
    parsed(parser, (m_dir / "missing.csv").string());
    ADD_FAILURE() << "missing file accepted";
  } catch (const CsvException& e) {
    EXPECT_EQ(e.what(), "no such file or directory: '" + (m_dir / "missing.csv").string() + "'");
  }
}

TEST_F(CachedParserTest, PathsInTheIndexAreNeverOpenedOrRemoved) {
  const std::string path = writeFile("w.csv", valueLines(400));
  const std::string other = writeFile("other.csv", "0.75\n");
  std::string otherCached;
  {
    CachedParser first(1000, cacheDir());
    parsed(first, path);
    otherCached = cacheFilePathOf(parsed(first, other));
  }
  // A foreign index names a valid cache image of other content, kept
  // outside the cache, as the file of w.csv's entry.
  const std::string victim = (m_dir / "victim.wave").string();
  // The copy is a valid image, so following the index's path would load it without complaint and
  // give its one sample.
  fs::copy_file(otherCached, victim);
  const std::string index = (fs::path(cacheDir()) / "index").string();
  std::map<std::vector<uint32_t>, CachedParser::CacheEntry> entries;
  {
    std::ifstream in(index);
    boost::archive::text_iarchive archive(in);
    archive >> entries;
  }
  for (auto& [digest, entry] : entries) {
    entry.cacheFile = victim;
    entry.lastUse = 0;
  }
  {
    // The block closes the stream, so the whole index is on disk before the next parser loads it.
    std::ofstream out(index, std::ios::trunc);
    boost::archive::text_oarchive archive(out);
    archive << static_cast<const std::map<std::vector<uint32_t>, CachedParser::CacheEntry>&>(entries);
  }
  {
    CachedParser second(1000, cacheDir());
    const auto waveform = parsed(second, path);
    // The hit with 400 samples shows that the file was found by its digest; the path in the index
    // would have given a single sample.
    EXPECT_TRUE(wasHit(waveform));
    EXPECT_EQ(waveform->samples.size(), 400u);
  }
  CachedParser third(1000, cacheDir());
  // 800 + 2 + 600 bytes exceed 1000, so the new file fits only if the entry of w.csv goes. Its
  // removal must not touch the file that the index named.
  EXPECT_FALSE(wasHit(parsed(third, writeFile("newer.csv", valueLines(300)))));
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_EQ(fs::file_size(victim), fs::file_size(otherCached));
}

// Counts and lengths that the file's bytes cannot hold: the damaged index is
// refused before anything is allocated for them (a claim of 2^62 would
// otherwise fail in the allocation), the cache empties and is built anew.
TEST_F(CachedParserTest, AnIndexClaimingMoreThanItsBytesIsDroppedAndTheCacheRebuilt) {
  const std::string header = "22 serialization::archive 18 0 0 ";
  // One map element whose key is a digest of five words, up to the point where the entry's strings
  // begin. Each string is written as its length and then its characters, such as "8 /a/w.csv".
  const std::string entry = "1 0 0 0 5 0 1 2 3 4 5 0 0 ";
  for (const std::string claim : {"1000000000", "4611686018427387904"}) {
    // The claim stands in turn for the number of entries, the digest's length and the lengths of
    // the two paths. Each text is under 100 bytes, and its size is handed to the archive as the
    // measure for such claims.
    for (const std::string& index :
         {header + claim + " 0 ", header + "1 0 0 0 " + claim + " 0 ", header + entry + claim + " /a",
          header + entry + "8 /a/w.csv " + claim}) {
      std::istringstream in(index);
      std::map<std::vector<uint32_t>, CachedParser::CacheEntry> entries;
      EXPECT_THROW(CacheIndexArchive(in, index.size()) >> entries, boost::archive::archive_exception) << index;

      const std::string path = writeFile("w.csv", "0.5\n0.25\n");
      {
        CachedParser first(1000, cacheDir());
        parsed(first, path);
      }
      writeFile("cache/index", index);
      CachedParser second(1000, cacheDir());
      EXPECT_TRUE(second.index().empty()) << index;
      EXPECT_EQ(cacheFiles(), std::vector<std::string>{}) << index;
      const auto waveform = parsed(second, path);
      EXPECT_FALSE(wasHit(waveform));
      EXPECT_EQ(waveform->samples, (std::vector<double>{0.5, 0.25}));
      EXPECT_TRUE(wasHit(parsed(second, path)));
      EXPECT_EQ(second.index().size(), 1u);
    }
  }
  // A true index of the same form still loads.
  const std::string index = header + entry + "8 /a/w.csv 11 /c/csv.wave 2 1700000000 5 0 1 2 3 4 5\n";
  std::istringstream in(index);
  CacheIndexArchive archive(in, index.size());
  std::map<std::vector<uint32_t>, CachedParser::CacheEntry> entries;
  archive >> entries;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.begin()->second.fileName, "/a/w.csv");
  // The digest is stored in the entry as well as in the map's key; this is the entry's own.
  EXPECT_EQ(entries.begin()->second.digest, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

// A file of no samples is stored with size 0; its entry yields nothing to
// copy, so it is read again each time.
TEST_F(CachedParserTest, AnEmptySourceIsReadAgainEachTime) {
  const std::string path = writeFile("w.csv", "");
  CachedParser parser(1000, cacheDir());
  // Both passes use one parser, so the second meets the entry that the first one left.
  for (int pass = 0; pass < 2; ++pass) {
    const auto waveform = parsed(parser, path);
    EXPECT_FALSE(wasHit(waveform));
    EXPECT_TRUE(waveform->samples.empty());
  }
  EXPECT_EQ(parser.totalSize(), 0u);
}
