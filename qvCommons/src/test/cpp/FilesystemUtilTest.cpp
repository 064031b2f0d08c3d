/*
 * Checks util::filesystem::read_xml against real files: parser flags, error reports and the
 * nesting limit. The fixture gives each test its own temporary directory, and the tests write a
 * document there, read it back and inspect the tree or the exception. A file that cannot be opened
 * or is nested too deeply raises QVException, whereas malformed XML raises Property Tree's own
 * xml_parser_error.
 */
#include "FilesystemUtil.hpp"

#include "QVException.hpp"

#include <boost/filesystem.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <fstream>

using namespace vextro;
namespace fs = boost::filesystem;
namespace pt = boost::property_tree;

namespace {

class ReadXmlTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The percent signs become random hex digits, so test processes running at once do not share a
    // directory.
    m_dir = fs::temp_directory_path() / fs::unique_path("readxml-%%%%-%%%%");
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path write(const std::string& content) {
    const fs::path path = m_dir / "settings.xml";
    // The temporary stream is flushed and closed at the end of this statement, so the reader sees
    // the whole text. Each call overwrites the same file.
    std::ofstream(path.string()) << content;
    return path;
  }

  fs::path m_dir;
};

} // namespace

TEST_F(ReadXmlTest, ParsesWithTheGivenFlags) {
  const fs::path path = write("<root><a x=\"1\">  text  </a></root>");
  pt::ptree trimmed;
  util::filesystem::read_xml(path, trimmed, pt::xml_parser::trim_whitespace);
  EXPECT_EQ(trimmed.get<std::string>("root.a"), "text");
  EXPECT_EQ(trimmed.get<int>("root.a.<xmlattr>.x"), 1);

  pt::ptree raw;
  // Without the trim flag the surrounding spaces belong to the value.
  util::filesystem::read_xml(path, raw, 0);
  EXPECT_EQ(raw.get<std::string>("root.a"), "  text  ");
}

TEST_F(ReadXmlTest, MissingFileAndMalformedDocument) {
  const fs::path missing = m_dir / "missing.xml";
  pt::ptree tree;
  try {
    util::filesystem::read_xml(missing, tree, pt::xml_parser::trim_whitespace);
    FAIL() << "no exception";
  } catch (const QVException& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to open file '" + missing.string() + "' for reading.");
    EXPECT_EQ(e.getStatusCode(), 0x8000);
  }
  EXPECT_THROW(util::filesystem::read_xml(write("<root><a></root>"), tree, 0), pt::xml_parser_error);
}

TEST_F(ReadXmlTest, MalformedDocumentErrorNamesTheFile) {
  struct Case {
    const char* content;
    unsigned long line;
    const char* message;
  };
  const Case cases[] = {
      {"not XML at all", 1, "expected <"},
      {"<root>\n  <a x=1/>\n</root>", 2, "expected ' or \""},
      {"<root>\n<a>\n</root>", 3, "unexpected end of data"},
  };
  for (const Case& c : cases) {
    const fs::path path = write(c.content);
    pt::ptree tree;
    try {
      util::filesystem::read_xml(path, tree, pt::xml_parser::trim_whitespace);
      ADD_FAILURE() << "no exception for " << c.content;
    } catch (const pt::xml_parser_error& e) {
      EXPECT_EQ(e.filename(), path.string()) << c.content;
      EXPECT_EQ(e.line(), c.line) << c.content;
      EXPECT_EQ(e.message(), c.message) << c.content;
      EXPECT_EQ(std::string(e.what()), path.string() + "(" + std::to_string(c.line) + "): " + c.message)
          << c.content;
    }
  }
}

TEST_F(ReadXmlTest, DeepDocumentsAreRefusedBeforeParsing) {
  std::string deep;
  for (int i = 0; i < 30000; ++i) {
    deep += "<a>";
  }
  // No element is closed, so the parser would also reject this text; getting QVException instead
  // shows that the depth check comes first.
  const fs::path path = write(deep);
  pt::ptree tree;
  try {
    util::filesystem::read_xml(path, tree, 0);
    FAIL() << "no exception";
  } catch (const QVException& e) {
    EXPECT_EQ(std::string(e.what()), "'" + path.string() + "' is nested deeper than 64 levels.");
  }
  // The self-closing <b/> counts as a level, making the depth 3. The limit is inclusive: 2 refuses
  // the document and 3 accepts it.
  EXPECT_THROW(util::filesystem::read_xml(write("<r><a><b/></a></r>"), tree, 0, 2), QVException);
  EXPECT_NO_THROW(util::filesystem::read_xml(write("<r><a><b/></a></r>"), tree, 0, 3));
}
