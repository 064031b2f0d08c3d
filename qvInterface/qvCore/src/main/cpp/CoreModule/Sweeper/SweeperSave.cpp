#include "CoreModule/Sweeper/SweeperModuleImpl.hpp"

namespace vextro {
namespace impl {

void SweeperModuleImpl::save(const std::string& fileName) {
  set(moduleName() + "/save/filename", fileName);
  set(moduleName() + "/save/save", int64_t{1});
}

} // namespace impl
} // namespace vextro
