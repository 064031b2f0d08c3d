/*
 * Defaults for a node without samples: queries report it as empty, settings and resizing do
 * nothing, and storing a value or event throws.
 */
#include "CoreNode/qvNode.hpp"

#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>

namespace vextro {

qvNode::qvNode(bool timestamped) : m_timestamped(timestamped) {}

qvNode::~qvNode() = default;

bool qvNode::empty() const { return true; }

bool qvNode::allChunksEmpty() const { return true; }

// Throwing, rather than ignoring the value, keeps a push of the wrong type from losing data
// unnoticed.
void qvNode::push_back(unsigned char) { QV_THROW(QVException("Illegal mixing of types.")); }

void qvNode::push_back(double) { QV_THROW(QVException("Illegal mixing of types.")); }

void qvNode::push_back(int64_t) { QV_THROW(QVException("Illegal mixing of types.")); }

void qvNode::push_back(uint64_t) { QV_THROW(QVException("Illegal mixing of types.")); }

void qvNode::appendData(const QVEvent&) { QV_THROW(QVException("Cannot assign data to qvNode.")); }

double qvNode::lastValue() const { return qvNaN; }

size_t qvNode::gatherableItemSize(uint32_t) const { return 0; }

void qvNode::resize(size_t) {}

// Reports success and leaves the caller's tick unchanged.
bool qvNode::alignStart(tickType&) { return true; }

void qvNode::setThrowOnLoss(bool) {}

void qvNode::setLossDetection(bool) {}

void qvNode::setFillHoles(bool) {}

// Lower-casing makes origins that differ only in case compare equal: "/DEV1/Demods" is stored as
// "/dev1/demods".
void qvNode::setOrigin(const std::string& path) { m_origin = boost::algorithm::to_lower_copy(path); }

} // namespace vextro
