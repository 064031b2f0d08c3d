#pragma once
// Requests sent without waiting (asynchronous subscribes and gets as
// events), remembered by their 32-bit caller tag until the server's
// asynchronous reply comes or 60 s pass. Tracking only reports: replies that
// do not match, carry an error or never come are logged at error level.

#include "QVEvent.hpp"
#include "TimeTracker.hpp"

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vextro {

/// The kind of a tracked request, repeated by the server in its reply.
enum AsyncCommand_enum : uint16_t {
  ASYNC_SUBSCRIBE = 4,
  ASYNC_UNSUBSCRIBE = 5,
  ASYNC_GET_AS_EVENT = 6,
};

/// One item of an asynchronous reply event (value type 50), 24 bytes each.
struct AsyncReplyItem {
  uint64_t timestamp = 0;
  uint64_t sampleTimestamp = 0;
  uint16_t command = 0;
  uint16_t resultCode = 0;
  uint32_t tag = 0;
};

struct TrackedRequest {
  TrackedTimeout timeout;
  uint16_t kind = 0;
  std::string path;
  uint32_t tag = 0;
};

class AsyncRequestTracker {
public:
  /// Requests without reply are given up after `timeout` (whole seconds).
  explicit AsyncRequestTracker(std::chrono::seconds timeout = std::chrono::seconds(60)) : m_timeout(timeout) {}

  /// Remembers a request sent now (the clock is updated) until its reply
  /// or its time-out. `clock` must be owned by a shared pointer.
  void track(TimeTracker& clock, uint16_t kind, const std::string& path, uint32_t tag);
  /// The request of `tag`, or an entry with tag 0 when none is tracked.
  const TrackedRequest& find(uint32_t tag) const;
  /// Forgets the request of `tag`, if any.
  void erase(uint32_t tag);
  bool empty() const { return m_requests.empty(); }

  /// Checks a reply that a poll read for `eventPath` against its request
  /// and ends the tracking of that request.
  void checkAsyncReply(const AsyncReplyItem& reply, const std::string& eventPath);
  /// The same for the replies of a node-tree get; a failed request's path
  /// also leaves `pendingPaths`.
  void checkGetReply(const AsyncReplyItem& reply, std::set<std::string>& pendingPaths,
                     const std::string& eventPath);
  /// Drops the requests whose time-out has passed (the clock is updated),
  /// logging each unless it is a get as event of a streaming path.
  void expire(TimeTracker& clock);

private:
  void check(const char* prefix, const AsyncReplyItem& reply, std::set<std::string>* pendingPaths,
             const std::string& eventPath);

  std::chrono::seconds m_timeout;
  TrackedRequest m_default;
  std::list<TrackedRequest> m_requests;
  std::map<uint32_t, std::list<TrackedRequest>::iterator> m_index;
};

/// The reply items of an asynchronous reply event; corrupted data when the
/// event holds fewer bytes than its count of items.
std::vector<AsyncReplyItem> asyncReplyItems(const QVEvent& event);

/// True when the whole path names a stream of data ("/dev8/demods/0/sample",
/// "/dev8/scopes/0/wave", ...); case-sensitive.
bool isStreamingPath(const std::string& path);

} // namespace vextro
