#pragma once
// Device node paths that a sequencer program may write with setInt and
// setDouble, translated to the node's register address and the encoding of
// its value. One fixed table per device type; keys are relative to the
// device, lower case, with decimal indices ("demods/0/adcselect").

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace vextro {

using NodeValueType = int32_t;
enum NodeValueType_enum : int32_t {
  /// One data word.
  eINT32 = 0,
  /// Two data words, low word first.
  eINT64 = 1,
  /// The single-precision bits, one word.
  eFLOAT = 2,
  /// The double-precision bits, low word first.
  eDOUBLE = 3,
  /// Hz * 2^48 / 1.8e9 as a 64-bit integer, low word first.
  eFREQUENCY = 4,
};

struct NodeAddress {
  /// Carried in the node-write request.
  uint32_t address = 0;
  NodeValueType type = eINT32;
  /// Written straight to the device register directAddress instead.
  bool direct = false;
  uint32_t directAddress = 0;

  bool operator==(const NodeAddress& other) const {
    return address == other.address && type == other.type && direct == other.direct &&
           directAddress == other.directAddress;
  }
};

class NodeAddressMap {
public:
  using Entries = std::map<std::string, NodeAddress>;

  NodeAddressMap() = default;
  /// A table of the given entries, such as a node kind neither device has.
  explicit NodeAddressMap(Entries entries) : m_entries(std::move(entries)) {}

  /// The 565 nodes of device type 0.
  static NodeAddressMap fillTalumbo();
  /// The 300 nodes of device type 1; none is direct.
  static NodeAddressMap fillVosket();

  /// The exact key only; null when absent.
  const NodeAddress* find(const std::string& key) const;
  std::size_t size() const { return m_entries.size(); }
  const Entries& entries() const { return m_entries; }

private:
  /// A later entry for a key replaces the earlier one.
  void set(const std::string& key, uint32_t address, NodeValueType type);
  void setDirect(const std::string& key, uint32_t directAddress);

  Entries m_entries;
};

} // namespace vextro
