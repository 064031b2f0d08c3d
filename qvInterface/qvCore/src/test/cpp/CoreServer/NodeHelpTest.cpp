// Node help text: wrapping of descriptions and options, and the blocks made
// from JSON node descriptions.

#include "CoreServer/NodeHelp.hpp"
#include "QVException.hpp"
#include "TestCommon.hpp"

#include <gtest/gtest.h>

#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <string>
#include <vector>

namespace vextro {
namespace {

/// `count` words of `length` letters separated by single blanks.
std::string words(size_t count, size_t length) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    // The letter changes with each word, so a lost or swapped word shows up in comparisons; the
    // first word gets no blank before it.
    text += (i ? " " : "") + std::string(length, char('a' + i % 26));
  }
  return text;
}

TEST(WrapHelpText, LongTextsBreakAtTheLastBlankBeforeColumn80) {
  const std::string text = words(40, 4);
  ASSERT_EQ(text.size(), 199u);
  const std::string wrapped = wrapHelpText(text, 0, "");
  EXPECT_EQ(boost::algorithm::replace_all_copy(wrapped, "\n", " "), text) << "each break replaces one blank";
  std::vector<size_t> sizes;
  for (const auto& line : testing::splitLines(wrapped)) {
    sizes.push_back(line.size());
  }
  // Sixteen words of 4 letters and 15 blanks fill 79 columns, a 17th would need 84; the remaining
  // 8 words take 39.
  EXPECT_EQ(sizes, (std::vector<size_t>{79, 79, 39}));
}

TEST(WrapHelpText, TableOfCases) {
  const std::string longWord(100, 'x');
  struct Case {
    std::string text;
    size_t indent;
    std::string key;
    std::string expected;
  };
  // A key is printed only if not empty, and without one the indent applies to continuation lines
  // only. A word longer than a line stays whole, and a leading blank is no place to break, as that
  // would leave an empty first line.
  const std::vector<Case> cases = {
      {"", 0, "", ""},
      {"Off", 2, "0", "  0: Off"},
      {"short text", 7, "", "short text"},
      {longWord, 0, "", longWord},
      {" " + longWord + " x", 0, "", " " + longWord + " x"},
      {"a " + longWord + " b", 0, "", "a\n" + longWord + " b"},
      {"a " + longWord + " b", 3, "", "a\n   " + longWord + " b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrapHelpText(c.text, c.indent, c.key), c.expected) << c.text;
  }
}

TEST(WrapHelpText, OptionContinuationLinesLineUpAfterTheKey) {
  const std::string wrapped = wrapHelpText(words(30, 5), 2, "0");
  const auto parts = testing::splitLines(wrapped);
  ASSERT_GE(parts.size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(parts[0].rfind("  0: aaaaa bbbbb", 0), 0u);
  for (size_t i = 1; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].rfind("     ", 0), 0u) << parts[i];
    // Indent 2, the key "0" and ": " take 5 columns; with the check above, this makes the
    // indentation exactly 5.
    EXPECT_NE(parts[i][5], ' ') << parts[i];
  }
}

TEST(WrapHelpText, LongKeysAndBlankRunsEndInBoundedText) {
  struct Case {
    std::string text;
    size_t indent;
    std::string key;
    size_t continuation; // indentation of the lines after the first
  };
  // The continuation is indent + key length + 2, but at most 40: 2 + 1 + 2 = 5 for "k", while 2 +
  // 76 + 2 = 80 would leave no room for text.
  const std::vector<Case> cases = {
      {words(200, 7), 2, std::string(76, 'k'), 40},
      {words(200, 7), 2, std::string(200, 'k'), 40},
      {words(200, 7), 2, "k", 5},
      {words(200, 7), 300, "", 40},
      {std::string(1000, ' ') + words(50, 3), 2, std::string(90, 'k'), 40},
  };
  for (const Case& c : cases) {
    const std::string wrapped = wrapHelpText(c.text, c.indent, c.key);
    // Indenting by 40 of 80 columns about doubles the text; stopping here keeps runaway output
    // from being split and checked line by line.
    ASSERT_LT(wrapped.size(), 2 * (c.text.size() + c.key.size() + c.indent)) << c.key.size();
    const auto lines = testing::splitLines(wrapped);
    ASSERT_GE(lines.size(), 2u);
    // The first line is left out because it carries the key, which at 200 letters is already wider
    // than 80 columns.
    for (size_t i = 1; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), 80u) << "line " << i << " of key " << c.key.size();
      const std::string indentation(c.continuation, ' ');
      EXPECT_EQ(lines[i].compare(0, indentation.size(), indentation), 0) << lines[i];
    }
  }
}

TEST(FormatNodeHelp, NodesBecomeBlocksInDocumentOrder) {
  // The block heading is the JSON key, not the upper-case "Node" value, and "\/" is JSON's escape
  // for a plain slash.
  const std::string json = R"json({
    "/dev8/demods/0/rate": {"Node": "/DEV8/DEMODS/0/RATE", "Description": "Sampling rate.",
      "Properties": "Read, Write, Setting", "Type": "Double", "Unit": "1\/s"},
    "/dev8/demods/0/enable": {"Description": "Enables the stream.", "Properties": "Read, Write",
      "Type": "Integer (enumerated)", "Unit": "None", "Options": {"0": "Off", "1": "On: streaming"}}
  })json";
  EXPECT_EQ(formatNodeHelp(json),
            "\n/dev8/demods/0/rate\nSampling rate.\nProperties: Read, Write, Setting\nType: Double\nUnit: 1/s\n"
            "\n/dev8/demods/0/enable\nEnables the stream.\nProperties: Read, Write\nType: Integer (enumerated)\n"
            "Unit: None\nOptions:\n  0: Off\n  1: On: streaming\n");
}

TEST(FormatNodeHelp, NoNodeAndBrokenInput) {
  EXPECT_EQ(formatNodeHelp("{}"), "\nNo corresponding node has been found. \n");
  EXPECT_THROW(formatNodeHelp("{\"/a\": "), boost::property_tree::json_parser_error);
  // "Unit" is the field that matters here: the nodes above are formatted without "Node" or without
  // "Options".
  EXPECT_THROW(formatNodeHelp(R"({"/a": {"Description": "d", "Properties": "p", "Type": "t"}})"),
               boost::property_tree::ptree_bad_path);
  try {
    // The brackets are never closed, so the depth limit has to strike before the parser reports a
    // syntax error or recursion exhausts the stack.
    formatNodeHelp(std::string(100000, '['));
    FAIL() << "no exception";
  } catch (const QVException& e) {
    EXPECT_STREQ(e.what(), "The node help reply is nested deeper than 64 levels.");
  }
}

} // namespace
} // namespace vextro
