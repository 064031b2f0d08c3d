// Subscriptions of the module base: parameters marked for read, data-server
// nodes kept in the subscription table with the origin of each signal.

#include "CoreModule/CoreBaseImpl.hpp"

#include "CoreModule/ModulePath.hpp"
#include "Logger.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/thread/lock_guard.hpp>

#include <locale>

namespace vextro {
namespace impl {

namespace {

// Listing flags of the data server.
constexpr uint32_t listAbsolute = 0x2;
constexpr uint32_t listSubscribedOnly = 0x20;

// The classic locale makes the result independent of the global locale. The handlers below use
// this form for their table keys, so lookups must go through it as well.
std::string lowerCase(const std::string& text) { return boost::to_lower_copy(text, std::locale::classic()); }

// The origins are bits of a signal's state, so a user and the module can hold the same signal at
// once and release it separately.
int32_t originOf(bool internal) { return internal ? SignalSubscription::internal : SignalSubscription::user; }

/// The node `path` with the signal and modifiers of `suffix`.
PathSignalPair nodeSignal(const std::string& path, const std::string& suffix) {
  PathSignalPair pair;
  pair.path = path;
  pair.parse(suffix, false);
  return pair;
}

/// Sets the read mark of the parameter `key`; false when no parameter has that key.
bool markParameter(boost::mutex& mutex, const CoreBaseImpl::ParamMap_t& parameters, const std::string& key,
                   bool subscribed) {
  boost::lock_guard<boost::mutex> lock(mutex);
  const auto it = parameters.find(key);
  if (it == parameters.end()) {
    return false;
  }
  QV_LOG(debug) << (subscribed ? "Module: subscribed to " : "Module: unsubscribed to ") << key;
  it->second->setSubscribed(subscribed);
  return true;
}

} // namespace

void CoreBaseImpl::prepareSubscribe() {}

// By default every signal is accepted and info stays null. An override that returns false makes
// handleSubscribe skip the signal.
bool CoreBaseImpl::onSubscribe(const PathSignalPair&, bool, std::shared_ptr<ModuleSigInfo>&) { return true; }

void CoreBaseImpl::onUnsubscribe(const PathSignalPair&, const std::shared_ptr<ModuleSigInfo>&, bool) {}

// A path that names a parameter only gets its read mark set, here in the calling thread. Other
// paths are taken as data-server nodes and go to the subscribe slot under their normalized key.
void CoreBaseImpl::subscribe(const std::string& path) {
  checkStoredException();
  applyPendingSets();
  const std::string key = normalizeModulePath(name(), path);
  if (!markParameter(m_parameterMutex, m_parameters, key, true)) {
    execLocked(m_subscribeSlot, key);
  }
}

void CoreBaseImpl::unsubscribe(const std::string& path) {
  checkStoredException();
  applyPendingSets();
  const std::string key = normalizeModulePath(name(), path);
  if (!markParameter(m_parameterMutex, m_parameters, key, false)) {
    execLocked(m_unsubscribeSlot, key);
  }
}

// Takes an already normalized path, and does nothing when no parameter has it. Unlike subscribe,
// it neither raises a stored exception nor applies pending sets.
void CoreBaseImpl::subscribeParam(const std::string& path) { markParameter(m_parameterMutex, m_parameters, path, true); }

void CoreBaseImpl::unsubscribeParam(const std::string& path) {
  markParameter(m_parameterMutex, m_parameters, path, false);
}

// Subscribes at the server first, then records each matching node in the table with its signal and
// origin. A wildcard path can thus create many table entries from one request.
void CoreBaseImpl::handleSubscribe(const std::string& path, bool internal) {
  prepareSubscribe();
  QV_LOG(debug) << "Module: subscribed to " << path;
  const PathSignalPair request(lowerCase(path));
  // Must come before the listing, which asks for subscribed nodes only and would otherwise leave
  // out the nodes this request adds.
  m_connection.subscribe(request.path);
  const std::vector<std::string> listed = m_connection.listNodes(request.path, listAbsolute | listSubscribedOnly);
  const int32_t origin = originOf(internal);
  bool changed = false;
  for (const auto& text : listed) {
    const std::string nodePath = lowerCase(text);
    auto entry = m_subscriptions.find(nodePath);
    if (entry == m_subscriptions.end()) {
      entry = m_subscriptions.emplace(nodePath, SubscribedNode(nodePath)).first;
      changed = true;
    }
    SubscribedNode& node = entry->second;
    std::shared_ptr<ModuleSigInfo> info;
    // The module is asked about every listed node, including signals that are already subscribed.
    if (!onSubscribe(nodeSignal(nodePath, request.fullSignal), internal, info)) {
      QV_LOG(warning) << "Subscription to " << request.toString() << " rejected by the module.";
      // The wildcard subscription above covers this node too: nobody wants its data.
      if (!node.active()) {
        m_connection.unsubscribe(nodePath);
      }
      continue;
    }
    SignalSubscription& signal = node.signals[request.fullSignal];
    signal.suffix = request.fullSignal;
    // A repeated request from the same origin keeps the existing info and causes no reset. A
    // request from the other origin adds its bit and replaces the info.
    if ((signal.state & origin) == 0) {
      signal.state |= origin;
      signal.info = std::move(info);
      changed = true;
    }
    node.rebuildSummary();
  }
  // One reset after the loop covers all nodes of the request.
  if (changed) {
    resetStateIfRunning();
  }
}

// Releases the signal for one origin only. A node leaves the table and the server subscription
// once no signal keeps it active.
void CoreBaseImpl::handleUnsubscribe(const std::string& path, bool internal) {
  QV_LOG(debug) << "Module: unsubscribed to " << path;
  const PathSignalPair request(lowerCase(path));
  const std::string whole = request.toString();
  // A user's "*" arrives as "/*", which names only the top-level nodes at the server.
  if (!internal && (whole == "*" || whole == "/*")) {
    unsubscribeUserSignals();
    return;
  }
  // Only an internal request gets here with "*", and it clears the table whatever the origin of
  // its signals.
  if (whole == "*") {
    unsubscribeAll(request, internal);
    return;
  }
  // Lists matching nodes whether subscribed or not; those without a table entry are skipped below.
  const std::vector<std::string> listed = m_connection.listNodes(request.path, listAbsolute);
  const int32_t origin = originOf(internal);
  bool changed = false;
  for (const auto& text : listed) {
    const auto entry = m_subscriptions.find(lowerCase(text));
    if (entry == m_subscriptions.end()) {
      continue;
    }
    changed = true;
    SubscribedNode& node = entry->second;
    std::shared_ptr<ModuleSigInfo> info;
    const auto signal = node.signals.find(request.fullSignal);
    if (signal != node.signals.end()) {
      // Copied out because dropNode still needs the info for its hook call.
      info = signal->second.info;
      if (signal->second.state & origin) {
        signal->second.state &= ~origin;
        onUnsubscribe(nodeSignal(node.path, request.fullSignal), info, internal);
      }
    }
    if (node.active()) {
      node.rebuildSummary();
    } else {
      dropNode(entry, info, internal);
    }
  }
  if (changed) {
    resetStateIfRunning();
  }
}

// Adds a table entry without subscribing at the server, asking onSubscribe or resetting the state.
// An existing entry is left as it is. The path is used as given, so it should already have the
// form of the table's keys.
void CoreBaseImpl::addLocalSubscription(const std::string& path, std::shared_ptr<ModuleSigInfo> info) {
  if (m_subscriptions.count(path) != 0) {
    return;
  }
  SubscribedNode node(path);
  SignalSubscription& signal = node.signals[""];
  signal.state = SignalSubscription::user;
  signal.info = std::move(info);
  node.rebuildSummary();
  m_subscriptions.emplace(path, std::move(node));
}

// The hook is called once for the whole request, with null info, and not once per signal.
void CoreBaseImpl::unsubscribeAll(const PathSignalPair& request, bool internal) {
  m_connection.unsubscribe("*");
  m_subscriptions.clear();
  onUnsubscribe(request, nullptr, internal);
  resetStateIfRunning();
}

// Clears the user bit of every signal and leaves internal subscriptions in place, so nodes the
// module itself needs keep their data.
void CoreBaseImpl::unsubscribeUserSignals() {
  bool changed = false;
  // The loop has no step of its own: dropNode erases the entry and returns the next one, while a
  // kept node advances explicitly.
  for (auto entry = m_subscriptions.begin(); entry != m_subscriptions.end();) {
    SubscribedNode& node = entry->second;
    std::shared_ptr<ModuleSigInfo> info;
    for (auto& [suffix, signal] : node.signals) {
      if (signal.state & SignalSubscription::user) {
        signal.state &= ~SignalSubscription::user;
        // After the loop, info is that of the last user signal cleared, and this is what dropNode
        // passes to the hook.
        info = signal.info;
        changed = true;
        onUnsubscribe(nodeSignal(node.path, suffix), info, false);
      }
    }
    if (node.active()) {
      node.rebuildSummary();
      ++entry;
    } else {
      changed = true;
      entry = dropNode(entry, info, false);
    }
  }
  if (changed) {
    resetStateIfRunning();
  }
}

// For a user request the hook is called once more, now with the node's path alone, after the calls
// for its signals. Returns the entry after the erased one, so a caller can go on iterating.
SubscriptionTable_t::iterator CoreBaseImpl::dropNode(SubscriptionTable_t::iterator node,
                                                     const std::shared_ptr<ModuleSigInfo>& info, bool internal) {
  if (!internal) {
    onUnsubscribe(PathSignalPair(node->first), info, false);
  }
  m_connection.unsubscribe(node->first);
  // Erasing comes last, since the calls above still read the path stored in the entry.
  return m_subscriptions.erase(node);
}

} // namespace impl
} // namespace vextro
