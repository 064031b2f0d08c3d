// The module creators and the operations by module handle.

#include "CoreServer/CoreServer.hpp"

#include "CoreServer/CoreServerImpl.hpp"
#include "CoreServer/NodeHelp.hpp"

namespace vextro {

// The handle is written only after createModule has returned, so an exception leaves the caller's
// variable as it was. The fixed-name creators below pass a literal and return the handle instead.
void CoreServer::moduleCreate(QVModuleHandle& handle, const char* name) {
  handle = server().createModule(name);
}

// This literal and those of the creators below also stand in builtInTypes() in ModuleTypes.cpp,
// where findModuleType compares whole names, case included. Rename one only together with the
// other.
CoreServer::handle_t CoreServer::sweep() { return server().createModule("sweep"); }

CoreServer::handle_t CoreServer::zoomFFT() { return server().createModule("zoomFFT"); }

CoreServer::handle_t CoreServer::deviceSettings() { return server().createModule("deviceSettings"); }

CoreServer::handle_t CoreServer::record() { return server().createModule("record"); }

// The flags go before the duration here. They correspond to the recorderFlags and bufferDuration
// that createRecorder in ModuleTypes.cpp reads from its arguments.
CoreServer::handle_t CoreServer::record(int32_t flags, double bufferDuration) {
  return server().createModule("record", flags, bufferDuration);
}

CoreServer::handle_t CoreServer::pllAdvisor() { return server().createModule("pllAdvisor"); }

CoreServer::handle_t CoreServer::pidAdvisor() { return server().createModule("pidAdvisor"); }

// The type table gives this module the same number, 19, as pidAdvisor, so only the name tells the
// two apart when one is created.
CoreServer::handle_t CoreServer::precompensationAdvisor() { return server().createModule("precompensationAdvisor"); }

CoreServer::handle_t CoreServer::saveEngine() { return server().createModule("saveEngine"); }

CoreServer::handle_t CoreServer::awgModule() { return server().createModule("awgModule"); }

CoreServer::handle_t CoreServer::impedanceModule() { return server().createModule("impedanceModule"); }

CoreServer::handle_t CoreServer::multiDeviceSyncModule() { return server().createModule("multiDeviceSyncModule"); }

CoreServer::handle_t CoreServer::scopeModule() { return server().createModule("scopeModule"); }

CoreServer::handle_t CoreServer::dataAcquisitionModule() { return server().createModule("dataAcquisitionModule"); }

// The module is looked up anew from its handle on each call and no pointer to it is kept here. The
// result goes into the caller's own tree.
void CoreServer::modGet(handle_t handle, const std::string& path, CoreNodeTree& tree) {
  server().getModuleByHandle(handle)->get(path, tree);
}

// The value is assigned only once both the lookup and the read have returned, so an exception from
// either leaves the caller's variable untouched. The double and string readers below work the same
// way.
void CoreServer::modGetInt(handle_t handle, const std::string& path, int64_t& value) {
  value = server().getModuleByHandle(handle)->getInt(path);
}

void CoreServer::modGetDouble(handle_t handle, const std::string& path, double& value) {
  value = server().getModuleByHandle(handle)->getDouble(path);
}

void CoreServer::modGetString(handle_t handle, const std::string& path, std::string& value) {
  value = server().getModuleByHandle(handle)->getString(path);
}

// The size, element type and count are references handed straight on, so whatever the server
// writes to them reaches the caller without a copy here.
void CoreServer::modGetVector(handle_t handle, const std::string& path, void* buffer, uint64_t& bufferSize,
                              QVVectorElementType_enum& elementType, uint64_t& elementCount) {
  server().modGetVector(handle, path, buffer, bufferSize, elementType, elementCount);
}

// Execute, clear, set, setVector and modGetVector go through the server's own functions by handle,
// while the other operations fetch the module and call it directly. A change to one route does not
// reach the other.
void CoreServer::modExecute(handle_t handle) { server().modExecute(handle); }

void CoreServer::modTrigger(handle_t handle) { server().getModuleByHandle(handle)->trigger(); }

void CoreServer::modFinish(handle_t handle) { server().getModuleByHandle(handle)->finish(); }

void CoreServer::modFinished(handle_t handle, bool& finished) {
  finished = server().getModuleByHandle(handle)->finished();
}

void CoreServer::modProgress(handle_t handle, double& progress) {
  progress = server().getModuleByHandle(handle)->progress();
}

void CoreServer::modSave(handle_t handle, const std::string& fileName) {
  server().getModuleByHandle(handle)->save(fileName);
}

void CoreServer::modSubscribe(handle_t handle, const std::string& path) {
  server().getModuleByHandle(handle)->subscribe(path);
}

void CoreServer::modUnsubscribe(handle_t handle, const std::string& path) {
  server().getModuleByHandle(handle)->unsubscribe(path);
}

// Asks for the node list with flags 0 and lets formatNodeHelp turn the JSON into text. A list
// without nodes gives the "No corresponding node" message, and a reply that cannot be parsed
// throws before text is assigned.
void CoreServer::modHelp(handle_t handle, const std::string& path, std::string& text) {
  text = formatNodeHelp(server().getModuleByHandle(handle)->listNodesJSON(path, 0));
}

std::vector<std::string> CoreServer::modListNodes(handle_t handle, const std::string& path, uint32_t flags) {
  return server().getModuleByHandle(handle)->listNodes(path, flags);
}

std::string CoreServer::modListNodesJSON(handle_t handle, const std::string& path, uint32_t flags) {
  return server().getModuleByHandle(handle)->listNodesJSON(path, flags);
}

void CoreServer::modRead(handle_t handle, CoreNodeTree& tree) { server().getModuleByHandle(handle)->read(tree); }

void CoreServer::modReadForIteration(handle_t handle, const std::string& path) {
  server().getModuleByHandle(handle)->readForIteration(path);
}

// Nothing about the iteration is stored in this function: the next call finds its place through
// the handle alone. The path is a non-const reference, so the caller's string can be overwritten.
void CoreServer::modSelectNextNode(handle_t handle, std::string& path, QVValueType_enum& valueType,
                                   size_t& chunkCount) {
  server().getModuleByHandle(handle)->selectNextNode(path, valueType, chunkCount);
}

CoreNodeTree::value_type CoreServer::modGetCurrentNode(handle_t handle) {
  return server().getModuleByHandle(handle)->getCurrentNode();
}

// Hands out a reference, not a copy, so the caller must not use it beyond the life of the
// repository it refers to.
PointerRepository& CoreServer::modPointerRepository(handle_t handle) {
  return server().getModuleByHandle(handle)->pointerRepository();
}

void CoreServer::modClear(handle_t handle) { server().modClear(handle); }

// The type of the value picks the server's overload: an int64_t 1 and a double 1.0 for the same
// path take different routes from here on.
void CoreServer::set(handle_t handle, const std::string& path, const std::string& value) {
  server().set(handle, path, value);
}

void CoreServer::set(handle_t handle, const std::string& path, int64_t value) { server().set(handle, path, value); }

void CoreServer::set(handle_t handle, const std::string& path, double value) { server().set(handle, path, value); }

void CoreServer::set(handle_t handle, const std::string& path, std::complex<double> value) {
  server().set(handle, path, value);
}

// The data pointer carries no type, so elementType and count must describe exactly what the
// caller's memory holds.
void CoreServer::setVector(handle_t handle, const std::string& path, const void* data,
                           QVVectorElementType_enum elementType, uint64_t count) {
  server().setVector(handle, path, data, elementType, count);
}

} // namespace vextro
