#pragma once
// The writers and readers the save hook can call. Each registers from its
// own source file in writers/ with one line:
//
//   QV_SAVE_HOOK_WRITER("csv", saveCsv);
//
// A writer gets the trees of one request and its "options" object, builds
// its writer object once, saves every tree with it in order and returns
// what it wants to report (JSON object; may be empty). A reader gets the
// "options" object and returns the tree it loaded.

#include "CoreNode/CoreNodeTree.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

using SaveHookWriter =
    std::function<nlohmann::json(const std::vector<CoreNodeTree>& trees, const nlohmann::json& options)>;
using SaveHookReader = std::function<CoreNodeTree(const nlohmann::json& options)>;

bool registerSaveHookWriter(const std::string& name, SaveHookWriter writer);
bool registerSaveHookReader(const std::string& name, SaveHookReader reader);
/// The registered writer or reader; an unknown name throws std::runtime_error.
const SaveHookWriter& saveHookWriter(const std::string& name);
const SaveHookReader& saveHookReader(const std::string& name);

} // namespace testing
} // namespace vextro

#define QV_SAVE_HOOK_JOIN2(a, b) a##b
#define QV_SAVE_HOOK_JOIN(a, b) QV_SAVE_HOOK_JOIN2(a, b)
#define QV_SAVE_HOOK_WRITER(name, function)                                                                  \
  static const bool QV_SAVE_HOOK_JOIN(saveHookWriterRegistered, __LINE__) =                                  \
      ::vextro::testing::registerSaveHookWriter(name, function)
#define QV_SAVE_HOOK_READER(name, function)                                                                  \
  static const bool QV_SAVE_HOOK_JOIN(saveHookReaderRegistered, __LINE__) =                                  \
      ::vextro::testing::registerSaveHookReader(name, function)
