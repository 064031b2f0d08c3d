// Outside text on its way into Property Tree's readers: whatever passes the
// nesting checks must parse or fail with the reader's error, never
// overflow the stack, and what parses is no deeper than the check let
// through (attributes sit two levels below their element).
//
// Input: a byte choosing JSON (even) or XML (odd), then the text.

#include "FuzzTarget.hpp"
#include "NestingDepth.hpp"
#include "QVException.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <cstdlib>
#include <sstream>

using namespace vextro;

namespace {

size_t depthOf(const boost::property_tree::ptree& tree) {
  size_t deepest = 0;
  for (const auto& child : tree) {
    deepest = std::max(deepest, 1 + depthOf(child.second));
  }
  return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  boost::property_tree::ptree tree;
  std::istringstream in(text);
  try {
    if (data[0] % 2 == 0) {
      checkJsonNesting(text, maxDocumentNesting, "text");
      boost::property_tree::read_json(in, tree);
    } else {
      checkXmlNesting(text, maxDocumentNesting, "text");
      boost::property_tree::read_xml(in, tree);
    }
    if (depthOf(tree) > maxDocumentNesting + 2) {
      std::abort();
    }
  } catch (const QVException&) {
  } catch (const boost::property_tree::file_parser_error&) {
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  const std::string json[] = {R"({"a": [1, {"b": "[{"}], "c": {}})", R"({"s": "\"[[\\"})", "[[[[]]]]"};
  const std::string xml[] = {"<root><a x=\"<b>\"><b/></a><!-- <c> --><![CDATA[<d>]]></root>",
                             "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e '<x>'>]><r><a></a></r>",
                             "<!\"><a\" b'='1'><c/></a\">"};
  for (const std::string& text : json) {
    seeds.add(std::string(1, 0) + text);
  }
  for (const std::string& text : xml) {
    seeds.add(std::string(1, 1) + text);
  }
}
