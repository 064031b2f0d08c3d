#include "CoreModule/Sweeper/SweeperModuleImpl.hpp"

#include <thread>

namespace vextro {
namespace impl {

void SweeperModuleImpl::run() {
  handleRequests();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SweeperModuleImpl::readSpecifics(CoreNodeTree&) {}

} // namespace impl
} // namespace vextro
