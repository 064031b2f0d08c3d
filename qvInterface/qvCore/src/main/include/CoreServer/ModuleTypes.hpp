#pragma once
// The measurement modules a core server can create, by name: the name the
// API uses, the usage event sent at creation, and the creator of the
// module's facade.

#include "CoreModule/CoreBase.hpp"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace vextro {

class ChildExceptionSlot;

/// What every module facade is created from.
struct ModuleArguments {
  /// The creating server's failure slot, handed to the module thread.
  ChildExceptionSlot* failures = nullptr;
  std::string host;
  uint16_t port = 0;
  uint32_t apiLevel = 1;
  /// Empty: the module's default base directory.
  std::string baseDirectory;
  std::string sessionName;
  /// Only the recorder takes these two.
  int32_t recorderFlags = 1;
  double bufferDuration = 0.0;
};

using ModuleCreator = std::function<boost::shared_ptr<CoreBase>(const ModuleArguments&)>;

struct ModuleType {
  std::string name;
  /// Usage id of the event sent when the module is created.
  int32_t usageCode;
  ModuleCreator create;
};

/// The creator of a facade taking (failure slot, host, port, API level, base
/// directory, session name), as every module facade but the recorder does.
template <class Facade> boost::shared_ptr<CoreBase> createModuleFacade(const ModuleArguments& a) {
  return boost::make_shared<Facade>(a.failures, a.host, a.port, a.apiLevel, a.baseDirectory, a.sessionName);
}

/// The type of that exact (case-sensitive) name. QVAPINotFoundException
/// naming `name` when no type of that name has a creator.
ModuleType findModuleType(const std::string& name);

/// Gives a type a creator, adding the type when its name is new (tests
/// register their modules this way).
void registerModuleType(const ModuleType& type);

} // namespace vextro
