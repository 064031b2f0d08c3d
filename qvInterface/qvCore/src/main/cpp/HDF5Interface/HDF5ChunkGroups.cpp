/*
 * Numbers the chunks of several nodes so that chunks created at the same time share a group number
 * across nodes. collectChunkCreatedTimestamps() gathers the times of one node, numberChunkGroups()
 * turns the times of all nodes into numbers, and chunkGroupName() formats a number as a name.
 */
#include "HDF5Interface/HDF5ChunkGroups.hpp"

#include "CoreNode/qvData.hpp"

#include <boost/format.hpp>

#include <algorithm>
#include <tuple>

namespace vextro {

namespace {

// Orders chunks by creation time, those without one last; `repeat` counts
// the earlier chunks of the same node with the same time.
struct GroupKey {
  bool noTime;
  uint64_t time;
  uint64_t repeat;

  bool operator<(const GroupKey& other) const {
    return std::tie(noTime, time, repeat) < std::tie(other.noTime, other.time, other.repeat);
  }
  bool operator==(const GroupKey& other) const {
    return std::tie(noTime, time, repeat) == std::tie(other.noTime, other.time, other.repeat);
  }
};

std::vector<GroupKey> nodeKeys(const std::vector<uint64_t>& times) {
  std::map<uint64_t, uint64_t> seen;
  std::vector<GroupKey> keys;
  keys.reserve(times.size());
  for (const uint64_t time : times) {
    // A time of 0 counts as no time. Times 10, 10, 20 get the repeats 0, 1, 0.
    keys.push_back({time == 0, time, seen[time]++});
  }
  return keys;
}

} // namespace

template <class T> std::vector<uint64_t> collectChunkCreatedTimestamps(const qvData<T>& node) {
  std::vector<uint64_t> times;
  times.reserve(node.chunkCount());
  for (const auto& chunk : node.chunks()) {
    times.push_back(chunk->header->createdtimestamp);
  }
  return times;
}

// Node A with times 10, 10, 20 and node B with 10, 0 give four distinct keys, so A gets 0, 1, 2
// and B gets 0, 3. The numbers keep each node's chunk order.
ChunkGroupIndex numberChunkGroups(const ChunkGroupIndex& createdTimestamps) {
  std::map<std::string, std::vector<GroupKey>> keysByPath;
  std::vector<GroupKey> distinct;
  for (const auto& entry : createdTimestamps) {
    auto& keys = keysByPath[entry.first] = nodeKeys(entry.second);
    distinct.insert(distinct.end(), keys.begin(), keys.end());
  }
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

  ChunkGroupIndex index;
  for (const auto& entry : keysByPath) {
    auto& numbers = index[entry.first];
    numbers.reserve(entry.second.size());
    for (const GroupKey& key : entry.second) {
      // Each key is present in the sorted list, so its position there is its number.
      numbers.push_back(
          static_cast<uint64_t>(std::lower_bound(distinct.begin(), distinct.end(), key) - distinct.begin()));
    }
  }
  return index;
}

int64_t lastChunkGroup(const ChunkGroupIndex& index) {
  // Stays -1 when there are no chunks, since 0 is already a valid number.
  int64_t last = -1;
  for (const auto& entry : index) {
    for (const uint64_t number : entry.second) {
      last = std::max(last, static_cast<int64_t>(number));
    }
  }
  return last;
}

std::string chunkGroupName(uint64_t number) {
  // Pads to at least three digits: 7 becomes 007, and 1234 stays 1234.
  return (boost::format("%03d") % number).str();
}

#define QV_HDF5_COLLECT_TIMES(T)                                                                             \
  template std::vector<uint64_t> collectChunkCreatedTimestamps<T>(const qvData<T>&);
QV_NODE_ELEMENT_TYPES(QV_HDF5_COLLECT_TIMES)

} // namespace vextro
