#include "CoreConnection/EventNode.hpp"

#include "CoreNode/CoreNodeFactory.hpp"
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

} // namespace vextro
