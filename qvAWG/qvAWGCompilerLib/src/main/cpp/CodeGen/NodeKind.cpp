/*
 * Turns a node kind into the lower-case word that names it, by looking it up in a static map built
 * on the first call; a kind with no entry gives "unknown" instead of an error.
 */
#include "CodeGen/NodeKind.hpp"

#include <map>

namespace vextro {

std::string nodeKindName(int32_t kind) {
  static const std::map<int32_t, std::string> names = {
      {NodeKind::Load, "load"},       {NodeKind::Play, "play"},
      {NodeKind::Branch, "branch"},   {NodeKind::Loop, "loop"},
      {NodeKind::SetVar, "setvar"},   {NodeKind::Rate, "rate"},
      {NodeKind::Lock, "lock"},       {NodeKind::Unlock, "unlock"},
      {NodeKind::Sync, "sync"},       {NodeKind::Table, "table"},
      {NodeKind::Wtrig, "wtrig"},     {NodeKind::DummyPlay, "dummyplay"},
      {NodeKind::SetPrecomp, "setprecomp"},
  };
  const auto name = names.find(kind);
  return name == names.end() ? "unknown" : name->second;
}

} // namespace vextro
