/*
 * Creates, reads and renames the header children of an array. The position carries the meaning:
 * flags come first, dimensions second and the name third, so readDimensionsAndName needs the flags
 * to be in `elements` already.
 */
#include "MATArrayParts.hpp"

#include "Logger.hpp"
#include "QVException.hpp"

#include <memory>

namespace vextro {
namespace matio {

void appendArrayHeader(std::vector<MATBase::Ptr_t>& elements, MATArrayType_enum arrayClass, uint32_t flagBits,
                       uint64_t rows, uint64_t columns, const std::string& name) {
  elements.push_back(std::make_shared<MATFlags>(arrayClass, flagBits));
  elements.push_back(std::make_shared<MATDimension>(rows, columns));
  elements.push_back(std::make_shared<MATName>(name));
}

const MATDimension& readDimensionsAndName(std::istream& is, std::vector<MATBase::Ptr_t>& elements) {
  auto dimension = std::make_shared<MATDimension>();
  dimension->deserialize(is);
  auto name = std::make_shared<MATName>();
  name->deserialize(is);
  elements.push_back(dimension);
  elements.push_back(name);
  // The reference outlives the local pointer because `elements` shares ownership; it is valid only
  // as long as the element stays alive.
  return *dimension;
}

void renameArray(std::vector<MATBase::Ptr_t>& elements, const std::string& name) {
  auto* nameElement = dynamic_cast<MATName*>(elements.at(2).get());
  if (nameElement == nullptr) {
    QV_THROW(QVAPIException("Element is not of type MATName."));
  }
  nameElement->updateName(name);
}

} // namespace matio
} // namespace vextro
