#include "CoreServer/PollReservations.hpp"

#include "SampleStorage.hpp"
#include "CoreNode/CoreNodeVisitor.hpp"
#include "CoreNode/qvData.hpp"

#include <type_traits>
#include <utility>

namespace vextro {
namespace impl {

namespace {

// Hands the newest chunk of a node to `use`. Only records copied as bytes
// are reserved: they are the bulk streams, and their room costs nothing
// until written.
template <class Use> class NewestChunk : public CoreNodeVisitor {
public:
  explicit NewestChunk(Use use) : m_use(std::move(use)) {}

  void visit(qvNodeNone&) override {}
#define QV_NEWEST_CHUNK_VISIT(T)                                                                             \
  void visit(qvData<T>& node) override { apply(node); }
  QV_NODE_ELEMENT_TYPES(QV_NEWEST_CHUNK_VISIT)
#undef QV_NEWEST_CHUNK_VISIT

private:
  template <class T> void apply(qvData<T>& node) {
    if constexpr (std::is_trivially_copyable<T>::value) {
      if (!node.empty()) {
        m_use(node.lastDataChunk());
      }
    }
  }

  Use m_use;
};

template <class Use> void visitNewestChunk(qvNode& node, Use use) {
  NewestChunk<Use> visitor(std::move(use));
  node.accept(visitor);
}

/// Bytes of room in the newest chunk of a node nothing else holds; 0 for a
/// shared node or chunk.
size_t unsharedRoom(const qvNode::Ptr_t& node) {
  size_t bytes = 0;
  if (node && node.use_count() == 1) {
    visitNewestChunk(*node, [&bytes](const auto& chunk) {
      if (chunk.use_count() == 1) {
        bytes = chunk->samples.capacity() * sizeof(chunk->samples[0]);
      }
    });
  }
  return bytes;
}

} // namespace

void PollReservations::reserve(const std::string& path, qvNode& node) {
  qvNode::Ptr_t given;
  {
    const std::lock_guard<std::mutex> lock(m_givenMutex);
    const auto kept = m_given.find(path);
    if (kept != m_given.end()) {
      given = std::move(kept->second);
      m_given.erase(kept);
    }
  }
  const auto found = m_samples.find(path);
  const size_t held = found == m_samples.end() ? 0 : found->second;
  visitNewestChunk(node, [&given, held](const auto& chunk) {
    auto& samples = chunk->samples;
    // Storage given back keeps its pages: room for a rate that wavers from
    // poll to poll costs nothing there. Fresh storage gets exactly what the
    // path held, since half again more can push a large node past the
    // allocator's mapping threshold, and every poll would then fault in and
    // unmap a mapping of its own.
    const size_t padded = held + held / 2;
    bool taken = false;
    if (given && samples.empty()) {
      visitNewestChunk(*given, [&samples, &taken, padded](const auto& keptChunk) {
        auto& kept = keptChunk->samples;
        if constexpr (std::is_same<std::decay_t<decltype(kept)>, std::decay_t<decltype(samples)>>::value) {
          // Far more room than wanted would stay in memory unused; too
          // little grows below, at least doubling, with nothing to copy yet.
          if (kept.capacity() <= 4 * padded) {
            kept.clear();
            samples.swap(kept);
            taken = true;
          }
        }
      });
    }
    const size_t wanted = taken ? padded : held;
    if (samples.size() < wanted) {
      reserveForAppend(samples, wanted - samples.size());
    }
  });
}

void PollReservations::remember(const CoreNodeTree& tree) {
  for (const auto& entry : tree) {
    if (!entry.second) {
      continue;
    }
    size_t samples = 0;
    visitNewestChunk(*entry.second, [&samples](const auto& chunk) { samples = chunk->samples.size(); });
    if (samples > 0) {
      m_samples[entry.first] = samples;
    }
  }
  CoreNodeTree unused;
  {
    const std::lock_guard<std::mutex> lock(m_givenMutex);
    unused.swap(m_given);
  }
}

void PollReservations::giveBack(CoreNodeTree& tree) {
  CoreNodeTree kept;
  size_t keptBytes = 0;
  for (auto& entry : tree) {
    const size_t bytes = unsharedRoom(entry.second);
    if (bytes > 0 && keptBytes + bytes <= maxKeptBytes) {
      keptBytes += bytes;
      kept.emplace(entry.first, std::move(entry.second));
    }
  }
  tree.clear();
  // What was given back before and not used goes once the lock is left.
  const std::lock_guard<std::mutex> lock(m_givenMutex);
  m_given.swap(kept);
}

} // namespace impl
} // namespace vextro
