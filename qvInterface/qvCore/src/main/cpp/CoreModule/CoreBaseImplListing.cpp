// Listing and documenting the module's parameters.

#include "CoreModule/CoreBaseImpl.hpp"

#include "CoreModule/ModuleListing.hpp"
#include "CoreModule/ModulePath.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/thread/lock_guard.hpp>

#include <sstream>

namespace vextro {
namespace impl {

namespace {

// Listing flags: recursive, absolute, leaves only.
constexpr uint32_t listRecursive = 0x1;
// Includes the listRecursive bit, so a listing made with these flags expands a branch path into
// the parameters below it.
constexpr uint32_t listRecursiveLeaves = 0x7;

const std::string undocumented = "[empty]";

boost::property_tree::ptree textNode(const std::string& text) { return boost::property_tree::ptree(text); }

} // namespace

std::vector<std::string> CoreBaseImpl::listNodes(const std::string& path, uint32_t flags) {
  std::string text = normalizeModulePath(name(), path);
  std::string prefix;
  if (path == name()) {
    prefix = name();
    text.clear();
  } else if (boost::starts_with(path, name() + "/")) {
    prefix = name();
  }
  // Held until the return. The mutex is not recursive, so a caller must not already hold it.
  boost::lock_guard<boost::mutex> lock(m_parameterMutex);
  if (text.find('*') != std::string::npos) {
    return matchModuleParams(text, prefix, flags, m_parameters);
  }
  if (m_parameters.count(text)) {
    return {path};
  }
  if (flags & listRecursive) {
    return matchModuleParams(text + "/*", prefix, flags, m_parameters);
  }
  return {};
}

std::string CoreBaseImpl::listNodesJSON(const std::string& path, uint32_t flags) {
  namespace pt = boost::property_tree;
  pt::ptree root;
  // The listing releases its lock before returning, so each path is looked up again below, and one
  // without a parameter is skipped.
  for (const std::string& listed : listNodes(path, flags | listRecursiveLeaves)) {
    const std::string parameterPath = normalizeModulePath(name(), listed);
    ModuleParamBase::Ptr_t param;
    {
      boost::lock_guard<boost::mutex> lock(m_parameterMutex);
      const auto it = m_parameters.find(parameterPath);
      if (it == m_parameters.end()) {
        continue;
      }
      // The shared pointer keeps the parameter alive after the lock is released, so the property
      // lookups run without blocking other users of the map.
      param = it->second;
    }
    std::string key = name() + parameterPath;
    std::string description = m_nodeProps->getProperty(key, "desc");
    if (description == undocumented) {
      // The key stays changed, so unit and options come from the "common" entry too. For module
      // "m" and parameter path "/a/b", the lookup goes from "m/a/b" to "common/a/b".
      key = "common" + parameterPath;
      description = m_nodeProps->getProperty(key, "desc");
    }
    std::string unit = m_nodeProps->getProperty(key, "unit");
    if (unit.empty()) {
      unit = m_nodeProps->getProperty(key, "unitattr") == "input" ? "Dependent" : "None";
    }
    NodePropsOptions_t options;
    const NodePropsItem& item = m_nodeProps->getItem(key);
    if (item.extras) {
      item.extras->getOptions(options);
    }
    pt::ptree optionTree;
    for (const auto& [value, texts] : options) {
      const auto text = texts.find("all");
      optionTree.push_back({(boost::format("%d") % value).str(), textNode(text != texts.end() ? text->second : "")});
    }

    pt::ptree node;
    node.push_back({"Node", textNode(listed)});
    node.push_back({"Description", textNode(description)});
    node.push_back({"Properties", textNode(param->readOnly() ? "Read" : "Read, Write")});
    // Having options is what makes a parameter enumerated here; its own type name is then not
    // shown.
    node.push_back({"Type", textNode(options.empty() ? param->typeName() : "Integer (enumerated)")});
    node.push_back({"Unit", textNode(unit)});
    if (!optionTree.empty()) {
      node.push_back({"Options", optionTree});
    }
    // push_back takes the listed path as one literal key, whereas put would split it at dots.
    root.push_back({listed, node});
  }
  std::ostringstream text;
  pt::write_json(text, root, true);
  return text.str();
}

} // namespace impl
} // namespace vextro
