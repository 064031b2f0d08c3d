// The writer and reader "hdf5". The writer saves every tree of a request with
// one HDF5FileCreator (options: directory, name, sequence, filenumber,
// autosave, module, devicetype, filemode; "sequences" gives the sequence of
// each save) and reports per save the file written or the error it threw,
// then the current file and the sequence directory's size. The reader loads
// options.file ("loads" times; tick, module, device, devicetype) into a new
// tree, or into the tree options.tree describes.

#include "HDF5Interface/HDF5FileCreator.hpp"
#include "HDF5Interface/HDF5Loader.hpp"
#include "NodeTreeJson.hpp"
#include "SaveHookRegistry.hpp"

namespace {

using nlohmann::json;
using namespace vextro;

json saveHDF5(const std::vector<CoreNodeTree>& trees, const json& options) {
  HDF5FileCreator creator(options.at("directory").get<std::string>(),
                          options.value("name", std::string("run")), options.value("sequence", uint64_t{0}),
                          options.value("filenumber", uint64_t{0}), options.value("autosave", false),
                          options.value("module", std::string()), options.value("devicetype", std::string()));
  creator.setFileMode(options.value("filemode", 0u));
  const json sequences = options.value("sequences", json::array());
  json saves = json::array();
  for (size_t i = 0; i < trees.size(); ++i) {
    if (i < sequences.size()) {
      creator.setDirectoryIndex(sequences[i].get<uint64_t>());
    }
    try {
      creator.save(trees[i]);
      saves.push_back({{"file", creator.filePath()}});
    } catch (const std::exception& e) {
      saves.push_back({{"error", e.what()}});
    }
  }
  return {{"saves", saves},
          {"file", creator.filePath()},
          {"filenumber", creator.fileNumber()},
          {"foldersize", creator.streamingFolderSize()}};
}

CoreNodeTree loadHDF5(const json& options) {
  CoreNodeTree tree;
  if (options.contains("tree")) {
    tree = testing::nodeTreeFromJson(options["tree"]);
  }
  for (int load = 0; load < options.value("loads", 1); ++load) {
    loadHDF5file(tree, options.at("file").get<std::string>(), options.value("tick", tickType{0}),
                 options.value("module", std::string()), options.value("device", std::string("dev8")),
                 options.value("devicetype", std::string()));
  }
  return tree;
}

QV_SAVE_HOOK_WRITER("hdf5", saveHDF5);
QV_SAVE_HOOK_READER("hdf5", loadHDF5);

} // namespace
