// The reader "tree": the tree that options.tree describes, so tests can
// check the JSON description of every node type without a file format.

#include "NodeTreeJson.hpp"
#include "SaveHookRegistry.hpp"

namespace {

vextro::CoreNodeTree echoTree(const nlohmann::json& options) {
  return vextro::testing::nodeTreeFromJson(options.at("tree"));
}

QV_SAVE_HOOK_READER("tree", echoTree);

} // namespace
