// The writer "background": a SaveBackground that writes each tree as one
// save job, one after the other, through the save dispatcher. Options:
// savedirectory (default: the default save directory under HOME), session,
// name or names (one per tree), fileformat, savemode, csvseparator,
// csvlocale, hdf5option, module and devicetype (these two make the jobs
// per-node saves). Reports per job the failure message or null.

#include "SaveHookRegistry.hpp"

#include "ChildExceptionSlot.hpp"
#include "QVException.hpp"
#include "ResultFiles/SaveDirectories.hpp"
#include "Save/SaveBackground.hpp"

#include <boost/make_shared.hpp>

#include <chrono>
#include <thread>

namespace {

using nlohmann::json;
using namespace vextro;

json failureText(const std::exception_ptr& failure) {
  if (!failure) {
    return nullptr;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  }
}

json saveInBackground(const std::vector<CoreNodeTree>& trees, const json& options) {
  FileFormatProperties properties;
  properties.fileFormat = options.value("fileformat", 0);
  properties.saveMode = options.value("savemode", 0);
  properties.csvSeparator = options.value("csvseparator", std::string(";"));
  properties.csvLocale = options.value("csvlocale", std::string("C"));
  properties.hdf5Option = options.value("hdf5option", 0);
  properties.directory = options.contains("savedirectory") ? options["savedirectory"].get<std::string>()
                                                            : defaultSaveDirectory();
  const json names = options.value("names", json::array());
  const bool perNode = options.contains("module") || options.contains("devicetype");
  ChildExceptionSlot slot;
  const auto saver =
      boost::make_shared<SaveBackground>("SaveBackgroundHook", &slot, options.value("session", std::string("session")));
  saver->start();
  json failures = json::array();
  for (size_t i = 0; i < trees.size(); ++i) {
    const std::string name = i < names.size() ? names[i].get<std::string>() : options.value("name", std::string("run"));
    CoreNodeTree tree = trees[i];
    if (perNode) {
      saver->saveNode(tree, name, properties, options.value("module", std::string()),
                      options.value("devicetype", std::string()));
    } else {
      saver->save(tree, name, properties);
    }
    while (saver->queuedCount() != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    failures.push_back(failureText(saver->takeFailure()));
  }
  saver->stop();
  return {{"failures", failures}};
}

QV_SAVE_HOOK_WRITER("background", saveInBackground);

} // namespace
