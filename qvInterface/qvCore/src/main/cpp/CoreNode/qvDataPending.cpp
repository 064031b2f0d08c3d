// Operations of the node containers and sample records that are not
// written yet. Each throws until its definition moves to its topic's file.

#include "CoreNode/NodeErrors.hpp"
#include "CoreNode/StreamingTransition.hpp"
#include "CoreNode/qvData.hpp"
#include "QVException.hpp"

namespace vextro {

#define QV_PENDING(name) QV_THROW(QVAPIException("Not implemented yet: " name))

#define QV_INSTANTIATE_PENDING(T)                                                                            \

QV_NODE_ELEMENT_TYPES(QV_INSTANTIATE_PENDING)

} // namespace vextro
