/*
 * Turns incoming events into nodes: pollEvent() returns one event as a node of its own, while
 * poll() collects events for a given time in a tree keyed by lower-case path. Both draw from
 * nextEvent() and mark the engine as polling meanwhile. Demodulator samples set their device's
 * entry in m_deviceTimestamps, from which nodes without timestamps take theirs. In poll(), async
 * replies also go to m_tracker, which is asked to expire requests at the end.
 */
#include "CoreConnection/CoreConnection.hpp"

#include "CommandLog/CommandLogCodes.hpp"
#include "CoreConnection/EventNode.hpp"
#include "CoreConnection/PollDeadline.hpp"
#include "CoreNode/qvData.hpp"
#include "CoreNode/qvNodeNone.hpp"
#include "Logger.hpp"
#include "PathSignalPair.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>

#include <chrono>
#include <locale>

namespace vextro {

namespace {

bool isDemodNode(const qvNode::Ptr_t& node) {
  return node->timestamped() && std::dynamic_pointer_cast<qvData<qvDemodSample>>(node) != nullptr;
}

bool isAsyncReplyNode(const qvNode::Ptr_t& node) {
  return std::dynamic_pointer_cast<qvData<CoreAsyncReply>>(node) != nullptr;
}

} // namespace

void CoreConnection::checkAsyncReplies(const QVEvent& event) {
  for (const AsyncReplyItem& reply : asyncReplyItems(event)) {
    m_tracker.checkAsyncReply(reply, event.path);
  }
}

// Builds a node with a single chunk for one event. The first event of a device or server path may
// cause a read from the server here, because getTimeBase() fetches a base it has not cached.
qvNode::Ptr_t CoreConnection::prepareEventNode(const QVEvent& event) {
  qvNode::Ptr_t node = createEventNode(event.valueType, m_apiLevel);
  node->resize(1);
  node->setTimeBase(getTimeBase(event.path));
  node->appendData(event);
  return node;
}

// Sets the engine's flag for the lifetime of this object, so it is cleared even when a poll ends
// by an exception. The flag is a plain bool and not a count: an inner object would clear it for
// the outer one.
CoreConnection::PollUnderWay::PollUnderWay(CoreConnection& connection) : m_connection(connection) {
  if (m_connection.m_client) {
    m_connection.m_client->engine().setPollUnderWay(true);
  }
}

CoreConnection::PollUnderWay::~PollUnderWay() {
  if (m_connection.m_client) {
    m_connection.m_client->engine().setPollUnderWay(false);
  }
}

qvNode::Ptr_t CoreConnection::pollEvent(uint32_t timeoutMilliseconds) {
  m_writer.logNumber(LOG_POLL_EVENT, timeoutMilliseconds);
  const PollUnderWay underWay(*this);
  const auto event = std::make_unique<QVEvent>();
  nextEvent(*event, timeoutMilliseconds);
  if (event->valueType == VT_NONE || event->count == 0) {
    // No event within the timeout gives an empty node object, never a null pointer.
    return std::make_shared<qvNodeNone>(false);
  }
  qvNode::Ptr_t node;
  try {
    node = prepareEventNode(*event);
  } catch (const QVInterruptException&) {
    // Taken from the queue already: no later call would see it.
    putBackEvent(*event);
    throw;
  }
  if (isDemodNode(node)) {
    setDeviceTimestamp(node->lastTimestamp(), event->path, m_deviceTimestamps);
  } else if (!node->timestamped()) {
    node->setLastSampleTimestamp(timestampForPath(event->path, m_deviceTimestamps));
  }
  return node;
}

void CoreConnection::stampUntimedPolled(qvNode& node, const std::string& path) {
  if (isServerPath(path)) {
    node.setLastSampleTimestamp(static_cast<uint64_t>(microsecondsSinceFirstUse()));
    return;
  }
  // Successive values of a device get increasing timestamps even while no
  // demodulator data moves the device's timestamp on.
  const uint64_t last = node.lastTimestamp();
  const std::string device = extractDeviceFromPath(path);
  if (!device.empty()) {
    uint64_t& known = findOrAddDevice(device, m_deviceTimestamps);
    // With a known timestamp of 100 and a node also at 100, the known one becomes 101 and the node
    // is stamped 101. If demodulator data has moved the device to 500 meanwhile, the node is
    // stamped 500.
    if (last == known) {
      known = last + 1;
    } else if (last > known) {
      QV_LOG(status) << "Timestamp inversion on path " << path;
    }
  }
  node.setLastSampleTimestamp(timestampForPath(path, m_deviceTimestamps));
}

// Adds an event to the tree entry of its path, creating the entry if needed. When replies and data
// meet on one path, data wins: a reply then goes to the tracker only, and data replaces an entry
// made of replies.
void CoreConnection::fileEvent(const QVEvent& event, CoreNodeTree& tree, uint32_t flags, uint64_t chunkCount) {
  const std::string path = boost::algorithm::to_lower_copy(std::string(event.path), std::locale());
  const bool reply = event.valueType == VT_ASYNC_REPLY;
  auto entry = tree.find(path);
  if (entry != tree.end() && isAsyncReplyNode(entry->second) != reply) {
    // Replies carry the path of their request: they are never mixed into
    // the data of that path, and never stand in its way.
    if (reply) {
      checkAsyncReplies(event);
      return;
    }
    tree.erase(entry);
    entry = tree.end();
  }
  if (entry == tree.end()) {
    qvNode::Ptr_t created = createPolledEventNode(event.valueType, path, m_apiLevel, chunkCount);
    // Done before the entry is made: if getTimeBase() throws, the tree gets no half-prepared node.
    preparePolledNode(*created, getTimeBase(path), flags);
    // Entered before it is filled: a failing append leaves it in the tree.
    entry = tree.emplace(path, created).first;
  }
  const qvNode::Ptr_t& node = entry->second;
  node->appendData(event);
  if (isDemodNode(node)) {
    setDeviceTimestamp(node->lastTimestamp(), path, m_deviceTimestamps);
  } else if (!node->timestamped()) {
    stampUntimedPolled(*node, path);
  }
  if (reply) {
    checkAsyncReplies(event);
  }
}

void CoreConnection::poll(double durationSeconds, uint32_t timeoutMilliseconds, CoreNodeTree& tree, uint32_t flags,
                          uint64_t chunkCount) {
  m_writer.logPoll(LOG_POLL, durationSeconds, timeoutMilliseconds);
  const PollUnderWay underWay(*this);
  using Clock = std::chrono::steady_clock;
  Clock::time_point now = Clock::now();
  const Clock::time_point deadline = pollDeadline(durationSeconds, now);
  // The time is checked only between events, so a wait begun just before the deadline still runs
  // its course. A deadline that is not after the start reads nothing.
  while (now < deadline) {
    nextEvent(*m_event, timeoutMilliseconds);
    if (m_event->valueType != VT_NONE && m_event->count != 0) {
      fileEvent(*m_event, tree, flags, chunkCount);
    }
    now = Clock::now();
  }
  // Comes after the loop, so that replies received in this poll are matched before requests are
  // expired.
  m_tracker.expire(*m_clock);
}

} // namespace vextro
