// Module creation, the lookup by handle and the module operations that do
// more than forward.

#include "CoreServer/CoreServerImpl.hpp"

#include "QVException.hpp"
#include "VectorTransferItem.hpp"

#include <atomic>
#include <cstring>
#include <limits>

namespace vextro {
namespace impl {

namespace {

// Process-wide and never reused, so a stale handle cannot reach a newer
// module (of any server).
CoreServerImpl::Handle_t nextModuleHandle() {
  // The increment comes before the return, so the first handle is 1 and 0 is not the first one
  // given out. The atomic keeps handles distinct when several servers create modules at once.
  static std::atomic<CoreServerImpl::Handle_t> last{0};
  return ++last;
}

// Being noreturn, it tells the compiler that code after a failed lookup is not reached.
[[noreturn]] void throwIllegalHandle() {
  QV_THROW(QVException("Illegal handle."));
}

} // namespace

// Finds the type by name, creates the module from this server's connection settings, enters it in
// the table and reports its use.
CoreServerImpl::Handle_t CoreServerImpl::createModule(const std::string& name, int32_t recorderFlags,
                                                      double bufferDuration) {
  const ModuleType type = findModuleType(name);
  ModuleArguments arguments;
  // A slot replaced at shutdown is kept for the threads reporting to it.
  arguments.failures = childFailures().get();
  arguments.host = m_host;
  arguments.port = m_port;
  arguments.apiLevel = m_apiLevel;
  arguments.sessionName = m_sessionName;
  arguments.recorderFlags = recorderFlags;
  arguments.bufferDuration = bufferDuration;
  // Created before the lock is taken, so a slow constructor does not block lookups, and one that
  // throws leaves the table unchanged.
  const boost::shared_ptr<CoreBase> module = type.create(arguments);
  const Handle_t handle = nextModuleHandle();
  {
    const std::lock_guard<std::mutex> lock(m_modulesMutex);
    m_modules.emplace(handle, module);
  }
  // Sent after the lock is released, so that other threads need not wait for the connection.
  sendUsageEvent(type.usageCode);
  return handle;
}

// Returns a shared reference, which keeps the module alive even if another thread erases its entry
// meanwhile; an unknown handle gives null.
boost::shared_ptr<CoreBase> CoreServerImpl::findModule(Handle_t handle) const {
  const std::lock_guard<std::mutex> lock(m_modulesMutex);
  const auto module = m_modules.find(handle);
  return module == m_modules.end() ? nullptr : module->second;
}

// Copied under the lock because letModulesGo() replaces the slot.
std::shared_ptr<ChildExceptionSlot> CoreServerImpl::childFailures() const {
  const std::lock_guard<std::mutex> lock(m_modulesMutex);
  return m_childFailures;
}

// Callers can stop the modules in the copy without holding the mutex, but the table may have
// changed by then.
CoreServerImpl::Modules_t CoreServerImpl::modulesSnapshot() const {
  const std::lock_guard<std::mutex> lock(m_modulesMutex);
  return m_modules;
}

size_t CoreServerImpl::moduleCount() const {
  const std::lock_guard<std::mutex> lock(m_modulesMutex);
  return m_modules.size();
}

// A failure pending from a module thread is thrown first, even when the handle is unknown.
boost::shared_ptr<CoreBase> CoreServerImpl::getModuleByHandle(Handle_t handle) {
  childFailures()->rethrowPending();
  boost::shared_ptr<CoreBase> module = findModule(handle);
  if (!module) {
    throwIllegalHandle();
  }
  return module;
}

// A finished module is started again before it is told to execute; otherwise start() is skipped.
void CoreServerImpl::modExecute(Handle_t handle) {
  const boost::shared_ptr<CoreBase> module = getModuleByHandle(handle);
  if (module->isFinished()) {
    module->start();
  }
  module->execute();
}

// A buffer that is too small yields the needed size. With ten 8-byte elements and bufferSize 64,
// bufferSize becomes 80, elementCount 0, and the length exception follows; a call with 80 bytes
// then copies the data and sets elementCount to 10. On success bufferSize is left alone.
void CoreServerImpl::modGetVector(Handle_t handle, const std::string& path, void* buffer, uint64_t& bufferSize,
                                  QVVectorElementType_enum& elementType, uint64_t& elementCount) {
  const CoreVectorData vector = getModuleByHandle(handle)->getVector(path);
  elementType = static_cast<QVVectorElementType_enum>(vector.elementType);
  const uint64_t bytes = vector.vector->size();
  if (bufferSize < bytes) {
    bufferSize = bytes;
    elementCount = 0;
    QV_THROW(QVAPILengthException());
  }
  const size_t elementSize = vectorElementSize(vector.elementType);
  // An element size of zero would otherwise divide by zero.
  elementCount = elementSize == 0 ? 0 : bytes / elementSize;
  if (bytes > 0) {
    std::memcpy(buffer, vector.vector->data(), bytes);
  }
}

// The module is stopped before its entry goes, while the local reference keeps it alive.
void CoreServerImpl::modClear(Handle_t handle) {
  boost::shared_ptr<CoreBase> module = getModuleByHandle(handle);
  module->stop();
  {
    const std::lock_guard<std::mutex> lock(m_modulesMutex);
    m_modules.erase(handle);
  }
  // The table may have held the last other reference: the module goes now,
  // outside the lock.
  module.reset();
}

// Looks the module up without rethrowing first, so the value is set even when a child failure is
// pending; that failure is thrown afterwards.
template <class Value> void CoreServerImpl::setValue(Handle_t handle, const std::string& path, const Value& value) {
  const boost::shared_ptr<CoreBase> module = findModule(handle);
  if (!module) {
    throwIllegalHandle();
  }
  module->set(path, value);
  childFailures()->rethrowPending();
}

void CoreServerImpl::set(Handle_t handle, const std::string& path, const std::string& value) {
  setValue(handle, path, value);
}

void CoreServerImpl::set(Handle_t handle, const std::string& path, int64_t value) {
  setValue(handle, path, value);
}

void CoreServerImpl::set(Handle_t handle, const std::string& path, double value) {
  setValue(handle, path, value);
}

void CoreServerImpl::set(Handle_t handle, const std::string& path, std::complex<double> value) {
  setValue(handle, path, value);
}

void CoreServerImpl::set(Handle_t handle, const std::string& path, const CoreVectorData& value) {
  setValue(handle, path, value);
}

void CoreServerImpl::setVector(Handle_t handle, const std::string& path, const void* data, uint32_t elementType,
                               uint64_t elementCount) {
  // Checked before the element size is looked up, because the size serves as a divisor below.
  if (elementType > VECTOR_ELEMENT_ASCIIZ) {
    QV_THROW(QVAPIException("Illegal data type during processsing of set command."));
  }
  const size_t elementSize = vectorElementSize(elementType);
  // Dividing avoids the overflow that the product could have. With 8-byte elements and a 64-bit
  // size_t, the largest count accepted is 2^61 - 1.
  if (elementCount > std::numeric_limits<size_t>::max() / elementSize) {
    QV_THROW(QVAPILengthException());
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  CoreVectorData vector;
  // A text travels to modules as a plain byte vector.
  vector.elementType = elementType == VECTOR_ELEMENT_ASCIIZ ? VECTOR_ELEMENT_UINT8 : elementType;
  // The bytes are copied, so the module does not depend on the caller's buffer after the call.
  vector.vector->assign(bytes, bytes + elementCount * elementSize);
  set(handle, path, vector);
}

} // namespace impl
} // namespace vextro
