/*
 * Tests the table of message templates and the function that fills them. text() returns the raw
 * template for a code and format() looks up the same template and puts values into its numbered
 * placeholders. Single messages are pinned by their wording, and the last test walks the whole
 * code range to check the shape of the templates, so that filling one with the right number of
 * values leaves no placeholder behind.
 */
#include "Messages/ErrorMessages.hpp"

#include <gtest/gtest.h>

#include <boost/format/exceptions.hpp>

#include <cstdint>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using vextro::ErrorMessages;

TEST(ErrorMessages, FormatFillsPlaceholdersByPosition) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {ErrorMessages::format(49, "a", "b", "c"), "function 'a bc' is empty"},
      {ErrorMessages::format(82, 3, "x"), "x value 3 must be 1 or 2"},
      {ErrorMessages::format(28, 2.5, 3), "case should be a natural number, gets rounded from 2.5 to 3"},
      {ErrorMessages::format(133, std::string("p"), uint16_t(4), uint16_t(8)),
       "p expects at most 4 channels, 8 given"},
      {ErrorMessages::format(133, std::string("playWave"), uint64_t(2), uint32_t(3)),
       "playWave expects at most 2 channels, 3 given"},
      {ErrorMessages::format(75, std::string("sine"), int32_t(2), uint64_t(3)),
       "function 'sine' expects 2 argument(s), 3 argument(s) given"},
      {ErrorMessages::format(55, std::string("string"), std::string("f"), int32_t(1), std::string("const")),
       "invalid argument type string in function 'f'; expects argument '1' to be const"},
      {ErrorMessages::format(107, std::string("oscs/0/freq"), "integer"),
       "node 'oscs/0/freq' requires an integer value, therefore the double precision is lost"},
      {ErrorMessages::format(109, "demods/9/adcselect"), "node 'demods/9/adcselect' doesn't exist"},
      {ErrorMessages::format(0, "PRF"), "PRF command without valid register"},
      {ErrorMessages::format(1, 2, 1), "opcode 2 register 1 not given"},
      {ErrorMessages::format(123, "notype", "var"), "can't combine variables of type notype and var"},
      {ErrorMessages::format(194, "w1"), "no waveform with the name 'w1' found"},
      {ErrorMessages::format(67, 0.1234567), "0.123457 has a higher amplitude than 1.0, waveform "
                                             "amplitude will be limited to 1.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.first, c.second);
  }
}

// Compares templates before filling, so the placeholder numbers are pinned as well: code 81 starts
// with %3%, which means its third value is printed first.
TEST(ErrorMessages, TextsAreKeptLetterForLetter) {
  const std::vector<std::pair<int, std::string>> cases = {
      {29, "case should only be called out of a switch statment"},
      {186, "using vect with more that %1% arguments is discouraged, use CSV files to define your "
            "waveforms instead"},
      {49, "function '%1% %2%%3%' is empty"},
      {181, "unknown target device '%1%'"},
      {1, "opcode %1% register %2% not given"},
      {81, "%3% value %1% is larger than the maximum possible value 3, will be capped to %2%"},
      {208, "unexpected error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorMessages::text(c.first), c.second) << c.first;
  }
}

TEST(ErrorMessages, UnknownCodesThrowOutOfRange) {
  // 112 is a gap inside the range; -1 and 209 lie just outside its two ends.
  for (int code : {112, -1, 209}) {
    try {
      ErrorMessages::text(code);
      ADD_FAILURE() << "text of " << code;
    } catch (const std::out_of_range& e) {
      // The text comes from the standard library's map lookup, so this check depends on the
      // library's wording as well as on the exception type.
      EXPECT_STREQ(e.what(), "map::at") << code;
    }
    try {
      // The lookup fails before a value is filled in, so format() throws the same exception as
      // text().
      ErrorMessages::format(code, "x");
      ADD_FAILURE() << "format of " << code;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "map::at") << code;
    }
  }
}

// The number of values must match the template exactly: one is too few for code 5, and two are too
// many for code 11.
TEST(ErrorMessages, WrongValueCountsThrow) {
  EXPECT_THROW(ErrorMessages::format(5, 300), boost::io::too_few_args);
  EXPECT_THROW(ErrorMessages::format(11, "WVFT", "x"), boost::io::too_many_args);
}

// Every code from 0 to 208 but 112 has a one-line ASCII text whose only "%"
// are placeholders numbered from 1 without gaps or repeats, so formatting it
// with that many values fills it completely.
TEST(ErrorMessages, TableHoldsWellFormedTexts) {
  const std::regex placeholder("%([0-9]+)%");
  int count = 0;
  for (int code = 0; code <= 208; ++code) {
    if (code == 112) {
      EXPECT_THROW(ErrorMessages::text(code), std::out_of_range);
      continue;
    }
    ++count;
    const std::string& text = ErrorMessages::text(code);
    for (char ch : text) {
      // Accepts the printable range from the blank to "~", which also rules out line breaks and
      // tabs.
      EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << code;
    }
    std::set<int> numbers;
    int uses = 0;
    // The default-constructed iterator marks the end of the matches.
    for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it) {
      numbers.insert(std::stoi((*it)[1]));
      ++uses;
    }
    // The set drops repeated numbers, so its size equals the number of uses just when none
    // repeats.
    EXPECT_EQ(int(numbers.size()), uses) << code << " repeats a placeholder";
    if (!numbers.empty()) {
      EXPECT_EQ(*numbers.begin(), 1) << code;
      // Distinct numbers that start at 1 and end at their own count have no gap: 1, 2, 4 would
      // have size 3 but a largest number of 4.
      EXPECT_EQ(*numbers.rbegin(), int(numbers.size())) << code;
      EXPECT_LE(numbers.size(), 4u) << code;
    }
    // Feeds exactly as many values as there are placeholders. A stray "%" would make the parse or
    // the fill throw, or would remain in the result searched below.
    boost::format formatter(text);
    for (size_t i = 0; i < numbers.size(); ++i) {
      formatter % "v";
    }
    EXPECT_EQ(formatter.str().find('%'), std::string::npos) << code;
  }
  // The range 0 to 208 has 209 codes, less the gap at 112.
  EXPECT_EQ(count, 208);
}
