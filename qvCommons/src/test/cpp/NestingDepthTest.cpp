// Nesting checks ahead of Property Tree's recursive readers: the depth they
// count, what they skip, and that the reader survives what passes.

#include "NestingDepth.hpp"
#include "QVException.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <sstream>

using namespace vextro;

namespace {

std::string repeated(const std::string& piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += piece;
  }
  return text;
}

struct NestingCase {
  std::string text;
  size_t deepest; // the smallest limit the text passes
};

// Pins the depth from both sides: the check must pass with the limit c.deepest and throw with one
// less. For "{}" with depth 1, limit 1 passes and limit 0 must report "nested deeper than 0
// levels."
void expectDeepest(void (*check)(std::string_view, size_t, const std::string&), const NestingCase& c) {
  EXPECT_NO_THROW(check(c.text, c.deepest, "the text")) << c.text;
  // There is no limit below 0; subtracting 1 from an unsigned 0 would wrap to the largest size_t.
  if (c.deepest == 0) {
    return;
  }
  try {
    check(c.text, c.deepest - 1, "the text");
    ADD_FAILURE() << "passed: " << c.text;
  } catch (const QVException& e) {
    EXPECT_EQ(std::string(e.what()), "the text is nested deeper than " + std::to_string(c.deepest - 1) + " levels.");
  }
}

} // namespace

TEST(CheckJsonNesting, CountsArraysAndObjectsOutsideStrings) {
  // In the fourth case the nesting runs object, array, object, array, which makes 4. An escaped
  // quote does not end a string, so the brackets after it stay hidden. Surplus closing brackets
  // must not push the count below zero: "]]]][" still reaches 1.
  const std::vector<NestingCase> cases = {
      {"", 0},
      {"1", 0},
      {"{}", 1},
      {R"({"a": [1, {"b": []}], "c": {}})", 4},
      {R"({"[[[": "{{{"})", 1},
      {R"({"a\"[[": "\\"})", 1},
      {R"({"a": "\\\"[["})", 1},
      {"]]]][", 1},
      {repeated("[", 100000), 100000},
  };
  for (const NestingCase& c : cases) {
    expectDeepest(checkJsonNesting, c);
  }
}

TEST(CheckXmlNesting, CountsElementsOutsideMarkupThatDoesNotNest) {
  // A self-closing element counts as a level while it is open, so three in a row reach 1, not 3.
  const std::vector<NestingCase> cases = {
      {"", 0},
      {"<", 1},
      {"<?xml version=\"1.0\"?><root/>", 1},
      {"<root><a><b>x</b></a><c/></root>", 3},
      {"<root><a x=\"<b>\" y='/>'><b/></a></root>", 3},
      {"<root><!-- <a><b><c> --><a/></root>", 2},
      {"<root><![CDATA[<a><b><c>]]></root>", 1},
      {"<!DOCTYPE r [<!ELEMENT r (a)> <!ENTITY e '<x>'>]><r><a></a></r>", 2},
      {"<root><a></a><a></a><a></a></root>", 2},
      {"<r/><r/><r/>", 1},
      {repeated("<a>", 30000), 30000},
  };
  for (const NestingCase& c : cases) {
    expectDeepest(checkXmlNesting, c);
  }
}

// Property Tree's reader ends an unknown "<!" form at its first '>', a
// document type at the first '>' outside brackets (quotes do not hide it),
// and takes quotes into element and attribute names.
TEST(CheckXmlNesting, SkipsMarkupOnlyWhereTheReaderDoes) {
  const std::string deep = repeated("<a>", 100000);
  // Where a declaration swallows the first <a>, 99999 of the 100000 remain. In the case with
  // 100002, two elements with quotes in their names come on top. "<!-->" only opens a comment,
  // which hides everything up to "-->". The last four cases contain a malformed tag, and counting
  // stops there, at 2.
  const std::vector<NestingCase> cases = {
      {"<!\"" + deep, 99999}, // the first <a> ends the declaration
      {"<![x" + deep, 99999},
      {"<!'>" + deep, 100000},
      {"<!DOCTYPE r \"> " + deep, 100000},
      {"<!DOCTYPE r [\"]\" > " + deep, 100000},
      {"<!DOCTYPE[ ]>" + deep, 100000},
      {"<a\"><b'>" + deep, 100002},
      {"<a b\"c='x' d='\"'>" + deep, 100001},
      {"<!-->" + deep + "-->", 0},
      {"<a><b x><c><d>", 2},
      {"<a><b x=y><c><d>", 2},
      {"<a><b x='y\"><c><d>", 2},
      {"<a><b/ ><c><d>", 2},
  };
  for (const NestingCase& c : cases) {
    expectDeepest(checkXmlNesting, c);
  }
}

TEST(CheckNesting, TheReadersSurviveDocumentsAtTheDefaultLimit) {
  namespace pt = boost::property_tree;
  // Brackets and tags are closed again so that the readers get well-formed documents and any
  // exception would come from the depth alone.
  const std::string json = repeated("[", maxDocumentNesting) + repeated("]", maxDocumentNesting);
  checkJsonNesting(json, maxDocumentNesting, "json");
  pt::ptree tree;
  std::istringstream jsonIn(json);
  EXPECT_NO_THROW(pt::read_json(jsonIn, tree));
  const std::string xml = repeated("<a>", maxDocumentNesting) + repeated("</a>", maxDocumentNesting);
  checkXmlNesting(xml, maxDocumentNesting, "xml");
  std::istringstream xmlIn(xml);
  EXPECT_NO_THROW(pt::read_xml(xmlIn, tree));
}
