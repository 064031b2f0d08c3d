#pragma once
// Room reserved in the nodes a poll creates: as many samples as the path's
// node held at the end of the previous poll. A stream of steady rate then
// fills each new node without growing it, so its samples are copied once
// and its memory faulted in once.

#include "CoreNode/CoreNodeTree.hpp"
#include "CoreNode/qvNode.hpp"

#include <cstddef>
#include <string>
#include <unordered_map>

namespace vextro {
namespace impl {

class PollReservations {
public:
  /// Reserves room in the newest chunk of `node`, just created for `path`,
  /// for as many samples as the path's node held when last remembered.
  void reserve(const std::string& path, qvNode& node) const;
  /// Remembers the sample count of the newest chunk of every node in `tree`.
  void remember(const CoreNodeTree& tree);

private:
  std::unordered_map<std::string, size_t> m_samples;
};

} // namespace impl
} // namespace vextro
