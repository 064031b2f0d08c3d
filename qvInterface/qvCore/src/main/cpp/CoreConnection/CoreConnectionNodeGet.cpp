/*
 * Fetches all nodes below a path as node objects, either through getNodes() or by requesting leaf
 * after leaf. The second way lists the leaves, sends a tagged request for each and passes every
 * polled event to handleLegacyEvent(), until no value or reply is outstanding or a time limit
 * passes. Events that belong to somebody else go into m_heldEvents, from where nextEvent() hands
 * them out later. Both ways use the shared m_event as their buffer.
 */
#include "CoreConnection/CoreConnection.hpp"

#include "CommandLog/CommandLogCodes.hpp"
#include "CoreConnection/ConnectionNodeGet.hpp"
#include "CoreConnection/EventNode.hpp"
#include "CoreNode/SampleWire.hpp"
#include "Logger.hpp"
#include "NodePath.hpp"

#include <boost/algorithm/string/case_conv.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vextro {

namespace {

/// Nodes a legacy server cannot read as events.
const char* const legacySkipped[] = {"scopes/0/wave", "status/echowrite", "cpus/0/output", "/qv/trees",
                                     "/qv/mds/groups/0/keepalive"};

constexpr uint32_t listLeavesRecursively = 7;
constexpr uint32_t settingsOnly = 8;
/// From this many requests on, every further request is followed by one
/// look at the incoming data.
constexpr uint32_t requestsBeforeReading = 10;
// Starts again whenever an event arrives, whereas the overall limit is fixed once the requests are
// out.
constexpr std::chrono::seconds idleTimeout{10};
constexpr std::chrono::seconds overallTimeout{60};
constexpr uint32_t waitPollMilliseconds = 100;

} // namespace

// State of a single getLegacy() call. Listed keeps the order for the result, and pending holds the
// leaves whose value has not come. The tracker is separate from m_tracker so that replies to this
// get can be told from replies to the connection's other requests.
struct CoreConnection::LegacyGet {
  std::vector<std::string> listed;
  std::set<std::string> pending;
  AsyncRequestTracker tracker;
  std::map<std::string, qvNode::Ptr_t> nodes;
  uint32_t requests = 0;
};

std::vector<qvNode::Ptr_t> CoreConnection::get(const std::string& path, uint32_t flags) {
  m_writer.logPathFlags(LOG_GET, path, flags);
  if (m_client->isTarvoServer()) {
    // Only the settingsOnly bit survives here: flags of 15 become 8, and flags of 7 become 0.
    return getLegacy(path, flags & settingsOnly);
  }
  if (m_client->supportsHighLevelGet()) {
    return getNodesHighLevel(path, flags);
  }
  return getLegacy(path, flags);
}

std::vector<qvNode::Ptr_t> CoreConnection::getLegacySettingsOnly(const std::string& path, uint32_t flags) {
  return getLegacy(path, flags & settingsOnly);
}

std::vector<qvNode::Ptr_t> CoreConnection::getNodesHighLevel(const std::string& path, uint32_t flags) {
  std::vector<qvNode::Ptr_t> nodes = getNodes(*m_client, path, flags, *m_event);
  for (const qvNode::Ptr_t& node : nodes) {
    node->setTimeBase(getTimeBase(node->origin()));
    // Nodes that carry no timestamps of their own take the one known for their device, or the
    // server time for /qv/ paths.
    if (!node->timestamped()) {
      node->setLastSampleTimestamp(timestampForPath(node->origin(), m_deviceTimestamps));
    }
  }
  return nodes;
}

std::vector<qvNode::Ptr_t> CoreConnection::getLegacy(const std::string& path, uint32_t flags) {
  LegacyGet get;
  for (const std::string& part : splitPathList(path)) {
    for (const std::string& leaf : m_client->listNodes(part, flags | listLeavesRecursively)) {
      // Lower case is the key form throughout: handleLegacyEvent() lowers the event's path before
      // looking it up in pending.
      get.listed.push_back(boost::algorithm::to_lower_copy(leaf));
    }
  }
  if (m_client->isTarvoServer()) {
    get.listed.erase(std::remove_if(get.listed.begin(), get.listed.end(),
                                    [](const std::string& leaf) {
                                      return std::any_of(std::begin(legacySkipped), std::end(legacySkipped),
                                                         [&](const char* skipped) {
                                                           // Matches anywhere in the path, so
                                                           // "/dev1/scopes/0/wave" is dropped whatever the
                                                           // device is called.
                                                           return leaf.find(skipped) != std::string::npos;
                                                         });
                                    }),
                     get.listed.end());
  }

  QVEvent& event = *m_event;
  for (const std::string& leaf : get.listed) {
    const uint32_t tag = nextTag();
    ++get.requests;
    if (m_client->getValueAsPollDataAsync(leaf, tag)) {
      get.tracker.track(*m_clock, ASYNC_GET_AS_EVENT, leaf, tag);
    }
    get.pending.insert(leaf);
    // The count includes the request just sent, so the first look follows the 11th request.
    // Reading in between takes in answers while requests are still going out.
    if (get.requests > requestsBeforeReading) {
      m_client->poll(&event, 0);
      handleLegacyEvent(get, event);
    }
  }

  using Clock = std::chrono::steady_clock;
  Clock::time_point now = Clock::now();
  const Clock::time_point overall = now + overallTimeout;
  Clock::time_point idle = now + idleTimeout;
  // A value and the reply to its request are separate events, so both sets must be empty before
  // the loop may end.
  while (!get.pending.empty() || !get.tracker.empty()) {
    // Running out of time is not an error: missing leaves are logged and the values that did
    // arrive are returned.
    if (now >= overall || now >= idle) {
      if (!get.pending.empty()) {
        std::string missing;
        for (const std::string& leaf : get.pending) {
          missing += "\n" + leaf;
        }
        QV_LOG(warning) << "Unable to get node(s):" << missing;
      }
      break;
    }
    // Polls the client and not nextEvent(), which would hand back the very events that
    // handleLegacyEvent() has just put on hold.
    m_client->poll(&event, waitPollMilliseconds);
    if (event.valueType != VT_NONE && event.count != 0) {
      idle = now + idleTimeout;
      handleLegacyEvent(get, event);
    }
    now = Clock::now();
  }

  // Results follow the listing order and not the order of arrival; leaves without a value are left
  // out.
  std::vector<qvNode::Ptr_t> result;
  for (const std::string& leaf : get.listed) {
    const auto found = get.nodes.find(leaf);
    if (found != get.nodes.end()) {
      result.push_back(found->second);
    }
  }
  return result;
}

void CoreConnection::handleLegacyEvent(LegacyGet& get, const QVEvent& event) {
  if (event.valueType == VT_NONE || event.count == 0) {
    return;
  }
  if (event.valueType == VT_ASYNC_REPLY) {
    // Replies to the connection's own tracked requests wait for its poll.
    std::vector<AsyncReplyItem> others;
    for (const AsyncReplyItem& reply : asyncReplyItems(event)) {
      // A reply is set aside only if this get does not know its tag and m_tracker does. A tag
      // known to neither still goes to this get's tracker.
      if (get.tracker.find(reply.tag).tag == 0 && m_tracker.find(reply.tag).tag != 0) {
        others.push_back(reply);
      } else {
        get.tracker.checkGetReply(reply, get.pending, event.path);
      }
    }
    if (!others.empty()) {
      // Packs the foreign replies back into wire form as one event: if two of five replies are
      // foreign, the held event has a count of 2 and two consecutive items.
      std::vector<uint8_t> items(others.size() * sizeof(CoreAsyncReplyWire));
      for (size_t i = 0; i < others.size(); ++i) {
        const AsyncReplyItem& r = others[i];
        const CoreAsyncReplyWire wire{r.timestamp, r.sampleTimestamp, r.command, r.resultCode, r.tag};
        std::memcpy(items.data() + i * sizeof wire, &wire, sizeof wire);
      }
      m_heldEvents.hold(VT_ASYNC_REPLY, static_cast<uint32_t>(others.size()), event.path, std::move(items));
    }
    return;
  }
  const std::string path = boost::algorithm::to_lower_copy(std::string(event.path));
  if (get.pending.count(path) == 0) {
    // Streamed data of subscribed nodes belongs to the next poll.
    m_heldEvents.hold(event);
    return;
  }
  if (event.valueType == VT_VECTOR_DATA) {
    // The first block of a vector creates the node and later blocks are appended to it, so the
    // leaf stays pending in between.
    qvNode::Ptr_t& node = get.nodes[path];
    if (!node) {
      node = createEventNode(VT_VECTOR_DATA, m_apiLevel);
      node->resize(1);
      node->setTimeBase(getTimeBase(event.path));
    }
    node->appendData(event);
    // A vector is a sample only once its last block has come.
    if (!node->allChunksEmpty()) {
      get.pending.erase(path);
    }
    return;
  }
  qvNode::Ptr_t node = prepareEventNode(event);
  if (!node->timestamped()) {
    node->setLastSampleTimestamp(timestampForPath(event.path, m_deviceTimestamps));
  }
  get.nodes[path] = node;
  // From here on, another event for this leaf counts as streamed data and is held.
  get.pending.erase(path);
}

} // namespace vextro
