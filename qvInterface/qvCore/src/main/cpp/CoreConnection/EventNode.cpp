#include "CoreConnection/EventNode.hpp"

#include "CoreNode/CoreNodeFactory.hpp"
#include "QVException.hpp"

#include <boost/regex.hpp>

namespace vextro {

qvNode::Ptr_t createEventNode(uint32_t valueType, QVAPIVersion_enum apiLevel) {
  try {
    return createEmptyNode(static_cast<QVValueType_enum>(valueType), apiLevel);
  } catch (const QVException&) {
    // The factory refuses only value types that have no container.
    QV_THROW(QVException("Unknown event type."));
  }
}

bool isEquisampledStream(const std::string& path) {
  static const boost::regex pids("/dev[0-9]+/pids/[0-9]+/stream/(error|shift|value)",
                                 boost::regex::perl | boost::regex::icase);
  static const boost::regex boxcars("/dev[0-9]+/boxcars/[0-9]+/sample", boost::regex::perl | boost::regex::icase);
  return boost::regex_match(path, pids) || boost::regex_match(path, boxcars);
}

} // namespace vextro
