// Reads of the module base: results with the changed parameters, parameters
// by path or pattern, typed values, and the node-by-node walk.

#include "CoreModule/CoreBaseImpl.hpp"

#include "CoreModule/CoreNodeTypeVisitor.hpp"
#include "CoreModule/ModulePath.hpp"
#include "CoreNode/qvData.hpp"
#include "NumericConversion.hpp"
#include "QVException.hpp"

#include <boost/thread/lock_guard.hpp>

namespace vextro {
namespace impl {

namespace {

constexpr char illegalGetType[] = "Illegal data type during processsing of get command.";

/// The newest sample, or the node's kept last sample when no chunk holds one.
template <class T> const T* lastValueOf(const qvNode::Ptr_t& node) {
  const auto typed = qvData<T>::sameType(node);
  if (!typed) {
    return nullptr;
  }
  if (!typed->empty() && !typed->lastDataChunk()->samples.empty()) {
    return &typed->lastDataChunk()->samples.back();
  }
  return &typed->lastSample();
}

[[noreturn]] void throwIllegalType() { QV_THROW(QVAPIException(illegalGetType)); }

} // namespace

void CoreBaseImpl::read(CoreNodeTree& tree) {
  checkStoredException();
  applyPendingSets();
  readSpecifics(tree);
  boost::lock_guard<boost::mutex> lock(m_parameterMutex);
  // Looked for again under the lock, as get does: a failure stored together
  // with the values it concerns is raised by the next call before those
  // values go out, and the results gathered above still reach the caller.
  if (failureStored()) {
    return;
  }
  for (const auto& [path, param] : m_parameters) {
    if (!param->subscribed()) {
      continue;
    }
    if (param->changedSinceRead()) {
      const qvNode::Ptr_t node = param->toNode();
      const tickType stamp = param->readStamp() + 1;
      node->setLastSampleTimestamp(stamp);
      node->lastChunkHeader()->changedtimestamp = stamp;
      tree[path] = node;
    }
    param->advanceReadStamp();
  }
}

void CoreBaseImpl::get(const std::string& path, CoreNodeTree& tree) {
  checkStoredException();
  applyPendingSets();
  const std::string key = normalizeModulePath(name(), path);
  tree.clear();
  boost::lock_guard<boost::mutex> lock(m_parameterMutex);
  // Again under the lock: a failure stored together with the values it
  // concerns is met before those values are read.
  checkStoredException();
  if (key.find('*') == std::string::npos) {
    const auto it = m_parameters.find(key);
    if (it != m_parameters.end()) {
      tree[it->first] = it->second->toNode();
    }
    return;
  }
  const boost::regex pattern = wildcardToRegex(key, wildcardRecursive);
  for (const auto& [paramPath, param] : m_parameters) {
    if (boost::regex_match(paramPath, pattern)) {
      tree[paramPath] = param->toNode();
    }
  }
}

qvNode::Ptr_t CoreBaseImpl::getNode(const std::string& path) {
  CoreNodeTree tree;
  get(path, tree);
  const auto it = tree.find(normalizeModulePath(name(), path));
  if (it == tree.end()) {
    QV_THROW(QVAPINotFoundException(path));
  }
  if (!it->second) {
    throwIllegalType();
  }
  return it->second;
}

int64_t CoreBaseImpl::getInt(const std::string& path) {
  const qvNode::Ptr_t node = getNode(path);
  if (const auto* value = lastValueOf<CoreInteger>(node)) {
    return value->value;
  }
  if (const auto* value = lastValueOf<CoreDouble>(node)) {
    return truncateToInteger(value->value);
  }
  throwIllegalType();
}

double CoreBaseImpl::getDouble(const std::string& path) {
  const qvNode::Ptr_t node = getNode(path);
  if (const auto* value = lastValueOf<CoreDouble>(node)) {
    return value->value;
  }
  if (const auto* value = lastValueOf<CoreInteger>(node)) {
    return static_cast<double>(value->value);
  }
  throwIllegalType();
}

std::complex<double> CoreBaseImpl::getComplex(const std::string& path) {
  const qvNode::Ptr_t node = getNode(path);
  if (const auto* value = lastValueOf<CoreComplex>(node)) {
    return {value->real, value->imag};
  }
  throwIllegalType();
}

std::string CoreBaseImpl::getString(const std::string& path) {
  const qvNode::Ptr_t node = getNode(path);
  if (const auto* value = lastValueOf<std::string>(node)) {
    return *value;
  }
  if (const auto* value = lastValueOf<CoreString>(node)) {
    return value->value;
  }
  throwIllegalType();
}

CoreVectorData CoreBaseImpl::getVector(const std::string& path) {
  const qvNode::Ptr_t node = getNode(path);
  if (const auto* value = lastValueOf<CoreVectorData>(node)) {
    return *value;
  }
  throwIllegalType();
}

void CoreBaseImpl::readForIteration(const std::string& path) {
  // Loaded aside, so a failure leaves the walk in progress intact, and the
  // new load replaces the old one whole: no node of an earlier load stays.
  CoreNodeTree loaded;
  if (path.empty()) {
    read(loaded);
  } else {
    get(path, loaded);
  }
  m_iterationTree.swap(loaded);
  m_iterationState = 1;
}

void CoreBaseImpl::selectNextNode(std::string& path, QVValueType_enum& valueType, size_t& chunkCount) {
  if (m_iterationState == 1) {
    m_iterationPosition = m_iterationTree.begin();
    m_iterationState = 2;
  } else if (m_iterationState == 2 && m_iterationPosition != m_iterationTree.end()) {
    ++m_iterationPosition;
  } else {
    QV_THROW(QVAPINotFoundException(path));
  }
  if (m_iterationPosition == m_iterationTree.end()) {
    QV_THROW(QVAPINotFoundException(path));
  }
  path = m_iterationPosition->first;
  CoreNodeTypeVisitor visitor;
  m_iterationPosition->second->accept(visitor);
  valueType = visitor.valueType;
  chunkCount = m_iterationPosition->second->chunkCount();
}

CoreNodeTree::value_type CoreBaseImpl::getCurrentNode() const {
  if (m_iterationState != 2 || m_iterationPosition == m_iterationTree.end()) {
    QV_THROW(QVAPINotFoundException(name()));
  }
  return *m_iterationPosition;
}

} // namespace impl
} // namespace vextro
