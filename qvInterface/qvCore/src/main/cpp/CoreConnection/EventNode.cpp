/*
 * Creates and configures the nodes that receive events: createEventNode() picks the container by
 * value type, and the polled variant adds what a longer poll needs.
 */
#include "CoreConnection/EventNode.hpp"

#include "CoreNode/CoreNodeFactory.hpp"
#include "CoreNode/StreamPathPatterns.hpp"
#include "QVException.hpp"

namespace vextro {

qvNode::Ptr_t createEventNode(uint32_t valueType, QVAPIVersion_enum apiLevel) {
  try {
    return createEmptyNode(static_cast<QVValueType_enum>(valueType), apiLevel);
  } catch (const QVException&) {
    // The factory refuses only value types that have no container.
    QV_THROW(QVException("Unknown event type."));
  }
}

qvNode::Ptr_t createPolledEventNode(uint32_t valueType, const std::string& path, QVAPIVersion_enum apiLevel,
                                    uint64_t chunkCount) {
  qvNode::Ptr_t node = createEventNode(valueType, apiLevel);
  // Needs both the value type and a matching path; other timestamped doubles stay as the factory
  // made them.
  if (valueType == VT_DOUBLE_TS && isEquisampledStream(path)) {
    node->setEquisampled(true);
  }
  node->resize(chunkCount);
  return node;
}

void preparePolledNode(qvNode& node, double timeBase, uint32_t flags) {
  node.setTimeBase(timeBase);
  // Each flag bit sets its own switch, so loss can be detected without throwing.
  node.setFillHoles((flags & POLL_FILL) != 0);
  node.setLossDetection((flags & POLL_DETECT) != 0);
  node.setThrowOnLoss((flags & POLL_THROW) != 0);
}

} // namespace vextro
