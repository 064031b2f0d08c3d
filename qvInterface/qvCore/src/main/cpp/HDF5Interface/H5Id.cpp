#include "HDF5Interface/H5Id.hpp"

namespace vextro {
namespace h5 {

H5Id& H5Id::operator=(H5Id&& other) noexcept {
  if (this != &other) {
    reset();
    m_id = other.m_id;
    other.m_id = H5I_INVALID_HID;
  }
  return *this;
}

void H5Id::reset() {
  if (m_id >= 0) {
    // A failed release cannot be reported from a destructor; the library
    // then keeps the object until it closes the file.
    H5Idec_ref(m_id);
    m_id = H5I_INVALID_HID;
  }
}

hid_t H5Id::release() {
  const hid_t id = m_id;
  m_id = H5I_INVALID_HID;
  return id;
}

} // namespace h5
} // namespace vextro
