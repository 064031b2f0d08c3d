#include "CoreServer/PollReservations.hpp"

#include "../CoreNode/SampleStorage.hpp"
#include "CoreNode/CoreNodeVisitor.hpp"
#include "CoreNode/qvData.hpp"

#include <type_traits>

namespace vextro {
namespace impl {

namespace {

// Only records copied as bytes are reserved: they are the bulk streams, and
// their room costs nothing until written.
template <class T> constexpr bool reservable = std::is_trivially_copyable<T>::value;

class NewestChunkSize : public CoreNodeVisitor {
public:
  size_t samples = 0;

  void visit(qvNodeNone&) override {}
#define QV_SIZE_VISIT(T)                                                                                     \
  void visit(qvData<T>& node) override { measure(node); }
  QV_NODE_ELEMENT_TYPES(QV_SIZE_VISIT)
#undef QV_SIZE_VISIT

private:
  template <class T> void measure(qvData<T>& node) {
    if constexpr (reservable<T>) {
      if (!node.empty()) {
        samples = node.lastDataChunk()->samples.size();
      }
    }
  }
};

class ReserveNewestChunk : public CoreNodeVisitor {
public:
  explicit ReserveNewestChunk(size_t samples) : m_samples(samples) {}

  void visit(qvNodeNone&) override {}
#define QV_RESERVE_VISIT(T)                                                                                  \
  void visit(qvData<T>& node) override { reserve(node); }
  QV_NODE_ELEMENT_TYPES(QV_RESERVE_VISIT)
#undef QV_RESERVE_VISIT

private:
  template <class T> void reserve(qvData<T>& node) {
    if constexpr (reservable<T>) {
      if (!node.empty() && node.lastDataChunk()->samples.size() < m_samples) {
        auto& samples = node.lastDataChunk()->samples;
        reserveForAppend(samples, m_samples - samples.size());
      }
    }
  }

  size_t m_samples;
};

} // namespace

void PollReservations::reserve(const std::string& path, qvNode& node) const {
  const auto found = m_samples.find(path);
  if (found == m_samples.end() || found->second == 0) {
    return;
  }
  ReserveNewestChunk reservation(found->second);
  node.accept(reservation);
}

void PollReservations::remember(const CoreNodeTree& tree) {
  for (const auto& entry : tree) {
    if (!entry.second) {
      continue;
    }
    NewestChunkSize size;
    entry.second->accept(size);
    if (size.samples > 0) {
      m_samples[entry.first] = size.samples;
    }
  }
}

} // namespace impl
} // namespace vextro
