/*
 * Checks the reader of hexadecimal memory images by its status, the size it reports and the bytes
 * it leaves in the buffer. The fixture writes each text to a temporary file, reads it into a
 * freshly filled image and lists the non-zero bytes by offset. The expected status is 0 for
 * success, 0x800E for a syntax error, 0x8010 for an address or token beyond the limits and 0x8011
 * for a missing file. The size is one past the highest offset written, even if a later mark goes
 * back to a lower address.
 */
#include "MemHexFile.hpp"

#include "LogCapture.hpp"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <vector>

using namespace vextro;

namespace {

// Valid offsets run from 0 to 65534, so @FFFE is the last usable address mark and @FFFF already
// lies outside.
constexpr int kImageSize = 65535;

// Each test gets its own directory, removed again in TearDown. image and size hold the outcome of
// the latest read() only, so they have to be checked before the next one.
class MemHexFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("memhex-%%%%-%%%%");
    boost::filesystem::create_directories(m_dir);
  }
  void TearDown() override { boost::filesystem::remove_all(m_dir); }

  std::string write(const std::string& content) {
    const auto path = (m_dir / "image.mem").string();
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the reader opens it; the next call overwrites the same file.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  /// Reads `content` into a fresh image; returns the status.
  int read(const std::string& content, int length = kImageSize) {
    // The non-zero fill exposes bytes the reader fails to clear, because written() would list
    // them; the -1 does the same for a size that is never set.
    image.assign(static_cast<size_t>(length), 0xEE);
    size = -1;
    return readMemHexFile(write(content).c_str(), image.data(), length, &size);
  }

  /// The non-zero bytes of the image by offset.
  std::map<int, int> written() const {
    std::map<int, int> bytes;
    for (size_t i = 0; i < image.size(); ++i) {
      // A zero stored by the reader looks the same as an untouched byte, so the texts checked with
      // written() hold only non-zero data.
      if (image[i] != 0) {
        bytes[static_cast<int>(i)] = image[i];
      }
    }
    return bytes;
  }

  boost::filesystem::path m_dir;
  std::vector<unsigned char> image;
  int size = -1;
};

} // namespace

TEST_F(MemHexFileTest, ReadsBytesAddressMarksAndComments) {
  struct Case {
    std::string text;
    int size;
    std::map<int, int> bytes;
  };
  const std::vector<Case> cases = {
      {"12 34\n", 2, {{0, 0x12}, {1, 0x34}}},
      {"123\n", 2, {{0, 0x01}, {1, 0x23}}},
      {"aBcD\n", 2, {{0, 0xAB}, {1, 0xCD}}},
      {"@10 AB\n", 17, {{16, 0xAB}}},
      {"@10 AB @0 CD\n", 17, {{0, 0xCD}, {16, 0xAB}}},
      {"@ 12\n", 1, {{0, 0x12}}},
      {"\t12\r\n 34\n", 2, {{0, 0x12}, {1, 0x34}}},
      {"12//comment 34\n56\n", 2, {{0, 0x12}, {1, 0x56}}},
      {"12/*c*/34\n", 2, {{0, 0x12}, {1, 0x34}}},
      {"/*/12\n", 1, {{0, 0x12}}},
      {"/* 12\n */ 34 // 56\n", 1, {{0, 0x34}}},
      {"@2//at two\n1 2 3\n", 5, {{2, 0x01}, {3, 0x02}, {4, 0x03}}},
      {"12\n/* open at the end", 1, {{0, 0x12}}},
      {"12\n// no final line feed", 1, {{0, 0x12}}},
      {"", 0, {}},
      // The last token counts without a final separator, for data and marks.
      {"12 34", 2, {{0, 0x12}, {1, 0x34}}},
      {"AB @5", 1, {{0, 0xAB}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.text), 0) << c.text;
    EXPECT_EQ(size, c.size) << c.text;
    EXPECT_EQ(written(), c.bytes) << c.text;
  }
}

TEST_F(MemHexFileTest, ReportsSyntaxErrorsAndKeepsWhatCameBefore) {
  struct Case {
    std::string text;
    int size;
  };
  // The size shows what was stored before the error: in "12 34-" the bad character spoils the
  // token 34, so only the byte 12 counts.
  const std::vector<Case> cases = {
      {"1G\n", 0}, {"/ 12\n", 0}, {"12 -3\n", 1}, {"12 34-\n", 1}, {"@1x 12\n", 0}, {"12 34 /x\n", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.text), 0x800E) << c.text;
    EXPECT_EQ(size, c.size) << c.text;
  }
}

TEST_F(MemHexFileTest, RefusesWritesOutsideTheImage) {
  // 0x12 goes to offset 65534, the last one; 0x34 would need offset 65535 and is refused.
  EXPECT_EQ(read("@FFFE 1234\n"), 0x8010);
  EXPECT_EQ(size, kImageSize) << "the byte that fitted is kept";
  EXPECT_EQ(written(), (std::map<int, int>{{kImageSize - 1, 0x12}}));

  EXPECT_EQ(read("12 34 56\n", 2), 0x8010);
  EXPECT_EQ(written(), (std::map<int, int>{{0, 0x12}, {1, 0x34}}));
}

TEST_F(MemHexFileTest, RefusesAddressMarksOutsideTheImage) {
  vextro::testing::LogCapture cap(logging::trace);
  // Even without a byte after it, and never wrapped to its low 32 bits,
  // which would overwrite the start of the image.
  const std::vector<std::string> texts = {"@FFFF\n", "@100000000 12\n", "@10000000000000000000000 12\n"};
  for (const auto& text : texts) {
    EXPECT_EQ(read(text), 0x8010) << text;
    EXPECT_EQ(size, 0) << text;
    EXPECT_TRUE(written().empty()) << text;
  }
  EXPECT_EQ(cap.count("Address mark @FFFF lies outside the memory image of 65535 bytes."), 1u);
  EXPECT_EQ(read("@FFFE 12\n"), 0);
  EXPECT_EQ(size, kImageSize);
}

TEST_F(MemHexFileTest, LimitsTokensTo4095Characters) {
  // 4095 digits are an odd count, so with the leading zero they make 4096 / 2 = 2048 bytes.
  EXPECT_EQ(read(std::string(4095, '1') + "\n"), 0);
  EXPECT_EQ(size, 2048);
  EXPECT_EQ(read(std::string(4096, '1') + "\n"), 0x8010);
  EXPECT_EQ(size, 0);
  // These zeros amount to address 0, which is in range, so only the length of the token can cause
  // the refusal.
  EXPECT_EQ(read("@" + std::string(4096, '0') + " 12\n"), 0x8010);
}

TEST_F(MemHexFileTest, TokensAndCommentsSpanReadBlocks) {
  // The first read block is 4096 bytes: a token and a closing "*/" across
  // its end must come through whole.
  EXPECT_EQ(read(std::string(4094, ' ') + "ABCD\n"), 0);
  // After 4094 spaces, "AB" fills the last two places of the first block and "CD" opens the next,
  // yet both belong to one token.
  EXPECT_EQ(written(), (std::map<int, int>{{0, 0xAB}, {1, 0xCD}}));

  // 2 + 4093 + 1 characters make 4096, which puts the star at the very end of the first block and
  // the closing slash at the start of the second.
  const std::string comment = "/*" + std::string(4093, ' ') + "*";
  ASSERT_EQ(comment.size(), 4096u);
  EXPECT_EQ(read(comment + "/12\n"), 0);
  EXPECT_EQ(written(), (std::map<int, int>{{0, 0x12}}));
}

TEST_F(MemHexFileTest, MissingFileAndNullSize) {
  std::vector<unsigned char> buffer(16, 0xEE);
  int missingSize = -1;
  EXPECT_EQ(readMemHexFile((m_dir / "missing.mem").string().c_str(), buffer.data(), 16, &missingSize),
            0x8011);
  EXPECT_EQ(missingSize, 0);
  EXPECT_EQ(buffer, std::vector<unsigned char>(16, 0)) << "zero-filled before the open";

  // The size pointer is optional; the bytes are stored without it.
  EXPECT_EQ(readMemHexFile(write("AB\n").c_str(), buffer.data(), 16, nullptr), 0);
  EXPECT_EQ(buffer[0], 0xAB);
}
