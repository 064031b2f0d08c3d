/*
 * Triggers a save of the sweep by writing the module's own save parameters, file name first so
 * that the request finds it, and passes single nodes on to the saving member.
 */
#include "CoreModule/Sweeper/SweeperModuleImpl.hpp"

namespace vextro {
namespace impl {

void SweeperModuleImpl::save(const std::string& fileName) {
  set(moduleName() + "/save/filename", fileName);
  set(moduleName() + "/save/save", int64_t{1});
}

void SweeperModuleImpl::saveNodeData(const qvNode::Ptr_t& node, const std::string& path,
                                     const FileFormatProperties& properties, const std::string& deviceType) {
  saving.saveNode(node, path, properties, "sweeper", deviceType);
}

} // namespace impl
} // namespace vextro
