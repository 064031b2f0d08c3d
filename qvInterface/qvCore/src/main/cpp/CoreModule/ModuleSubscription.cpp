/*
 * Keeps the per-path record of subscribed signals, takes the device name from the path once at
 * construction, and recomputes the flags and signal indices from the signals whose state is not
 * zero.
 */
#include "CoreModule/ModuleSubscription.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <locale>

namespace vextro {
namespace impl {

SubscribedNode::SubscribedNode(const std::string& nodePath) : path(nodePath) {
  // For "/dev12/x" start is 1 and the next slash is at 6, so five characters give "dev12". Without
  // a further slash the length is huge and substr stops at the end.
  const size_t start = (!path.empty() && path.front() == '/') ? 1 : 0;
  const std::string first = path.substr(start, path.find('/', start) - start);
  if (boost::istarts_with(first, "dev", std::locale::classic())) {
    device = first;
  }
}

bool SubscribedNode::active() const {
  for (const auto& entry : signals) {
    if (entry.second.state != 0) {
      return true;
    }
  }
  return false;
}

void SubscribedNode::rebuildSummary() {
  items.clear();
  anyInternal = false;
  anyUser = false;
  for (const auto& entry : signals) {
    const SignalSubscription& signal = entry.second;
    if (signal.state == 0) {
      continue;
    }
    if (signal.info) {
      signal.info->addSignalIndices(items);
    }
    anyInternal = anyInternal || (signal.state & SignalSubscription::internal);
    anyUser = anyUser || (signal.state & SignalSubscription::user);
  }
}

} // namespace impl
} // namespace vextro
