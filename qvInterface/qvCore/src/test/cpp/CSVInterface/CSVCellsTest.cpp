/*
 * Checks the text that CSVCells appends to a string for numbers, texts, empty cells and row ends.
 * The tests go through row(), which puts a new writer on an empty string, so no separator carries
 * over from one case to the next.
 */
#include "CSVInterface/CSVCells.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace vextro;

namespace {

std::string row(const std::function<void(CSVCells&)>& fill, const std::string& separator = ";",
                char decimalPoint = '.') {
  std::string out;
  CSVCells cells(out, separator, decimalPoint);
  fill(cells);
  return out;
}

TEST(CSVCellsTest, NumbersTakeTheCLibraryForms) {
  struct Case {
    double value;
    int precision;
    std::string text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Precision counts significant digits, as in printf's %g: 1234567.891 has exponent 6, so six
  // digits give 1.23457e+06, while 14 give the plain form without trailing zeros. 100000 has
  // exponent 5 and stays plain at six digits.
  const Case cases[] = {
      {0.125, 6, "0.125"},
      {1234567.891, 6, "1.23457e+06"},
      {1234567.891, 14, "1234567.891"},
      {1234567.891, 16, "1234567.891"},
      {1e-5, 6, "1e-05"},
      {100000, 6, "100000"},
      {1e6, 6, "1e+06"},
      {-0.25, 6, "-0.25"},
      {0.1, 16, "0.1"},
      {std::nan(""), 6, "nan"},
      {-inf, 6, "-inf"},
      {1.0 / 3.0, 14, "0.33333333333333"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(row([&](CSVCells& cells) { cells.f(c.value, c.precision); }), c.text) << c.value;
  }
  // The limits of the 64-bit types must keep all their digits; a detour through double would round
  // them.
  EXPECT_EQ(row([](CSVCells& cells) {
              cells.u(std::numeric_limits<uint64_t>::max());
              cells.i(-1);
              cells.i(std::numeric_limits<int64_t>::min());
            }),
            "18446744073709551615;-1;-9223372036854775808");
}

TEST(CSVCellsTest, TheLocaleGivesOnlyTheDecimalPointNeverGrouping) {
  EXPECT_EQ(row(
                [](CSVCells& cells) {
                  cells.f(1234.5);
                  cells.u(1000000);
                  cells.f(1e-5);
                },
                ";", ','),
            "1234,5;1000000;1e-05");
}

TEST(CSVCellsTest, TextsAreQuotedOnlyWhenTheyHoldTheSeparatorAQuoteOrALineEnd) {
  struct Case {
    std::string separator;
    std::string text;
    std::string cell;
  };
  // The separator counts as a whole: with "; " the text "a;b" needs no quotes, but "a; b" does.
  const Case cases[] = {
      {";", "plain text", "plain text"},
      {";", "a;b", "\"a;b\""},
      {";", "say \"hi\"", "\"say \"\"hi\"\"\""},
      {";", "two\nlines", "\"two\nlines\""},
      {";", "cr\r", "\"cr\r\""},
      {"; ", "a;b", "a;b"},
      {"; ", "a; b", "\"a; b\""},
      {",", "1,5", "\"1,5\""},
      {";", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(row([&](CSVCells& cells) { cells.t(c.text); }, c.separator), c.cell) << c.text;
  }
}

TEST(CSVCellsTest, CellsAreJoinedAndRowsEndWithALineFeed) {
  // An empty cell still takes its separator, so the second row ends in ";", and endRow() makes the
  // next cell start without one.
  EXPECT_EQ(row([](CSVCells& cells) {
              cells.u(1);
              cells.empty();
              cells.t("x");
              cells.endRow();
              cells.u(2);
              cells.empty();
              cells.endRow();
            }),
            "1;;x\n2;\n");
}

} // namespace
