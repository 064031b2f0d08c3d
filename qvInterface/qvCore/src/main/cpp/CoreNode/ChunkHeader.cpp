/*
 * Allocates chunk headers under shared ownership, either default-constructed or copy-constructed
 * from an existing header.
 */
#include "CoreNode/ChunkHeader.hpp"

#include <boost/make_shared.hpp>

namespace vextro {

ChunkHeader::Ptr_t ChunkHeader::clone() const { return boost::make_shared<ChunkHeader>(*this); }

ChunkHeader::Ptr_t ChunkHeader::create() { return boost::make_shared<ChunkHeader>(); }

} // namespace vextro
