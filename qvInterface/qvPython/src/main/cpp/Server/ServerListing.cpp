// Node listings and sub-tree reads of qvDAQServer. listNodes, listNodesJSON
// and get take raw arguments, so that flags come as an int, as keywords
// named after the flags, or both.

#include <boost/python.hpp>
#include <boost/python/raw_function.hpp>

#include "Server/ServerClass.hpp"

#include "ListNodesFlags.hpp"
#include "NodePath.hpp"
#include "NodeTreeToPython.hpp"
#include "PythonValues.hpp"
#include "PythonVisitor.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace bp = boost::python;

namespace vextro {

namespace {

// Default of both get() and getList(). For get() it also decides when an unanswered path is an
// error: only if the caller named no flags.
constexpr uint32_t settingsOnlyFlag = 0x8;

// Sets the Python error and throws the exception that Boost.Python takes as "an error is already
// set". It needs the interpreter lock, so call it only outside a released() call.
[[noreturn]] void raiseTypeError(const std::string& text) {
  PyErr_SetString(PyExc_TypeError, text.c_str());
  throw bp::error_already_set();
}

/// A raw method: the server object, then the other positional arguments as
/// one tuple and the keywords.
template <bp::object (*method)(pyDAQServer&, const bp::tuple&, const bp::dict&)>
bp::object rawMethodDispatcher(bp::tuple args, bp::dict keywords) {
  // The server object comes first, as in any bound method call. The slice then drops it: a call on
  // the server with ("a", True) reaches the method as args ("a", True), so the path is at index 0
  // there.
  pyDAQServer& self = bp::extract<pyDAQServer&>(args[0]);
  return method(self, bp::tuple(args.slice(1, bp::_)), keywords);
}

// Path and flags are read from the Python arguments before released(), and the Python list is
// built after it, so that the core call in between handles C++ values only.
bp::object listNodes(pyDAQServer& self, const bp::tuple& args, const bp::dict& keywords) {
  const std::string path = bp::extract<std::string>(args[0]);
  const uint32_t flags = listingFlags(args, keywords, "listNodes()", listNodesDefaultFlags, everyListFlag);
  return stringVectorToPythonList(self.released([&](CoreServer& core) { return core.listNodes(path, flags); }));
}

// Works like listNodes(), but starts from flags 0, accepts the keywords in jsonKeywordFlags and
// returns one text instead of a list.
bp::object listNodesJSON(pyDAQServer& self, const bp::tuple& args, const bp::dict& keywords) {
  const std::string path = bp::extract<std::string>(args[0]);
  const uint32_t flags = listingFlags(args, keywords, "listNodesJSON()", 0, jsonKeywordFlags);
  return stringToPython(self.released([&](CoreServer& core) { return core.listNodesJSON(path, flags); }));
}

/// Default flags list settings only: a path under which that finds nothing
/// is far more likely a mistake than a wish for an empty answer.
void checkEveryPathAnswered(const std::string& paths, const std::vector<qvNode::Ptr_t>& nodes) {
  for (const std::string& path : splitPathList(paths)) {
    const WildcardPath pattern(path);
    // With an empty node list this is false for the first path already, so an entirely empty
    // answer raises too.
    const bool answered = std::any_of(nodes.begin(), nodes.end(),
                                      [&](const qvNode::Ptr_t& node) { return pattern.matches(node->origin()); });
    if (!answered) {
      raiseTypeError("get() failed to return any node for path '" + path +
                     "' with default flags (settingsonly=True).");
    }
  }
}

// Resolves flat and flags first from the defaults, then from the positional arguments, then from
// the keywords, so a keyword wins over a position. flagsGiven records whether the caller chose any
// flags, as the final mask cannot tell: settingsonly=True may give the same value as the default.
bp::object get(pyDAQServer& self, const bp::tuple& args, const bp::dict& keywords) {
  const std::string paths = bp::extract<std::string>(args[0]);
  const Py_ssize_t positional = bp::len(args);
  bool flat = false;
  uint32_t flags = settingsOnlyFlag;
  bool flagsGiven = false;
  if (positional >= 2) {
    // A strict type check: get(path, 8), with flags in the place of flat, raises here instead of 8
    // being taken as a true value.
    if (!PyBool_Check(bp::object(args[1]).ptr())) {
      raiseTypeError("second positional argument of get() must be boolean");
    }
    flat = bp::extract<bool>(args[1]);
  }
  if (positional >= 3) {
    flags = bp::extract<uint32_t>(args[2]);
    flagsGiven = true;
  }
  // The count leaves out the server object, so 3 stands for paths, flat and flags.
  if (positional > 3) {
    raiseTypeError("get() takes from 1 to 3 positional arguments but more were given");
  }
  // A copy, because "flat" is removed below and the dict passed in must stay as it was.
  bp::dict flagKeywords = bp::dict(keywords).copy();
  // "flat" has to go before the remaining keywords are counted and parsed as flags. Thus get(path,
  // flat=True) still counts as a call without flags and keeps the check for unanswered paths.
  if (flagKeywords.has_key("flat")) {
    flat = bp::extract<bool>(flagKeywords["flat"]);
    bp::api::delitem(flagKeywords, "flat");
  }
  flagsGiven = flagsGiven || bp::len(flagKeywords) > 0;
  // The keywords modify the mask gathered so far, be it the default or the positional one.
  flags = parseListNodesFlags(flags, flagKeywords, everyListFlag);
  const std::vector<qvNode::Ptr_t> nodes =
      self.released([&](CoreServer& core) { return core.get(paths, flags); });
  // Explicit flags turn the check off: the caller then gets an empty result for a path that finds
  // nothing.
  if (!flagsGiven) {
    checkEveryPathAnswered(paths, nodes);
  }
  return nodeVectorToPython(nodes, flat);
}

bp::list getList(pyDAQServer& self, const std::string& path, uint32_t flags) {
  // A non-zero result means that the warning filters turned the warning into an exception, which
  // is already set and only needs to be thrown on. No node is read then.
  if (PyErr_WarnEx(PyExc_DeprecationWarning, "getList(...) is deprecated in favor of get(...)", 1) != 0) {
    bp::throw_error_already_set();
  }
  // Declared outside the block so that the nodes outlive the released call, which must end before
  // the Python lists are built.
  std::vector<qvNode::Ptr_t> nodes;
  {
    pyDAQServer::ReleasedCall call(self);
    nodes = call.core().get(path, flags);
  }
  bp::list pairs;
  for (const qvNode::Ptr_t& node : nodes) {
    const PythonVisitor visitor(*node);
    // A list of two items, path then value, not a tuple.
    bp::list pair;
    pair.append(stringToPython(node->origin()));
    pair.append(visitor.result());
    pairs.append(pair);
  }
  return pairs;
}

} // namespace

void defineListing(ServerClass& server) {
  // The help text is a temporary that lives until the end of this statement; that suffices, as
  // Boost.Python copies it into a Python string during def().
  server.def("listNodes", bp::raw_function(&rawMethodDispatcher<&listNodes>, 2),
             listNodesHelp("(qvDAQServer)self").c_str());
  server.def("listNodesJSON", bp::raw_function(&rawMethodDispatcher<&listNodesJSON>, 2),
             listNodesJSONHelp("(qvDAQServer)self").c_str());
  server.def("get", bp::raw_function(&rawMethodDispatcher<&get>, 2),
             "get( (qvDAQServer)self, (str)paths [, (bool)flat_ [, (int)flags]], \n"
             " *, (bool)flat=False, (bool)all=False, (bool)settingsonly=True, **kwargs)\n"
             " -> dict :\n"
             "Return a dict with all nodes from the specified sub-tree.\n"
             "\n"
             "Positional arguments:\n"
             "    paths: Path string of the node(s); several paths are separated by\n"
             "           commas or new lines. Use wild card to select all.\n"
             "    flat_: Return the nodes as a flat dict keyed by path (True) or as\n"
             "           a nested dict tree (False). Default = False.\n"
             "    flags: Flags specifying which nodes are returned\n"
             "           (see qvPython.qvListEnum). Default = settingsonly.\n"
             "\n"
             "Keyword arguments:\n"
             "    flat: As the positional argument.\n"
             "    The flag keywords of listNodes(); all=True clears every flag.\n"
             "\n"
             "Flags must be given, positionally or as keywords, when the default\n"
             "flags (settings only) would return nothing for a path: get() raises\n"
             "TypeError then.");
  // An ordinary typed function, unlike the three above: Boost.Python converts and checks its
  // arguments, and flag keywords are not accepted.
  server.def("getList", &getList, (bp::arg("self"), bp::arg("path"), bp::arg("flags") = settingsOnlyFlag),
             "DEPRECATED: use get(). Return a list of [path, value] pairs of the nodes\n"
             "under the path.\n"
             "    path:  Path string of the node. Use wild card to select all.\n"
             "    flags: Flags specifying which nodes are returned (default: settingsonly).");
}

} // namespace vextro
