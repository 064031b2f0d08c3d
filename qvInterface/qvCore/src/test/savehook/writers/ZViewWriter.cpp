// The writer "zview": ZViewInterface. Options: directory, name, sequence
// (0), append (false: the dispatcher's form; true: the save engine's).
// The template file lies in the default save directory below HOME.

#include "SaveHookRegistry.hpp"

#include "ZViewInterface/ZViewInterface.hpp"

namespace {

nlohmann::json saveZView(const std::vector<vextro::CoreNodeTree>& trees, const nlohmann::json& options) {
  vextro::ZViewInterface zview(options.at("directory"), options.at("name"),
                               options.value("sequence", uint64_t(0)), options.value("append", false));
  for (const vextro::CoreNodeTree& tree : trees) {
    zview.save(tree);
  }
  return {{"bytesWritten", zview.bytesWritten()}};
}

QV_SAVE_HOOK_WRITER("zview", saveZView);

} // namespace
