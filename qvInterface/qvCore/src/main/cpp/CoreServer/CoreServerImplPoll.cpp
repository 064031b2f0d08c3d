// Polling the subscribed data into node trees: one typed node per path,
// untimed values stamped with the latest demodulator timestamp, vectors
// assembled in nodes kept across polls.

#include "CoreServer/CoreServerImpl.hpp"

#include "CoreConnection/EventNode.hpp"
#include "CoreConnection/PollDeadline.hpp"
#include "CoreNode/qvData.hpp"
#include "InterruptCheck.hpp"
#include "Logger.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <locale>

namespace vextro {
namespace impl {

namespace {

/// `lower` keeps its storage from event to event.
void lowerCasePath(const char* path, const std::ctype<char>& ctype, std::string& lower) {
  lower.assign(path);
  ctype.tolower(&lower[0], &lower[0] + lower.size());
}

using VectorNode_t = qvData<CoreVectorData>;

/// The event's path is `path`: one comparison that includes the event's
/// terminating NUL, without measuring the event's path first.
bool samePath(const QVEvent& event, const std::string& path) {
  return path.size() < sizeof(event.path) && std::memcmp(event.path, path.c_str(), path.size() + 1) == 0;
}

/// Copies element data that lies in the session's buffer into the event,
/// before anything that may read from the session and so release it.
void keepEventData(QVEvent& event) {
  if (event.value != nullptr && event.value != event.data) {
    std::memcpy(event.data, event.value, event.length);
    event.value = event.data;
  }
}

} // namespace

void CoreServerImpl::poll(double durationSeconds, uint64_t timeoutMilliseconds, CoreNodeTree& tree,
                          uint32_t flags, uint64_t chunkCount) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = pollDeadline(durationSeconds, start);
  const auto timeout = static_cast<uint32_t>(
      std::min<uint64_t>(timeoutMilliseconds, std::numeric_limits<uint32_t>::max()));
  // The global locale's case mapping, taken once per poll.
  const std::locale locale;
  const auto& ctype = std::use_facet<std::ctype<char>>(locale);
  const CoreConnection::PollUnderWay underWay(m_connection);
  m_lastPolled = LastPolledNode();
  tree.insert(m_interruptedPoll.begin(), m_interruptedPoll.end());
  m_interruptedPoll.clear();
  PollDeadlineWatch watch(deadline, start, m_connection.receiveTime());
  try {
    if (start < deadline) {
      do {
        checkInterrupt();
        pollPass(timeout, ctype, tree, flags, chunkCount);
      } while (watch.ahead(m_connection.receiveTime(), m_event->length));
    }
  } catch (const QVInterruptException&) {
    // Between two passes: what was filed so far opens the next poll.
    m_interruptedPoll.swap(tree);
    throw;
  }
  handOverVectors(tree);
  m_pollReservations.remember(tree);
}

void CoreServerImpl::pollPass(uint32_t timeoutMilliseconds, const std::ctype<char>& ctype, CoreNodeTree& tree,
                              uint32_t flags, uint64_t chunkCount) {
  QVEvent& event = *m_event;
  // The data stays in the session's buffer: a large record is appended
  // without a copy into the event.
  m_connection.pollEventRaw(event, timeoutMilliseconds, APIDeserializer::EventData::inPlace);
  if (event.valueType == VT_NONE || event.count == 0) {
    return;
  }
  const bool vector = event.valueType == VT_VECTOR_DATA;
  if (!vector && m_lastPolled.node != nullptr && samePath(event, m_lastPolled.sentPath)) {
    appendToLastPolled(event);
    appendQueuedOfLastPolled(event);
    return;
  }
  lowerCasePath(event.path, ctype, m_polledPath);
  const std::string& path = m_polledPath;
  qvNode::Ptr_t node;
  // Vectors always pass through the kept node that holds their assembly.
  const auto known = vector ? tree.end() : tree.find(path);
  if (known != tree.end()) {
    node = known->second;
    node->appendData(event);
  } else {
    // The time base may have to be asked for.
    keepEventData(event);
    if (vector) {
      qvNode::Ptr_t& kept = m_vectorNodes[path];
      if (!kept) {
        kept = createEventNode(VT_VECTOR_DATA, m_connection.getConnectionAPILevel());
      }
      node = kept;
    } else {
      node = createPolledNode(path, chunkCount);
      if (!node) {
        return;
      }
      m_pollReservations.reserve(path, *node);
    }
    preparePolledNode(*node, timeBaseOfNewNode(event, path), flags);
    node->appendData(event);
  }
  const bool demod = dynamic_cast<const qvData<qvDemodSample>*>(node.get()) != nullptr;
  stampLastPolled(*node, demod);
  if (!vector && known == tree.end()) {
    tree.emplace(path, node);
  }
  if (!vector) {
    m_lastPolled.sentPath = event.path;
    m_lastPolled.node = node.get();
    m_lastPolled.demod = demod;
    appendQueuedOfLastPolled(event);
  }
}

double CoreServerImpl::timeBaseOfNewNode(const QVEvent& event, const std::string& path) {
  try {
    return m_connection.getTimeBase(path);
  } catch (const QVInterruptException&) {
    // Taken from the queue already, its data copied into it: the next
    // poll files it.
    m_connection.putBackEvent(event);
    throw;
  }
}

void CoreServerImpl::appendQueuedOfLastPolled(QVEvent& event) {
  qvNode& node = *m_lastPolled.node;
  const size_t itemSize = node.gatherableItemSize(event.valueType);
  // Each take captures at most two pointers, as much as std::function holds
  // without allocating.
  std::function<void(QVEvent&)> take;
  if (itemSize > 0) {
    // Stamped once after the run, as below.
    m_gatheredRun.start(node, itemSize);
    take = [this](QVEvent& queued) { m_gatheredRun.take(queued); };
  } else {
    // Each record is stamped once appended, as a pass of its own would
    // stamp it (no demodulator timestamp moves during a run of one
    // stream): a record the node refuses, also one whose samples it kept
    // (a loss on a node that throws), leaves the stamp of those before.
    take = [this, &node](QVEvent& queued) {
      if (queued.count > 0) {
        node.appendData(queued);
        stampLastPolled(node, m_lastPolled.demod);
      }
    };
  }
  try {
    m_connection.takeQueuedRun(event, m_lastPolled.sentPath.size(), queuedRunLength, take,
                               APIDeserializer::EventData::inPlace);
    if (itemSize > 0) {
      m_gatheredRun.finish(event);
    }
  } catch (const QVException&) {
    if (itemSize > 0) {
      // What came before the failure stays polled, stamped as its passes
      // would stamp it.
      m_gatheredRun.finish(event);
      stampLastPolled(node, m_lastPolled.demod);
    }
    throw;
  }
  if (itemSize > 0 && m_gatheredRun.appended()) {
    stampLastPolled(node, m_lastPolled.demod);
  }
}

void CoreServerImpl::appendToLastPolled(const QVEvent& event) {
  m_lastPolled.node->appendData(event);
  stampLastPolled(*m_lastPolled.node, m_lastPolled.demod);
}

void CoreServerImpl::stampLastPolled(qvNode& node, bool demod) {
  if (!node.timestamped()) {
    node.setLastSampleTimestamp(m_lastDemodTimestamp);
  } else if (demod) {
    m_lastDemodTimestamp = node.lastTimestamp();
  }
}

qvNode::Ptr_t CoreServerImpl::createPolledNode(const std::string& path, uint64_t chunkCount) {
  const uint32_t valueType = m_event->valueType;
  qvNode::Ptr_t node;
  try {
    node = createPolledEventNode(valueType, path, m_connection.getConnectionAPILevel(), chunkCount);
  } catch (const QVException&) {
    // A record type this client does not know costs its own data only.
    if (m_unknownValueTypes.insert(valueType).second) {
      QV_LOG(warning) << "Unknown event type " << valueType << " (path " << path << ") skipped by poll.";
    }
    return nullptr;
  }
  return node;
}

void CoreServerImpl::handOverVectors(CoreNodeTree& tree) {
  for (const auto& entry : m_vectorNodes) {
    const auto kept = VectorNode_t::sameType(entry.second);
    if (kept->empty()) {
      continue;
    }
    auto target = VectorNode_t::sameType(tree[entry.first]);
    if (!target) {
      target = std::make_shared<VectorNode_t>(true);
      target->setTimeBase(kept->timeBase());
      target->setOrigin(kept->origin());
      tree[entry.first] = target;
    }
    target->chunks().splice(target->chunks().end(), kept->chunks());
  }
}

} // namespace impl
} // namespace vextro
