#pragma once
// The scope part of a connection's poll, for tests: walks a receive queue,
// hands streamed scope records to one tracker per path and collects the
// scope records they deliver. Works over an in-memory queue
// (`PollHarness`) or over a real session (a pump function that reads it).

#include "ScopeFrameRecord.hpp"
#include "ScopeFramesTracker.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vextro {
namespace testing {

template <typename T> T eventAt(const QVEvent& e, size_t offset) {
  T v;
  std::memcpy(&v, e.data + offset, sizeof v);
  return v;
}

/// One delivered scope record (value type 35 or 36): header fields and
/// sample words.
struct Delivered {
  std::string path;
  uint32_t valueType = 0;
  uint64_t timestamp = 0;
  float scaling0 = 0;
  float scaling1 = 0;
  uint32_t sequencenumber = 0;
  uint32_t segmentnumber = 0;
  uint32_t blocknumber = 0;
  uint64_t totalsamples = 0;
  uint8_t datatransfermode = 0;
  uint8_t blockmarker = 0;
  uint8_t flags = 0;
  uint8_t sampleformat = 0;
  uint32_t samplecount = 0;
  uint32_t totalsegments = 0; ///< extended records only
  std::vector<int32_t> samples;
};

inline Delivered readRecord(const QVEvent& e) {
  Delivered d;
  d.path = e.path;
  d.valueType = e.valueType;
  const size_t header = e.valueType == VT_SCOPE_WAVE_EX ? 376 : 88;
  d.timestamp = eventAt<uint64_t>(e, 0);
  d.scaling0 = eventAt<float>(e, 44);
  d.scaling1 = eventAt<float>(e, 48);
  d.sequencenumber = eventAt<uint32_t>(e, 60);
  d.segmentnumber = eventAt<uint32_t>(e, 64);
  d.blocknumber = eventAt<uint32_t>(e, 68);
  d.totalsamples = eventAt<uint64_t>(e, 72);
  d.datatransfermode = e.data[80];
  d.blockmarker = e.data[81];
  d.flags = e.data[82];
  d.sampleformat = e.data[83];
  d.samplecount = eventAt<uint32_t>(e, 84);
  if (e.valueType == VT_SCOPE_WAVE_EX) {
    d.totalsegments = eventAt<uint32_t>(e, 120);
  }
  const bool wide = d.sampleformat == 5;
  EXPECT_LE(e.length, QVEvent::maxDataSize);
  const size_t n = (e.length - header) / (wide ? 4 : 2);
  d.samples.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    d.samples.push_back(wide ? eventAt<int32_t>(e, header + 4 * i) : eventAt<int16_t>(e, header + 2 * i));
  }
  return d;
}

class ScopePoll {
public:
  /// `pump` brings newly received records into `queue` and lets go of
  /// consumed ones at its front.
  ScopePoll(SessionRawQueue_t& queue, std::function<void()> pump, QVAPIVersion_enum level,
            std::chrono::nanoseconds timeout = std::chrono::seconds(10))
      : m_queue(queue), m_pump(std::move(pump)), m_level(level), m_timeout(timeout) {}

  /// One poll pass: true when the event holds a scope record. Records
  /// that are not streamed scope records are consumed.
  bool poll(QVEvent& event) {
    m_clock->update();
    m_cursor.update(m_queue);
    while (m_cursor.index < m_queue.size()) {
      SessionRawSeqRD_t& record = m_queue[m_cursor.index++];
      if (record.isConsumed()) {
        continue;
      }
      const ScopeFrameRecord r = parseScopeFrameRecord(record.payload, record.payloadLength);
      if (record.messageType != 15 || record.replyTag != 0 || valueTypeOf(record) != VT_SCOPE_WAVE) {
        record.markConsumed();
        continue;
      }
      ScopeFramesTracker& tracker = trackerFor(std::string(r.path));
      record.flags |= ScopeFramesTracker::heldFlag;
      ++m_offers;
      switch (tracker.addRecord(record, m_cursor)) {
      case ScopeFramesTracker::Deliver:
        if (tracker.deliver(event)) {
          return true;
        }
        break;
      case ScopeFramesTracker::Drop:
        record.markConsumed();
        break;
      case ScopeFramesTracker::Keep:
        break;
      }
    }
    m_pump();
    for (auto& entry : m_trackers) {
      if (entry.second->deliverDue(event)) {
        return true;
      }
    }
    return false;
  }

  /// Polls until `enough` says stop or nothing more comes for `quiet`.
  std::vector<Delivered> collect(std::chrono::milliseconds quiet,
                                 std::function<bool(const std::vector<Delivered>&)> enough = nullptr) {
    std::vector<Delivered> out;
    auto last = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - last < quiet) {
      if (poll(collectEvent())) {
        out.push_back(readRecord(collectEvent()));
        last = std::chrono::steady_clock::now();
        if (enough && enough(out)) {
          break;
        }
      } else if (quiet.count() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return out;
  }

  /// Polls until a pass yields nothing (bounded, so a stall fails the test).
  std::vector<Delivered> drain() {
    std::vector<Delivered> out;
    for (int i = 0; i < 10000; ++i) {
      if (!poll(collectEvent())) {
        return out;
      }
      out.push_back(readRecord(collectEvent()));
    }
    ADD_FAILURE() << "poll never ran dry";
    return out;
  }

  ScopeFramesTracker& tracker(const std::string& path) { return *m_trackers.at(path); }
  /// Records handed to a tracker so far, offers of the same record again
  /// included.
  uint64_t offers() const { return m_offers; }

private:
  // Made on first use: a fuzz input builds a poll of its own and polls into
  // its own event, and a 4 MB event per input would cost most of its time.
  QVEvent& collectEvent() {
    if (!m_event) {
      m_event = std::make_unique<QVEvent>();
    }
    return *m_event;
  }

  static unsigned valueTypeOf(const SessionRawSeqRD_t& r) {
    return r.payloadLength < 2 ? 0u : unsigned(r.payload[0] | (r.payload[1] << 8));
  }

  ScopeFramesTracker& trackerFor(const std::string& path) {
    auto it = m_trackers.find(path);
    if (it == m_trackers.end()) {
      it =
          m_trackers
              .emplace(path, std::make_unique<ScopeFramesTracker>(m_queue, m_clock, path, m_level, m_timeout))
              .first;
    }
    return *it->second;
  }

  SessionRawQueue_t& m_queue;
  std::function<void()> m_pump;
  QVAPIVersion_enum m_level;
  std::chrono::nanoseconds m_timeout;
  boost::shared_ptr<TimeTracker> m_clock = TimeTracker::create();
  RecvQueueCursor m_cursor;
  uint64_t m_offers = 0;
  std::map<std::string, std::unique_ptr<ScopeFramesTracker>> m_trackers;
  std::unique_ptr<QVEvent> m_event;
};

/// A ScopePoll over an in-memory queue whose payloads it owns; records
/// leave the front once consumed, as a session releases them.
class PollHarness {
public:
  explicit PollHarness(QVAPIVersion_enum level = QV_API_LEVEL4,
                       std::chrono::nanoseconds timeout = std::chrono::seconds(10))
      : m_poll(
            m_queue, [this] { release(); }, level, timeout) {}

  void receive(std::vector<uint8_t> payload) {
    m_storage.push_back(std::move(payload));
    SessionRawSeqRD_t r;
    r.messageType = 15;
    r.payload = m_storage.back().data();
    r.payloadLength = static_cast<uint32_t>(m_storage.back().size());
    r.sequence = m_sequence++;
    m_queue.push_back(r);
  }

  std::vector<Delivered> drain() { return m_poll.drain(); }
  bool poll(QVEvent& event) { return m_poll.poll(event); }
  uint64_t offers() const { return m_poll.offers(); }
  size_t queued() const { return m_queue.size(); }
  ScopeFramesTracker& tracker(const std::string& path) { return m_poll.tracker(path); }

private:
  void release() {
    while (!m_queue.empty() && m_queue.front().isConsumed()) {
      m_queue.pop_front();
      m_storage.pop_front();
    }
  }

  SessionRawQueue_t m_queue;
  std::deque<std::vector<uint8_t>> m_storage;
  uint64_t m_sequence = 0;
  ScopePoll m_poll;
};

} // namespace testing
} // namespace vextro
