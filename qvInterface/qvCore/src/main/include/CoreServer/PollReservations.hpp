#pragma once
// Room reserved in the nodes a poll creates: as many samples as the path's
// node held at the end of the previous poll. A stream of steady rate then
// fills each new node without growing it, so its samples are copied once
// and its memory faulted in once (growing copies every sample into fresh
// memory). A caller done with a polled tree may give it back: the next
// poll's new node of the same path takes over its sample storage, whose
// memory is in place already, with room for half again as many samples,
// so that a rate that wavers from poll to poll does not grow it either.

#include "CoreNode/CoreNodeTree.hpp"
#include "CoreNode/qvNode.hpp"

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vextro {
namespace impl {

class PollReservations {
public:
  /// Storage given back beyond this many bytes in all goes to the system:
  /// it would stay with the server object between polls.
  static constexpr size_t maxKeptBytes = size_t{512} << 20;

  /// Reserves room in the newest chunk of `node`, just created for `path`,
  /// for as many samples as the path's node held when last remembered; in
  /// storage given back for the path, unless that has more than four times
  /// the room, for half again as many.
  void reserve(const std::string& path, qvNode& node);
  /// Remembers the sample count of the newest chunk of every node in
  /// `tree`, at the end of a poll; storage given back that this poll did not
  /// use goes.
  void remember(const CoreNodeTree& tree);
  /// Keeps the sample storage of the newest chunk of each node of `tree`
  /// that nothing else holds, for the next poll, up to maxKeptBytes;
  /// empties `tree`. Any thread may call it, also while a poll runs.
  void giveBack(CoreNodeTree& tree);

private:
  std::unordered_map<std::string, size_t> m_samples;
  std::mutex m_givenMutex;
  /// The nodes given back, by path, whose storage the next poll may take.
  CoreNodeTree m_given;
};

} // namespace impl
} // namespace vextro
