/*
 * Turns the arguments of a Python node listing into one bit mask and builds the help texts of the
 * two listings. listingFlags starts from the caller's default, lets a positional flags argument
 * replace it, and hands the result to parseListNodesFlags, which applies the keywords on top,
 * finding the bit of each name through flagBit. Which keywords a listing accepts is decided by the
 * mask the caller passes, not by the name table.
 */
#include <boost/python.hpp>

#include "ListNodesFlags.hpp"

#include "Module/ListEnum.hpp"

#include <map>
#include <string>

namespace bp = boost::python;

namespace vextro {

namespace {

// Gives 0 for a name that is not in the table. The caller's test against its allowed mask then
// fails for unknown names just as it does for known but disallowed ones, so no separate check is
// needed.
uint32_t flagBit(const std::string& name) {
  static const std::map<std::string, qvListEnum> bits{
      {"recursive", qvListEnum::recursive},
      {"absolute", qvListEnum::absolute},
      {"leafsonly", qvListEnum::leafsonly},
      {"leavesonly", qvListEnum::leavesonly},
      {"settingsonly", qvListEnum::settingsonly},
      {"streamingonly", qvListEnum::streamingonly},
      {"subscribedonly", qvListEnum::subscribedonly},
      {"basechannel", qvListEnum::basechannel},
      {"basechannelonly", qvListEnum::basechannel},
      {"getonly", qvListEnum::getonly},
      {"excludestreaming", qvListEnum::excludestreaming},
      {"excludevectors", qvListEnum::excludevectors},
  };
  const auto found = bits.find(name);
  return found == bits.end() ? 0 : static_cast<uint32_t>(found->second);
}

/// The text of the path and flags arguments up to its last line, which
/// listNodesJSON continues.
const char* const listingArgumentsHelp =
    "Positional arguments:\n"
    "    path:  Path for which the nodes should be listed. The path may\n"
    "           contain wildcards so that the returned nodes do not\n"
    "           necessarily have to have the same parents.\n"
    "    flags: Flags specifying how the selected nodes are listed\n"
    "           (see qvPython.qvListEnum). Flags can also specified by\n";
/// The flag keywords that both listings take.
const char* const filterKeywordsHelp =
    "    settingsonly: Returns only nodes which are marked as setting\n"
    "           (default: False).\n"
    "    streamingonly: Returns only streaming nodes (default: False).\n"
    "    subscribedonly: Returns only subscribed nodes (default: False).\n"
    "    basechannelonly: Return only one instance of a node in case of\n"
    "           multiple channels (default: False).\n"
    "    excludestreaming: Exclude streaming nodes (default: False).\n"
    "    excludevectors: Exclude vector nodes (default: False).";

} // namespace

// Keywords override single bits and leave the others alone. Starting from 0x05, a keyword for bit
// 0x04 set to False leaves 0x01, and one for bit 0x02 set to True then gives 0x03.
uint32_t parseListNodesFlags(uint32_t flags, const bp::dict& keywords, uint32_t allowed) {
  // The loop below empties the dict with popitem, so it works on a copy and the caller's keywords
  // stay intact.
  bp::dict remaining = bp::dict(keywords).copy();
  // Handled ahead of the loop so that the result does not depend on keyword order: all=True clears
  // the starting flags, and the other keywords are then applied to 0.
  if (remaining.has_key("all")) {
    if (PyObject_IsTrue(bp::object(remaining["all"]).ptr()) == 1) {
      flags = 0;
    }
    // Removed whatever its value, since flagBit has no entry for it and the loop would refuse it.
    bp::api::delitem(remaining, "all");
  }
  while (bp::len(remaining) > 0) {
    const bp::tuple item = remaining.popitem();
    const std::string name = bp::extract<std::string>(item[0]);
    const bool on = bp::extract<bool>(item[1]);
    const uint32_t bit = flagBit(name);
    if ((bit & allowed) == 0) {
      PyErr_SetString(PyExc_TypeError, ("got an unexpected flag '" + name + "'").c_str());
      bp::throw_error_already_set();
    }
    // Clearing first lets a False keyword switch off a bit that came from the default or the
    // positional flags.
    flags &= ~bit;
    if (on) {
      flags |= bit;
    }
  }
  return flags;
}

// Expects args without self: args[0] is the path and args[1] the flags. The allowed mask is
// applied to keywords only.
uint32_t listingFlags(const bp::tuple& args, const bp::dict& keywords, const char* name, uint32_t flags,
                      uint32_t allowed) {
  const Py_ssize_t positional = bp::len(args);
  if (positional >= 2) {
    flags = bp::extract<uint32_t>(args[1]);
  }
  if (positional > 2) {
    PyErr_SetString(PyExc_TypeError,
                    (std::string(name) + " takes from 1 to 2 positional arguments but more were given").c_str());
    bp::throw_error_already_set();
  }
  return parseListNodesFlags(flags, keywords, allowed);
}

// The shared argument text stops in mid-sentence, so the literal after it has to finish that
// sentence.
std::string listNodesHelp(const char* self) {
  return
      std::string("listNodes( ") + self + ", (str)path [, (int)flags], **opts) -> list :\n" +
      "This function returns a list of node names found at the specified path.\n\n" +
      listingArgumentsHelp +
      "           the keyword arguments below.\n\n"
      "Keyword arguments:\n"
      "    recursive: Returns the nodes recursively (default: False)\n"
      "    absolute: Returns absolute paths (default: True)\n"
      "    leavesonly: Returns only nodes that are leaves, which means they\n"
      "           are at the outermost level of the tree (default: False).\n" +
      filterKeywordsHelp;
}

std::string listNodesJSONHelp(const char* self) {
  return
      std::string("listNodesJSON( ") + self + ", (str)path [, (int)flags], **opts) -> str :\n" +
      "Returns a list of nodes with description found at the specified path.\n\n" +
      listingArgumentsHelp +
      "           the keyword arguments below. They are the same as for\n"
      "           listNodes(), except that recursive, absolute, and leavesonly\n"
      "           are enforced.\n\n"
      "Keyword arguments:\n" +
      filterKeywordsHelp;
}

} // namespace vextro
