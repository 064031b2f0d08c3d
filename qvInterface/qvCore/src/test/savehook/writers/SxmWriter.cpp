// The writer "sxm": SxmInterface. Options: directory, name, sequence (0).

#include "SaveHookRegistry.hpp"

#include "SxmInterface/SxmInterface.hpp"

namespace {

nlohmann::json saveSxm(const std::vector<vextro::CoreNodeTree>& trees, const nlohmann::json& options) {
  // A missing directory or name throws here, before any tree is saved.
  vextro::SxmInterface sxm(options.at("directory"), options.at("name"),
                           options.value("sequence", uint64_t(0)));
  // One object saves all trees in order, so its state carries over between them.
  for (const vextro::CoreNodeTree& tree : trees) {
    sxm.save(tree);
  }
  return nlohmann::json::object();
}

QV_SAVE_HOOK_WRITER("sxm", saveSxm);

} // namespace
