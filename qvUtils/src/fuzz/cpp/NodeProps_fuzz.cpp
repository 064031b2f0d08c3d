// Rule documents and node paths as a user could hand them over, through
// the node-property rule engine: reading the rules, choosing one per path,
// matching the captures and expanding the placeholders. A bad document or
// expression costs documentation, never the caller.
//
// Input: pieces (FuzzPieces); the first is the document, each further one
// a path whose item is built and read.

#include "FuzzTarget.hpp"
#include "NodePropsTestContext.hpp"

#include <cstring>
#include <stdexcept>

using namespace vextro;
using vextro::testing::FuzzPieces;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzPieces input(data, size);
  const std::vector<uint8_t> document = input.piece();
  std::unique_ptr<NodeProps> props;
  try {
    props = std::make_unique<NodeProps>(
        std::make_shared<testing::TestContext>(std::string(document.begin(), document.end())));
  } catch (const std::runtime_error&) {
    // The test context's reader refuses what is no XML, and its stand-in for
    // a document that cannot be read throws: both are the context's own
    // errors, which the engine hands on to its owner.
    return 0;
  }
  while (!input.empty()) {
    const std::vector<uint8_t> path = input.piece();
    const NodePropsItem& item = props->getItem(std::string(path.begin(), path.end()));
    NodePropsOptions_t options;
    item.extras->getOptions(options);
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  const std::string document = testing::kDocument;
  const char* const paths[] = {"trigger/5/level", "nothing/here", "TRIGGER/7/Level", "a/b", "/a/b", "a//b",
                               "a/b/0/r",         "dup",          "num/12",          "num/x", "text/t",
                               "groups/abcd",     "late/x",       "loop/${p1}",      "s/ab/only"};
  for (const char* path : paths) {
    std::vector<uint8_t> input;
    FuzzPieces::addPiece(input, std::vector<uint8_t>(document.begin(), document.end()));
    FuzzPieces::addPiece(input, std::vector<uint8_t>(path, path + std::strlen(path)));
    seeds.add(input);
  }
  // The document the test context cannot read, then a path.
  std::vector<uint8_t> unreadable;
  const std::string name = "unreadable";
  FuzzPieces::addPiece(unreadable, std::vector<uint8_t>(name.begin(), name.end()));
  FuzzPieces::addPiece(unreadable, {'s', 'b'});
  seeds.add(unreadable);
}
