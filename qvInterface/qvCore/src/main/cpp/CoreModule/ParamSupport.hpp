#pragma once
// What the parameter classes share: the clamp of numeric values and the node
// of one exported value.

#include "CoreModule/ModuleParam.hpp"
#include "CoreNode/qvData.hpp"

#include <memory>
#include <string>
#include <utility>

namespace vextro {
namespace impl {

/// `requested` within the limits; a value outside is replaced by the limit it
/// crosses, with the clamp warning (path, requested, limit). Throws Boost
/// format's error for a malformed custom message.
template <class Value>
Value clampedValue(const std::string& path, Value requested, const ModuleParamLimits<Value>& limits);

/// A node without timestamps holding `element` as the only sample of one
/// new chunk.
template <class T> qvNode::Ptr_t singleValueNode(T element) {
  auto node = std::make_shared<qvData<T>>(false);
  auto chunk = qvDataChunk<T>::create();
  chunk->samples.push_back(std::move(element));
  node->chunks().push_back(std::move(chunk));
  return node;
}

} // namespace impl
} // namespace vextro
