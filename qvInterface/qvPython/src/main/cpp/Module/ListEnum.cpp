/*
 * Publishes qvListEnum to Python under the name qvListEnum. One table, listFlags, feeds both the
 * registered values and the generated doc string, so a flag added there appears in both, in table
 * order.
 */
#include "Module/ListEnum.hpp"

#include <boost/python/enum.hpp>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace vextro {

namespace {

// The description holds one string per line of help; listEnumDoc adds the line breaks and the
// indentation.
struct ListFlag {
  const char* name;
  qvListEnum value;
  std::vector<const char*> description;
};

const std::vector<ListFlag>& listFlags() {
  static const std::vector<ListFlag> flags{
      {"all", qvListEnum::all, {"The default flag, returning a simple listing of the given node"}},
      {"none", qvListEnum::none, {"Alias for qvPython.qvListEnum.all, no flags specified."}},
      {"recursive", qvListEnum::recursive, {"Returns the nodes recursively"}},
      {"absolute", qvListEnum::absolute, {"Returns absolute paths"}},
      {"leavesonly",
       qvListEnum::leavesonly,
       {"Returns only nodes that are leaves, which means the they are",
        "at the outermost level of the tree."}},
      {"leafsonly", qvListEnum::leafsonly, {"Alias for qvPython.qvListEnum.leavesonly, deprecated."}},
      {"settingsonly", qvListEnum::settingsonly, {"Returns only nodes which are marked as setting."}},
      {"streamingonly", qvListEnum::streamingonly, {"Returns only streaming nodes."}},
      {"subscribedonly", qvListEnum::subscribedonly, {"Returns only subscribed nodes."}},
      {"basechannel",
       qvListEnum::basechannel,
       {"Returns only one instance of a node in case of multiple channels."}},
      {"getonly", qvListEnum::getonly, {"Returns only only nodes which can be used with the get command."}},
      {"excludestreaming", qvListEnum::excludestreaming, {"Excludes streaming nodes."}},
      {"excludevectors", qvListEnum::excludevectors, {"Excludes vector nodes."}},
  };
  return flags;
}

// Each flag yields a line with its full name and value, followed by its description lines indented
// further.
std::string listEnumDoc() {
  std::string doc = "Enumeration for listNodes";
  for (const auto& flag : listFlags()) {
    // Sixteen bytes are enough for a 32-bit value: the prefix, at most eight hex digits and the
    // terminator take 11. Short values are padded to two digits, so 1 is shown as 0x01.
    char value[16];
    std::snprintf(value, sizeof value, "0x%02x", static_cast<unsigned>(flag.value));
    doc += std::string("\n    qvPython.qvListEnum.") + flag.name + " -> " + value;
    for (const char* line : flag.description) {
      doc += std::string("\n        ") + line;
    }
  }
  return doc;
}

} // namespace

void registerListEnum() {
  const std::string doc = listEnumDoc();
  boost::python::enum_<qvListEnum> type("qvListEnum", doc.c_str());
  for (const auto& flag : listFlags()) {
    type.value(flag.name, flag.value);
  }
  // Also puts the names into the enclosing scope, so they can be used without the qvListEnum
  // prefix.
  type.export_values();
}

} // namespace vextro
