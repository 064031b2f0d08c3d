// The writer and reader "csv": CSVInterface with the dispatcher's author
// and description texts. Options: directory, name, sequence (0), separator
// (";"), locale ("C"), autosave (false), sequences (one per tree, set
// before its save), structure (true: writeStructure after the last save).

#include "SaveHookRegistry.hpp"

#include "CSVInterface/CSVInterface.hpp"

namespace {

using nlohmann::json;

json saveCsv(const std::vector<vextro::CoreNodeTree>& trees, const json& options) {
  vextro::CSVInterface csv("Valtor Instruments AG", "Corvane Data Structure", options.at("directory"),
                           options.at("name"), options.value("sequence", uint64_t(0)),
                           options.value("separator", std::string(";")), options.value("autosave", false));
  const json sequences = options.value("sequences", json::array());
  for (size_t i = 0; i < trees.size(); ++i) {
    if (i < sequences.size()) {
      csv.setSequence(sequences[i].get<uint64_t>());
    }
    csv.save(trees[i], options.value("locale", std::string("C")));
  }
  const uint64_t bytes = csv.bytesWritten();
  if (options.value("structure", true)) {
    csv.writeStructure();
  }
  return {{"bytesWritten", bytes}};
}

vextro::CoreNodeTree loadCsv(const json& options) {
  vextro::CSVInterface csv("", "", "", "", 0, ";", false);
  vextro::CoreNodeTree tree;
  csv.load(options.at("directory"), tree, options.value("locale", std::string("C")));
  return tree;
}

QV_SAVE_HOOK_WRITER("csv", saveCsv);
QV_SAVE_HOOK_READER("csv", loadCsv);

} // namespace
