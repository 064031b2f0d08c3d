/*
 * Creates MAT elements in two ways: scalars, strings and empty arrays from values for writing, and
 * typed but unfilled elements for reading. When reading, a plain data element is chosen by its
 * tag's type and an array by the class in its flags. The caller then deserializes the content into
 * the object it gets back. Types and classes without a case throw.
 */
#include "MATInterface/MATElementFactory.hpp"

#include "MATInterface/MATArray.hpp"
#include "MATInterface/MATCell.hpp"
#include "MATInterface/MATHeaderElements.hpp"
#include "MATInterface/MATLogicArray.hpp"
#include "MATInterface/MATNumeric.hpp"
#include "MATInterface/MATString.hpp"
#include "MATInterface/MATStruct.hpp"
#include "QVException.hpp"

namespace vextro {

MATBase::Ptr_t createDoubleScalar(double value) {
  return std::make_shared<MATArray<double>>("", 1, 1, mxDOUBLE_CLASS, HugePageVector<double>{value});
}

MATBase::Ptr_t createUInt64Scalar(uint64_t value) {
  return std::make_shared<MATArray<uint64_t>>("", 1, 1, mxUINT64_CLASS, HugePageVector<uint64_t>{value});
}

// A 4-byte value fits into the tag itself, so the number is stored in the small form instead of as
// a separate data block, as 8-byte scalars need.
MATBase::Ptr_t createUInt32Scalar(uint32_t value) {
  return std::make_shared<MATArray<uint32_t>>(mxUINT32_CLASS, MATTag::small(miUINT32, 4, value));
}

MATBase::Ptr_t createUInt8Scalar(uint32_t value) {
  // Just the low byte is kept, so 300 would be stored as 44.
  return std::make_shared<MATArray<uint8_t>>(mxUINT8_CLASS, MATTag::small(miUINT8, 1, value & 0xff));
}

MATBase::Ptr_t createLogicalScalar(uint32_t value) {
  return std::make_shared<MATLogicArray<bool>>(static_cast<uint8_t>(value & 0xff));
}

MATBase::Ptr_t createStringElement(const std::string& text) {
  return std::make_shared<MATString>("", text);
}

MATBase::Ptr_t createEmptyArray() {
  return std::make_shared<MATArray<uint8_t>>();
}

namespace {

// Being noreturn, it lets the switches below end in their default branch without a return value.
[[noreturn]] void throwNotImplemented() {
  QV_THROW(QVException("Not yet implemented."));
}

} // namespace

// Passes on the type alone; the byte count in the tag is not applied here, so the caller has to
// hand the tag over before the values are read.
MATBase::Ptr_t createElement(const MATTag& tag) {
  const auto type = static_cast<MATDataType_enum>(tag.type);
  switch (type) {
  case miINT8:
    return std::make_shared<MATNumeric<int8_t>>(type);
  case miUINT8:
    return std::make_shared<MATNumeric<uint8_t>>(type);
  case miINT16:
    return std::make_shared<MATNumeric<int16_t>>(type);
  case miUINT16:
    return std::make_shared<MATNumeric<uint16_t>>(type);
  case miINT32:
    return std::make_shared<MATNumeric<int32_t>>(type);
  case miUINT32:
    return std::make_shared<MATNumeric<uint32_t>>(type);
  case miSINGLE:
    return std::make_shared<MATNumeric<float>>(type);
  case miDOUBLE:
    return std::make_shared<MATNumeric<double>>(type);
  case miINT64:
    return std::make_shared<MATNumeric<int64_t>>(type);
  case miUINT64:
    return std::make_shared<MATNumeric<uint64_t>>(type);
  default:
    throwNotImplemented();
  }
}

// The flags have already been taken from the stream when the class is known, so the element
// receives them here and its deserialize() continues behind them.
MATBase::Ptr_t createElement(const MATFlags& flags) {
  switch (flags.arrayClass()) {
  case mxCELL_CLASS:
    return std::make_shared<MATCell>(flags);
  case mxSTRUCT_CLASS:
    return std::make_shared<MATStruct>(flags);
  case mxCHAR_CLASS:
    // Unlike the other classes, a string does not take over the flags that were read and starts
    // from its default ones.
    return std::make_shared<MATString>();
  case mxDOUBLE_CLASS:
    return std::make_shared<MATArray<double>>(flags);
  case mxSINGLE_CLASS:
    return std::make_shared<MATArray<float>>(flags);
  case mxINT8_CLASS:
    return std::make_shared<MATArray<int8_t>>(flags);
  case mxUINT8_CLASS:
    return std::make_shared<MATArray<uint8_t>>(flags);
  case mxINT16_CLASS:
    return std::make_shared<MATArray<int16_t>>(flags);
  case mxUINT16_CLASS:
    return std::make_shared<MATArray<uint16_t>>(flags);
  case mxINT32_CLASS:
    return std::make_shared<MATArray<int32_t>>(flags);
  case mxUINT32_CLASS:
    return std::make_shared<MATArray<uint32_t>>(flags);
  case mxINT64_CLASS:
    return std::make_shared<MATArray<int64_t>>(flags);
  case mxUINT64_CLASS:
    return std::make_shared<MATArray<uint64_t>>(flags);
  default:
    throwNotImplemented();
  }
}

} // namespace vextro
