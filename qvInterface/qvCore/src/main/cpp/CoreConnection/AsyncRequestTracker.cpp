/*
 * Keeps track of asynchronous requests until their reply arrives or their time runs out. A list
 * holds the requests in the order of tracking, and an index maps each tag to its list position, so
 * replies are found by tag while expiry works from the front. Both containers must change
 * together. Two free functions unpack reply items from an event and recognise streaming paths, for
 * which expire may stay silent.
 */
#include "CoreConnection/AsyncRequestTracker.hpp"

#include "CoreNode/SampleWire.hpp"
#include "Logger.hpp"
#include "Proto_CorvaneSession/SessionRaw.hpp"

#include <boost/regex.hpp>

#include <cstring>

namespace vextro {

void AsyncRequestTracker::track(TimeTracker& clock, uint16_t kind, const std::string& path, uint32_t tag) {
  // A tag given out again after 2^32 requests replaces its forgotten request.
  erase(tag);
  m_requests.push_back(TrackedRequest{TrackedTimeout(), kind, path, tag});
  clock.update();
  // The clock is updated first so that the timeout counts from now and not from an earlier
  // reading.
  m_requests.back().timeout = TrackedTimeout(clock, m_timeout, 0);
  // List iterators stay valid while other elements come and go, which is what allows the index to
  // store them.
  m_index[tag] = std::prev(m_requests.end());
}

const TrackedRequest& AsyncRequestTracker::find(uint32_t tag) const {
  const auto found = m_index.find(tag);
  // An unknown tag gives the default request; check recognises it by tag 0, so real requests need
  // another tag.
  return found == m_index.end() ? m_default : *found->second;
}

void AsyncRequestTracker::erase(uint32_t tag) {
  const auto found = m_index.find(tag);
  if (found != m_index.end()) {
    m_requests.erase(found->second);
    m_index.erase(found);
  }
}

void AsyncRequestTracker::check(const char* prefix, const AsyncReplyItem& reply,
                                std::set<std::string>* pendingPaths, const std::string& eventPath) {
  const TrackedRequest& request = find(reply.tag);
  if (request.tag == 0) {
    QV_LOG(error) << prefix << ": no request tracking with tag=" << reply.tag << ", cmd=" << reply.command
                  << " on path '" << eventPath << "'.";
    return;
  }
  // A mismatch is only logged; the reply still settles the request below.
  if (reply.command != request.kind) {
    QV_LOG(error) << prefix << ": cmd=" << reply.command << " in reply with tag=" << reply.tag
                  << " does not match cmd=" << request.kind << " in the request with the same tag";
  }
  if (reply.resultCode != 0) {
    QV_LOG(error) << prefix << ": got error=" << reply.resultCode << " reply for request with tag=" << reply.tag
                  << ", cmd=" << reply.command << ", path=" << request.path;
    // Only a failed get takes its path out of the pending set. After a successful reply the path
    // stays there.
    if (pendingPaths != nullptr) {
      pendingPaths->erase(request.path);
    }
  }
  // Comes last because request refers to the list element that is destroyed here.
  erase(reply.tag);
}

void AsyncRequestTracker::checkAsyncReply(const AsyncReplyItem& reply, const std::string& eventPath) {
  check("ASYNC", reply, nullptr, eventPath);
}

void AsyncRequestTracker::checkGetReply(const AsyncReplyItem& reply, std::set<std::string>& pendingPaths,
                                        const std::string& eventPath) {
  check("Get", reply, &pendingPaths, eventPath);
}

void AsyncRequestTracker::expire(TimeTracker& clock) {
  clock.update();
  // The oldest request is at the front, so the loop stops at the first one that still has time.
  while (!m_requests.empty() && m_requests.front().timeout.expired()) {
    const TrackedRequest& request = m_requests.front();
    // A get-as-event request on a streaming path is dropped without an error; any other late
    // request is logged.
    if (request.kind != ASYNC_GET_AS_EVENT || !isStreamingPath(request.path)) {
      QV_LOG(error) << "ASYNC: no reply for tag=" << request.tag << " within timeout=" << m_timeout.count() << "s"
                    << ", cmd=" << request.kind << ", path=" << request.path << " - stop tracking";
    }
    // The tag is read from the front element, so the index entry has to go before the element
    // does.
    m_index.erase(request.tag);
    m_requests.pop_front();
  }
}

std::vector<AsyncReplyItem> asyncReplyItems(const QVEvent& event) {
  const size_t itemSize = sizeof(CoreAsyncReplyWire);
  // Widening to 64 bits keeps a large count from overflowing the product. A longer event is
  // accepted and its extra bytes are ignored.
  if (event.length < uint64_t(event.count) * itemSize) {
    reportCorruptedData();
  }
  std::vector<AsyncReplyItem> items(event.count);
  for (size_t i = 0; i < items.size(); ++i) {
    CoreAsyncReplyWire wire;
    // Copying into a local struct avoids reading the event's bytes through a pointer that may be
    // misaligned.
    std::memcpy(&wire, event.data + i * itemSize, itemSize);
    items[i] = AsyncReplyItem{wire.timestamp, wire.sampletimestamp, wire.command, wire.resultcode, wire.tag};
  }
  return items;
}

bool isStreamingPath(const std::string& path) {
  static const boost::regex pattern(
      "/dev[0-9]+/(aucarts/[0-9]+/sample|aupolars/[0-9]+/sample|auxins/[0-9]+/sample|boxcars/[0-9]+/sample|"
      "cnts/[0-9]+/sample|demods/[0-9]+/sample|dios/[0-9]+/input|inputpwas/[0-9]+/wave|outputpwas/[0-9]+/wave|"
      "pids/[0-9]+/stream/(shift|value|error)|scopes/[0-9]+/stream/sample|scopes/[0-9]+/wave|"
      "stats/cmdstream/packetslost|stats/datastream/packetslost)",
      boost::regex::perl);
  // The whole path has to match, in lower case: /dev12/demods/0/sample does, /dev12/demods/0/rate
  // does not.
  return boost::regex_match(path, pattern);
}

} // namespace vextro
