/*
 * Forwards the public module calls to a shared CoreBaseImpl. API calls go through locked(), which
 * passes the implementation to a lambda, while onStart, run and pointerRepository reach it
 * directly. Requests such as execute and finish are posted to the module thread, which serves them
 * in its run step, so they depend on that thread still running.
 */
#include "CoreModule/CoreBase.hpp"

namespace vextro {

CoreBase::CoreBase(const boost::shared_ptr<impl::CoreBaseImpl>& implementation)
    : QVBase(implementation), m_module(implementation) {
  // Comes last because onStart and run use m_module, which must be set by then.
  start();
}

CoreBase::~CoreBase() = default;

void CoreBase::onStart() { m_module->onStart(); }

// Stays outside locked(): a caller in execute or finish waits for this step to serve its request,
// and would time out if the step had to wait for that caller first.
void CoreBase::run() { m_module->run(); }

// Pending sets are applied before the request is posted, so the new run starts with them. If the
// module thread has ended, the call returns without effect.
void CoreBase::execute() {
  locked([](impl::CoreBaseImpl& m) { m.execute(); });
}

void CoreBase::trigger() {
  locked([](impl::CoreBaseImpl& m) { m.trigger(); });
}

bool CoreBase::finished() {
  return locked([](impl::CoreBaseImpl& m) { return m.finished(); });
}

// Posts nothing when the module has already finished.
void CoreBase::finish() {
  locked([](impl::CoreBaseImpl& m) { m.finish(); });
}

double CoreBase::progress() {
  return locked([](impl::CoreBaseImpl& m) { return m.progress(); });
}

// The argument is both read and updated. Where the implementation uses checkChangedSince, 5
// against a current 8 becomes 8 and gives true; the next call gives true only if a subscribed
// parameter has changed or the current value has grown.
bool CoreBase::changedSince(uint64_t& lastSeen) {
  return locked([&](impl::CoreBaseImpl& m) { return m.changedSince(lastSeen); });
}

// A set applied with no caller waiting stores its failure, which a later call then raises.
void CoreBase::set(const std::string& path, const std::string& value) {
  locked([&](impl::CoreBaseImpl& m) { m.set(path, value); });
}

void CoreBase::set(const std::string& path, int64_t value) {
  locked([&](impl::CoreBaseImpl& m) { m.set(path, value); });
}

void CoreBase::set(const std::string& path, double value) {
  locked([&](impl::CoreBaseImpl& m) { m.set(path, value); });
}

void CoreBase::set(const std::string& path, std::complex<double> value) {
  locked([&](impl::CoreBaseImpl& m) { m.set(path, value); });
}

void CoreBase::set(const std::string& path, const CoreVectorData& value) {
  locked([&](impl::CoreBaseImpl& m) { m.set(path, value); });
}

void CoreBase::get(const std::string& path, CoreNodeTree& tree) {
  locked([&](impl::CoreBaseImpl& m) { m.get(path, tree); });
}

int64_t CoreBase::getInt(const std::string& path) {
  return locked([&](impl::CoreBaseImpl& m) { return m.getInt(path); });
}

double CoreBase::getDouble(const std::string& path) {
  return locked([&](impl::CoreBaseImpl& m) { return m.getDouble(path); });
}

std::complex<double> CoreBase::getComplex(const std::string& path) {
  return locked([&](impl::CoreBaseImpl& m) { return m.getComplex(path); });
}

std::string CoreBase::getString(const std::string& path) {
  return locked([&](impl::CoreBaseImpl& m) { return m.getString(path); });
}

CoreVectorData CoreBase::getVector(const std::string& path) {
  return locked([&](impl::CoreBaseImpl& m) { return m.getVector(path); });
}

void CoreBase::save(const std::string& fileName) {
  locked([&](impl::CoreBaseImpl& m) { m.save(fileName); });
}

void CoreBase::saveNodeData(const qvNode::Ptr_t& node, const std::string& path, const FileFormatProperties& properties,
                            const std::string& deviceType) {
  locked([&](impl::CoreBaseImpl& m) { m.saveNodeData(node, path, properties, deviceType); });
}

std::vector<std::string> CoreBase::listNodes(const std::string& path, uint32_t flags) {
  return locked([&](impl::CoreBaseImpl& m) { return m.listNodes(path, flags); });
}

std::string CoreBase::listNodesJSON(const std::string& path, uint32_t flags) {
  return locked([&](impl::CoreBaseImpl& m) { return m.listNodesJSON(path, flags); });
}

void CoreBase::subscribe(const std::string& path) {
  locked([&](impl::CoreBaseImpl& m) { m.subscribe(path); });
}

void CoreBase::unsubscribe(const std::string& path) {
  locked([&](impl::CoreBaseImpl& m) { m.unsubscribe(path); });
}

void CoreBase::read(CoreNodeTree& tree) {
  locked([&](impl::CoreBaseImpl& m) { m.read(tree); });
}

void CoreBase::readForIteration(const std::string& path) {
  locked([&](impl::CoreBaseImpl& m) { m.readForIteration(path); });
}

// No position is passed in, so it lives in the implementation between calls, and threads that
// iterate over one module share it.
void CoreBase::selectNextNode(std::string& path, QVValueType_enum& valueType, size_t& chunkCount) {
  locked([&](impl::CoreBaseImpl& m) { m.selectNextNode(path, valueType, chunkCount); });
}

CoreNodeTree::value_type CoreBase::getCurrentNode() {
  return locked([](impl::CoreBaseImpl& m) { return m.getCurrentNode(); });
}

// The reference is into the implementation and must not be used after the module is gone.
PointerRepository& CoreBase::pointerRepository() { return m_module->pointerRepository(); }

} // namespace vextro
