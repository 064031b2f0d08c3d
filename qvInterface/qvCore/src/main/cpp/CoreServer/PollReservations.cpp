#include "CoreServer/PollReservations.hpp"

#include "SampleStorage.hpp"
#include "CoreNode/CoreNodeVisitor.hpp"
#include "CoreNode/qvData.hpp"

#include <type_traits>
#include <utility>

namespace vextro {
namespace impl {

namespace {

// Hands the samples of a node's newest chunk to `use`. Only records copied
// as bytes are reserved: they are the bulk streams, and their room costs
// nothing until written.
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
        m_use(node.lastDataChunk()->samples);
      }
    }
  }

  Use m_use;
};

template <class Use> void visitNewestChunk(qvNode& node, Use use) {
  NewestChunk<Use> visitor(std::move(use));
  node.accept(visitor);
}

} // namespace

void PollReservations::reserve(const std::string& path, qvNode& node) const {
  const auto found = m_samples.find(path);
  if (found == m_samples.end()) {
    return;
  }
  const size_t wanted = found->second;
  visitNewestChunk(node, [wanted](auto& samples) {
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
    visitNewestChunk(*entry.second, [&samples](const auto& chunkSamples) { samples = chunkSamples.size(); });
    if (samples > 0) {
      m_samples[entry.first] = samples;
    }
  }
}

} // namespace impl
} // namespace vextro
