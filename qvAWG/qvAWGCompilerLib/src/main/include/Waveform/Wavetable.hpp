#pragma once
// Every waveform one compilation knows of: waveform files, entered before
// compiling and read when first needed, and the results of waveform
// functions, which an equal later call reuses. Used by the compiling
// thread only.

#include "CompilerExceptionClass.hpp"
#include "Value.hpp"
#include "Waveform/CachedParser.hpp"
#include "Waveform/Waveform.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vextro {

struct DeviceConstants;
struct Signal;

QV_COMPILER_EXCEPTION_CLASS(WavetableException, "Wavetable Exception")

class Wavetable {
public:
  using MessageCallback = std::function<void(const std::string&)>;

  /// The cache of parsed files lives in cacheDirectory; a size limit of 0
  /// disables it. Warnings are logged until a message callback is set.
  Wavetable(const DeviceConstants* deviceConstants, uint64_t cacheSizeLimit,
            const std::string& cacheDirectory);

  void setMessageCallback(MessageCallback callback);

  /// "__" prefix "_" currentLine "_" running number.
  std::string makeName(const std::string& prefix);
  bool exists(const std::string& name) const;
  /// The first waveform entered under the name; null when there is none.
  std::shared_ptr<Waveform> getWaveform(const std::string& name) const;
  /// A file waveform without data, origin 0 or 1; both it and an earlier
  /// waveform of that name are marked not unique.
  std::shared_ptr<Waveform> addFile(const std::string& name, const std::string& path, int32_t origin);
  /// A generated waveform holding the signal's data, named after the function.
  std::shared_ptr<Waveform> addGenerated(Signal signal, const std::string& functionName,
                                         const std::vector<Value>& arguments);
  /// The first unmodified generated waveform of that function whose
  /// arguments equal these in number, type and value; null when none.
  std::shared_ptr<Waveform> findGenerated(const std::string& functionName,
                                          const std::vector<Value>& arguments) const;
  /// Reads a text file waveform not read yet and cuts it to a playable
  /// length (warning 192). A reader error is a WavetableException with its
  /// text.
  void prepareWaveform(const std::shared_ptr<Waveform>& waveform);

  /// The source line being compiled; names made by makeName carry it.
  int32_t currentLine = 0;

private:
  void append(const std::shared_ptr<Waveform>& waveform);

  const DeviceConstants* deviceConstants;
  uint32_t nameCounter = 0;
  std::vector<std::shared_ptr<Waveform>> waveforms;
  std::unordered_map<std::string, size_t> nameIndex;
  CachedParser parser;
  MessageCallback messageCallback;
};

} // namespace vextro
