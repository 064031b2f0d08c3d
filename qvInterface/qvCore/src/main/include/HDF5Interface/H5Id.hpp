#pragma once
// Owner of one HDF5 identifier (file, group, dataset, dataspace, datatype,
// attribute or property list): the reference is dropped when the owner
// goes, so no path through the writers or the loader leaks an open object.

#include <hdf5.h>

namespace vextro {
namespace h5 {

class H5Id {
public:
  H5Id() = default;
  /// Takes ownership of `id`; a negative id (a failed call) owns nothing.
  explicit H5Id(hid_t id) : m_id(id) {}
  ~H5Id() { reset(); }

  H5Id(H5Id&& other) noexcept : m_id(other.m_id) { other.m_id = H5I_INVALID_HID; }
  H5Id& operator=(H5Id&& other) noexcept;
  H5Id(const H5Id&) = delete;
  H5Id& operator=(const H5Id&) = delete;

  hid_t get() const { return m_id; }
  bool valid() const { return m_id >= 0; }
  /// Drops the reference now; the owner then holds nothing.
  void reset();
  /// Hands the identifier to the caller, who closes it.
  hid_t release();

private:
  hid_t m_id = H5I_INVALID_HID;
};

} // namespace h5
} // namespace vextro
