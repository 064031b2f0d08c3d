/*
 * Implements array parameters for six element types and the conversion of raw vector records into
 * typed elements. vectorElementsAs picks the source type from the record's tag and converts
 * element by element; toNode goes the other way and packs the stored elements into tagged bytes.
 * Setting a whole vector compares, stores and assigns the member under the mutex, then notifies
 * outside it.
 */
#include "CoreModule/ModuleParam.hpp"

#include "NumericConversion.hpp"
#include "ParamSupport.hpp"
#include "VectorTransferItem.hpp"

#include <boost/thread/lock_guard.hpp>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace vextro {
namespace impl {

namespace {

template <class T> constexpr QVVectorElementType_enum elementTypeOf() {
  if constexpr (std::is_same<T, uint8_t>::value) {
    return VECTOR_ELEMENT_UINT8;
  } else if constexpr (std::is_same<T, uint16_t>::value) {
    return VECTOR_ELEMENT_UINT16;
  } else if constexpr (std::is_same<T, uint32_t>::value) {
    return VECTOR_ELEMENT_UINT32;
  } else if constexpr (std::is_same<T, uint64_t>::value) {
    return VECTOR_ELEMENT_UINT64;
  } else if constexpr (std::is_same<T, float>::value) {
    return VECTOR_ELEMENT_FLOAT;
  } else {
    // The condition depends on T, so it is checked only when this branch is chosen and stops the
    // build for a type without a tag.
    static_assert(std::is_same<T, double>::value, "a vector parameter element type");
    return VECTOR_ELEMENT_DOUBLE;
  }
}

template <class T, class Source> T convertedElement(Source value) {
  // Casting a floating-point value that the integer type cannot hold is undefined, hence the
  // detour. Integers take the plain cast, which wraps for unsigned targets: 300 becomes 44 as
  // uint8_t.
  if constexpr (std::is_integral<T>::value && std::is_floating_point<Source>::value) {
    return truncateSaturating<T>(static_cast<double>(value));
  } else {
    return static_cast<T>(value);
  }
}

template <class T, class Source> std::vector<T> convertedElements(const CoreVectorData::Bytes_t& bytes) {
  // The division drops an incomplete last element: 10 bytes of uint32_t give 2 elements.
  std::vector<T> elements(bytes.size() / sizeof(Source));
  for (size_t i = 0; i < elements.size(); ++i) {
    Source value;
    // Copying the bytes avoids reading them through a pointer of another type, which alignment and
    // aliasing rules forbid.
    std::memcpy(&value, bytes.data() + i * sizeof(Source), sizeof(Source));
    elements[i] = convertedElement<T>(value);
  }
  return elements;
}

// Elements compare as numbers: a NaN element never equals anything.
template <class T> bool sameElements(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    // With a NaN in it, a vector differs even from its own copy, so setting it again counts as a
    // change.
    if (!(a[i] == b[i])) {
      return false;
    }
  }
  return true;
}

} // namespace

// Yields an empty vector both for a record without data and for an element type not listed, so
// callers cannot tell these from an empty array.
template <class T> std::vector<T> vectorElementsAs(const CoreVectorData& record) {
  if (!record.vector) {
    return {};
  }
  const auto& bytes = *record.vector;
  switch (record.elementType) {
  case VECTOR_ELEMENT_UINT8:
  // Text is handled as plain bytes, one element per character.
  case VECTOR_ELEMENT_ASCIIZ:
    return convertedElements<T, uint8_t>(bytes);
  case VECTOR_ELEMENT_UINT16:
    return convertedElements<T, uint16_t>(bytes);
  case VECTOR_ELEMENT_UINT32:
    return convertedElements<T, uint32_t>(bytes);
  case VECTOR_ELEMENT_UINT64:
    return convertedElements<T, uint64_t>(bytes);
  case VECTOR_ELEMENT_FLOAT:
    return convertedElements<T, float>(bytes);
  case VECTOR_ELEMENT_DOUBLE:
    return convertedElements<T, double>(bytes);
  default:
    return {};
  }
}

template <class T>
ModuleParamVector<T>::ModuleParamVector(boost::mutex& mutex, const std::string& name, const std::vector<T>& value,
                                        std::unique_ptr<ModuleValueVectorRefBase<T>> valueRef, Callback_t onChange,
                                        int32_t flags)
    : ModuleParamBase(mutex, name, std::move(onChange), flags), m_value(value), m_valueRef(std::move(valueRef)) {
  m_valueRef->assign(m_value);
}

template <class T> void ModuleParamVector<T>::set(double value) { fill(convertedElement<T>(value)); }

template <class T> void ModuleParamVector<T>::set(int64_t value) { fill(convertedElement<T>(value)); }

// Overwrites the existing elements and keeps the length, so an empty vector stays empty.
template <class T> void ModuleParamVector<T>::fill(T element) {
  boost::lock_guard<boost::mutex> lock(mutex());
  std::fill(m_value.begin(), m_value.end(), element);
}

template <class T> void ModuleParamVector<T>::set(const std::vector<T>& value) {
  warnIfDeprecated();
  bool memberChanged = false;
  {
    boost::lock_guard<boost::mutex> lock(mutex());
    if (sameElements(value, m_value)) {
      return;
    }
    m_value = value;
    memberChanged = m_valueRef->assign(m_value);
    markChanged();
  }
  notify(memberChanged);
}

template <class T> qvNode::Ptr_t ModuleParamVector<T>::toNode() const {
  CoreVectorData record;
  record.elementType = elementTypeOf<T>();
  // Sizes are in bytes here: three doubles need 24. The line relies on a new record already owning
  // a buffer.
  record.vector->resize(m_value.size() * sizeof(T));
  // data() may be null for an empty vector, and memcpy must not be given a null pointer even for
  // zero bytes.
  if (!m_value.empty()) {
    std::memcpy(record.vector->data(), m_value.data(), record.vector->size());
  }
  return singleValueNode(std::move(record));
}

template <class T> std::string ModuleParamVector<T>::typeName() const { return "QVVectorData"; }

template <class T> std::vector<T> ModuleParamVector<T>::value() const {
  boost::lock_guard<boost::mutex> lock(mutex());
  return m_value;
}

// The templates are defined in this source file, so other files can link only against the types
// instantiated here. A further element type also needs its branch in elementTypeOf.
#define QV_INSTANTIATE_VECTOR_PARAM(T)                                                                       \
  template class ModuleParamVector<T>;                                                                       \
  template std::vector<T> vectorElementsAs<T>(const CoreVectorData&);

QV_INSTANTIATE_VECTOR_PARAM(uint8_t)
QV_INSTANTIATE_VECTOR_PARAM(uint16_t)
QV_INSTANTIATE_VECTOR_PARAM(uint32_t)
QV_INSTANTIATE_VECTOR_PARAM(uint64_t)
QV_INSTANTIATE_VECTOR_PARAM(float)
QV_INSTANTIATE_VECTOR_PARAM(double)

} // namespace impl
} // namespace vextro
