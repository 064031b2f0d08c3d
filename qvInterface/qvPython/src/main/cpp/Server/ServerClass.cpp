/*
 * Builds the Python class qvDAQServer by passing one class object through a define function per
 * topic; no_init leaves the constructors to defineServerConnection().
 */
#include "Server/ServerClass.hpp"

namespace vextro {

void registerServerClass() {
  ServerClass server("qvDAQServer", "Class to connect with a Valtor Instruments data server.",
                     boost::python::no_init);
  defineServerConnection(server);
  defineNodeGets(server);
  defineNodeSets(server);
  definePolling(server);
  defineListing(server);
  defineMultipleSets(server);
  defineDebugLogAndHelp(server);
  defineModuleFactories(server);
}

} // namespace vextro
