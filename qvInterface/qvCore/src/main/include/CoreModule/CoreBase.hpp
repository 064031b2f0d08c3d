#pragma once
// The public object of one measurement module. It owns the implementation,
// starts the module thread when constructed and lets one API call at a time
// reach the implementation (the facade mutex). Each call keeps the
// implementation alive until it returns and first raises, once, a failure
// the module thread stored; exceptions pass through unchanged.
// Dropping the last facade ends the module thread after its current run step
// and closes the module's connection. A concrete facade only names its
// implementation; values are returned as copies, never as references into
// the module.

#include "CoreModule/CoreBaseImpl.hpp"
#include "QVBase.hpp"

#include <boost/shared_ptr.hpp>

#include <complex>
#include <cstdint>
#include <mutex>
#include <string>

namespace vextro {

class CoreBase : public QVBase {
public:
  ~CoreBase() override;

  void onStart() override;
  void run() override;

  void execute();
  void trigger();
  bool finished();
  void finish();
  double progress();
  bool changedSince(uint64_t& lastSeen);
  void set(const std::string& path, const std::string& value);
  void set(const std::string& path, int64_t value);
  void set(const std::string& path, double value);
  void set(const std::string& path, std::complex<double> value);
  void set(const std::string& path, const CoreVectorData& value);
  void get(const std::string& path, CoreNodeTree& tree);
  int64_t getInt(const std::string& path);
  double getDouble(const std::string& path);
  std::complex<double> getComplex(const std::string& path);
  std::string getString(const std::string& path);
  CoreVectorData getVector(const std::string& path);
  void save(const std::string& fileName);
  void saveNodeData(const qvNode::Ptr_t& node, const std::string& path, const FileFormatProperties& properties,
                    const std::string& deviceType);
  std::vector<std::string> listNodes(const std::string& path, uint32_t flags);
  std::string listNodesJSON(const std::string& path, uint32_t flags);
  void subscribe(const std::string& path);
  void unsubscribe(const std::string& path);
  void read(CoreNodeTree& tree);
  void readForIteration(const std::string& path);
  void selectNextNode(std::string& path, QVValueType_enum& valueType, size_t& chunkCount);
  CoreNodeTree::value_type getCurrentNode();
  /// The module's repository itself (not under the facade mutex); valid
  /// while the implementation lives.
  PointerRepository& pointerRepository();

protected:
  /// Takes the implementation and starts the module thread; the thread
  /// library's exception when no thread can be started.
  explicit CoreBase(const boost::shared_ptr<impl::CoreBaseImpl>& implementation);

  /// Runs `call` on the implementation under the facade mutex, after raising
  /// the failure the module thread stored, if any: every call can meet it,
  /// so a caller polling progress or finished learns of it too.
  template <class Call> auto locked(Call call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const boost::shared_ptr<impl::CoreBaseImpl> module = m_module;
    module->checkStoredException();
    return call(*module);
  }

private:
  boost::shared_ptr<impl::CoreBaseImpl> m_module;
  std::mutex m_mutex;
};

} // namespace vextro
