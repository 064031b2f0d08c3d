#pragma once
// Small unnamed 1 x 1 elements for the converters, and the empty elements
// the reader fills from a tag or from array flags.

#include "MATInterface/MATBase.hpp"

#include <cstdint>
#include <string>

namespace vextro {

class MATFlags;

/// A double scalar; 0.0 and -0.0 are stored as one miUINT8 zero.
MATBase::Ptr_t createDoubleScalar(double value);
MATBase::Ptr_t createUInt64Scalar(uint64_t value);
/// Stored as a small-form miUINT32.
MATBase::Ptr_t createUInt32Scalar(uint32_t value);
/// The low 8 bits of `value` as a small-form miUINT8.
MATBase::Ptr_t createUInt8Scalar(uint32_t value);
/// A logical scalar from the low 8 bits of `value` (0 or 1).
MATBase::Ptr_t createLogicalScalar(uint32_t value);
/// An unnamed 1 x n character array of the bytes of `text`.
MATBase::Ptr_t createStringElement(const std::string& text);
/// The empty placeholder array (0 x 0, mxUINT8_CLASS).
MATBase::Ptr_t createEmptyArray();

/// An empty MATNumeric of the tag's data type; miMATRIX, miCOMPRESSED and
/// other types throw QVException "Not yet implemented.".
MATBase::Ptr_t createElement(const MATTag& tag);
/// An empty cell, struct, character or numeric array of the class in the
/// flags; object, sparse and unknown classes throw QVException "Not yet
/// implemented.".
MATBase::Ptr_t createElement(const MATFlags& flags);

} // namespace vextro
