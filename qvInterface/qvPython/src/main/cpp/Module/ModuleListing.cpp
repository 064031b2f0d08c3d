// The parameter listings of the module classes, raw functions as the
// server's listings are.

#include <boost/python.hpp>

#include "Module/pyModule.hpp"

#include "ListNodesFlags.hpp"
#include "PythonValues.hpp"

namespace bp = boost::python;

namespace vextro {

// Expects args without self. The liveness check comes first, so a removed server is reported
// before any argument error.
bp::object pyModuleBase::listNodes(const bp::tuple& args, const bp::dict& keywords) {
  checkAlive(removedCalls);
  const std::string path = bp::extract<std::string>(args[0]);
  // Path and flags are plain C++ values by now, so the lambda passed to forward touches no Python
  // object.
  const uint32_t flags = listingFlags(args, keywords, "listNodes()", listNodesDefaultFlags, everyListFlag);
  return stringVectorToPythonList(
      forward([&](CoreServer& core, handle_t handle) { return core.modListNodes(handle, path, flags); }));
}

bp::object pyModuleBase::listNodesJSON(const bp::tuple& args, const bp::dict& keywords) {
  checkAlive(removedCalls);
  const std::string path = bp::extract<std::string>(args[0]);
  // Starts from 0 instead of the listNodes default; a keyword outside jsonKeywordFlags raises
  // TypeError.
  const uint32_t flags = listingFlags(args, keywords, "listNodesJSON()", 0, jsonKeywordFlags);
  return stringToPython(
      forward([&](CoreServer& core, handle_t handle) { return core.modListNodesJSON(handle, path, flags); }));
}

} // namespace vextro
