#pragma once
// A module's table of subscribed data-server nodes. Every requested signal of
// a node remembers who asked for it: the module's user, the module itself
// (internal), or both, so that neither side's unsubscribe removes what the
// other still needs. Used on the module thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vextro {
namespace impl {

/// A module's description of one accepted signal subscription.
class ModuleSigInfo {
public:
  virtual ~ModuleSigInfo() = default;
  /// Adds this description's items to a node's `items`, leaving out those
  /// already present.
  virtual void addSignalIndices(std::vector<uint64_t>& items) const = 0;
};

struct SignalSubscription {
  /// Origin bits: user and internal; 0 once both unsubscribed (the entry stays).
  static constexpr int32_t user = 0x1;
  static constexpr int32_t internal = 0x2;

  int32_t state = 0;
  /// Signal name and modifiers as requested ("r.avg"); "" for the plain node.
  std::string suffix;
  /// What the module returned when it accepted the subscription; may be empty.
  std::shared_ptr<ModuleSigInfo> info;
};

struct SubscribedNode {
  /// Union of the items of the active signals' descriptions.
  std::vector<uint64_t> items;
  bool anyInternal = false;
  bool anyUser = false;
  /// Lower-cased absolute node path.
  std::string path;
  /// The first path element when it begins with "dev", else "".
  std::string device;
  std::unordered_map<std::string, SignalSubscription> signals;

  explicit SubscribedNode(const std::string& nodePath);
  /// True while some signal has an origin bit set.
  bool active() const;
  /// Recomputes items and both flags from the active signals.
  void rebuildSummary();
};

/// Keyed by the lower-cased absolute node path.
using SubscriptionTable_t = std::unordered_map<std::string, SubscribedNode>;

} // namespace impl
} // namespace vextro
