#pragma once
// Reading MAT data elements back into element trees. The caller positions
// the stream at the first byte of an element (behind the 128-byte header of
// a file) and calls readElement once per element.
//
// Every size a file claims is checked against the bytes that are there
// before anything is allocated for it, so a malformed or hostile input ends
// in a QVAPIException, never in a crash or a buffer of the claimed size.
// Each tag, element and inflation is logged at status level.

#include "MATInterface/MATBase.hpp"

#include <cstdint>
#include <istream>
#include <vector>

namespace vextro {

/// 256 MiB: every variable the library writes, with room to spare.
constexpr uint64_t matDefaultInflateLimit = uint64_t(1) << 28;

/// Reads one element and leaves the stream behind its padding. Empty for a
/// small-form tag and for a compressed element whose data hold no element;
/// of several elements inside one compressed element the last is returned.
/// Errors (QVAPIException unless noted): "Unexpected end of MAT data." for
/// a truncated input; "Not yet implemented." (QVException) for object and
/// sparse arrays and unknown types; "Unsupported compression method of
/// double values." for doubles stored in another type than miDOUBLE,
/// miUINT8, miINT16, miUINT16 or miINT32; "Error during zlib decompression:
/// (<code>) <zlib message>" for broken compressed data; and a message naming
/// the fault for every other inconsistency.
/// The inflated bytes of one compressed element (and of everything nested
/// in it) are bounded by `inflateLimit`, besides the factor that deflate can
/// reach; past it: "Decompressed MAT data exceed <bytes> bytes.", with the
/// bytes left of the limit. Callers reading larger variables raise it.
MATBase::Ptr_t readElement(std::istream& is, uint64_t inflateLimit = matDefaultInflateLimit);

/// Inflates the zlib stream `in` and appends the bytes to `out`. More than
/// `limit` inflated bytes throw QVAPIException "Decompressed MAT data exceed
/// <limit> bytes.".
void decompressVector(const std::vector<char>& in, std::vector<char>& out, uint64_t limit);

} // namespace vextro
