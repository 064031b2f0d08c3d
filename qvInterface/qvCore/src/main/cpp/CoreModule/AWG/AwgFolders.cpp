/*
 * Lays out the module's folders, checks file names and builds the path of each core's file. A
 * failed layout is only logged.
 */
#include "CoreModule/AWG/AwgFolders.hpp"

#include "CoreModule/AWG/AwgCompilation.hpp"
#include "Logger.hpp"

#include <boost/filesystem/operations.hpp>

#include <exception>
#include <mutex>

namespace vextro {
namespace awg {

void prepareFolders(const boost::filesystem::path& awgDirectory) {
  namespace fs = boost::filesystem;
  const fs::path cache = awgDirectory / wavesFolder / cacheFolder;
  try {
    // Keeps the cache from being removed while another holder of this mutex is at work.
    std::lock_guard<std::mutex> lock(sequencerCompileMutex());
    fs::remove_all(cache);
    fs::create_directories(awgDirectory / sourceFolder);
    fs::create_directories(cache);
    fs::create_directories(awgDirectory / elfFolder);
  } catch (const std::exception& e) {
    QV_LOG(error) << "Failed to create directory structure in AWG module data path " << awgDirectory.string()
                  << ": " << e.what();
  }
}

bool staysInsideFolder(const std::string& name) {
  const boost::filesystem::path path(name);
  if (path.has_root_path()) {
    return false;
  }
  for (const auto& part : path) {
    // Whole path components are compared: "a/../b" is refused, "a..b" passes.
    if (part == "..") {
      return false;
    }
  }
  return true;
}

boost::filesystem::path coreFilePath(const boost::filesystem::path& folder, const std::string& name,
                                     uint64_t core, uint64_t coreCount) {
  const boost::filesystem::path path(name);
  if (coreCount < 2) {
    return folder / path;
  }
  // With several cores the number goes before the file name, not the folder: "sub/x.elf" for core
  // 2 becomes sub/2x.elf.
  return folder / path.parent_path() / (std::to_string(core) + path.filename().string());
}

} // namespace awg
} // namespace vextro
