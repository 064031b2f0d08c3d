/*
 * Raises a QVAPIException for access to the last chunk of empty data or to an illegal signal
 * index.
 */
#include "CoreNode/NodeErrors.hpp"

#include "QVException.hpp"

#include <string>

namespace vextro {

void throwLastDataChunkNotFound() { QV_THROW(QVAPIException("Accessing last data chunk on empty data.")); }

void throwExceptionIllegalIndex(size_t index) {
  QV_THROW(QVAPIException("Illegal signal index " + std::to_string(index) + "."));
}

} // namespace vextro
