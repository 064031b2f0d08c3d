/*
 * Looks up device nodes by path. An entry is created by set and may then be marked for direct
 * writing.
 */
#include "CodeGen/NodeAddressMap.hpp"

namespace vextro {

const NodeAddress* NodeAddressMap::find(const std::string& key) const {
  const auto found = m_entries.find(key);
  return found == m_entries.end() ? nullptr : &found->second;
}

void NodeAddressMap::set(const std::string& key, uint32_t address, NodeValueType type) {
  NodeAddress entry;
  entry.address = address;
  entry.type = type;
  // Replaces the whole entry, direct address included, so setDirect must come after it.
  m_entries[key] = entry;
}

void NodeAddressMap::setDirect(const std::string& key, uint32_t directAddress) {
  // Throws if the key has not been set.
  NodeAddress& entry = m_entries.at(key);
  entry.direct = true;
  entry.directAddress = directAddress;
}

} // namespace vextro
