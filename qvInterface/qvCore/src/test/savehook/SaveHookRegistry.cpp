/*
 * Keeps one map from name to function for writers and one for readers, filled by the register
 * functions and searched by the lookups. The entry type alone picks the map, so a writer and a
 * reader can share a name such as "csv".
 */
#include "SaveHookRegistry.hpp"

#include <map>
#include <stdexcept>

namespace vextro {
namespace testing {

namespace {

// Function-local tables: registrations run during static initialisation of
// other files, in any order.
template <class Entry> std::map<std::string, Entry>& table() {
  static std::map<std::string, Entry> entries;
  return entries;
}

// References returned from here survive later registrations, because std::map does not move its
// nodes.
template <class Entry> const Entry& find(const std::string& kind, const std::string& name) {
  const auto it = table<Entry>().find(name);
  if (it == table<Entry>().end()) {
    throw std::runtime_error("no " + kind + " named '" + name + "'");
  }
  return it->second;
}

} // namespace

bool registerSaveHookWriter(const std::string& name, SaveHookWriter writer) {
  // The first entry under a name wins; a repeat returns false.
  return table<SaveHookWriter>().emplace(name, std::move(writer)).second;
}

bool registerSaveHookReader(const std::string& name, SaveHookReader reader) {
  return table<SaveHookReader>().emplace(name, std::move(reader)).second;
}

const SaveHookWriter& saveHookWriter(const std::string& name) {
  return find<SaveHookWriter>("writer", name);
}

const SaveHookReader& saveHookReader(const std::string& name) {
  return find<SaveHookReader>("reader", name);
}

} // namespace testing
} // namespace vextro
