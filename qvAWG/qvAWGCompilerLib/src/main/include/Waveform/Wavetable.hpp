#pragma once
// Every waveform one compilation knows: the waveform files of the waves
// folder, the waveforms waveform functions generate and the copies the
// compiler makes of shared ones. Names generated waveforms, reuses equal
// generator calls, reads text files when first needed (through the cache
// of parsed files), lays the used waveforms out in waveform memory and
// lists them as JSON. Used by the compiling thread only.

#include "CompilerExceptionClass.hpp"
#include "Value.hpp"
#include "Waveform/CachedParser.hpp"
#include "Waveform/Waveform.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vextro {

class CancelCallback;
struct DeviceConstants;
struct Signal;

QV_COMPILER_EXCEPTION_CLASS(WavetableException, "Wavetable Exception")

class Wavetable {
public:
  using MessageCallback = std::function<void(const std::string&)>;

  /// A cache size limit of 0 disables the cache of parsed files.
  Wavetable(const DeviceConstants* deviceConstants, uint32_t baseAddress, uint64_t cacheSizeLimit,
            const std::string& cacheDirectory);

  /// Receives the table's warnings; logUntrackedWarning until replaced.
  void setMessageCallback(MessageCallback callback) { m_messageCallback = std::move(callback); }

  /// "__<prefix>_<currentLine>_<counter>"; every call takes a new counter.
  std::string makeName(const std::string& prefix);
  bool exists(const std::string& name) const;
  /// The first waveform entered under the name; null when there is none.
  std::shared_ptr<Waveform> getWaveform(const std::string& name) const;

  /// An empty generated waveform named from the prefix.
  std::shared_ptr<Waveform> newWaveform(const std::string& prefix);
  /// A file waveform read when first prepared. A second file of the same
  /// name marks both not unique; lookups keep finding the first.
  std::shared_ptr<Waveform> addFile(const std::string& name, const std::string& path, int32_t origin);
  /// A file waveform whose data was read already.
  std::shared_ptr<Waveform> addFileData(const std::string& name, const Signal& signal,
                                        const std::string& path, int32_t origin);
  /// A copy named from the source's name, sharing its file description,
  /// with a use count of 1 and not modified.
  std::shared_ptr<Waveform> copyWaveform(const std::shared_ptr<Waveform>& source);
  /// A generated waveform taking over the signal's data, named after the function.
  std::shared_ptr<Waveform> addGenerated(Signal signal, const std::string& functionName,
                                         const std::vector<Value>& arguments);
  /// The first unmodified generated waveform of that function whose
  /// arguments equal these in kind and value; null when there is none.
  std::shared_ptr<Waveform> findGenerated(const std::string& functionName,
                                          const std::vector<Value>& arguments) const;

  /// Reads a text file waveform not read yet and cuts it to a playable
  /// length (warning 192). A reading error is a WavetableException.
  void prepareWaveform(const std::shared_ptr<Waveform>& waveform);
  /// Prepares the used waveforms and lays them out back to back behind a
  /// header at the next address. A cancel stops it without changes.
  void updateWaveforms();

  /// Throws WavetableException 194 for null, 195 for a waveform that is
  /// neither a file nor generated.
  static void checkWaveform(const std::shared_ptr<Waveform>& waveform, const std::string& name);
  void requireWaveform(const std::string& name) const;
  /// The per-channel length; a text file waveform not prepared yet has 0.
  uint32_t getLength(const std::string& name) const;

  /// Records the bytes of a DIO index's waveform; true while all recorded
  /// sizes together are below the waveform memory.
  bool setDioWaveSize(uint64_t index, uint64_t bytes);

  /// {"waveforms":[...]} with the record of every used waveform holding
  /// samples, or {"waveforms":""}; ends with a newline.
  std::string toJson() const;
  std::string infoText() const;
  /// Bytes of the used waveforms, without rounding each to 64.
  uint64_t memorySize() const;
  /// Samples of the largest image a device takes, two bytes each, with room
  /// kept for its program: no one waveform may be longer.
  uint64_t imageSamples() const;
  /// Samples all waveforms of the compilation may hold together: an image
  /// and an eighth more for the waveforms its played ones are cut or
  /// combined from. Nothing the table holds is given back while compiling.
  uint64_t workingSamples() const;
  /// Samples a new waveform may still have within workingSamples. Checked
  /// before a waveform is made, so a program cannot hold memory beyond it.
  uint64_t sampleRoom() const;
  /// Counts the waveform into the image once, laid out as updateWaveforms
  /// does; false, and nothing counted, when the placed waveforms would then
  /// fill the largest image a device takes.
  bool placeWaveform(const std::shared_ptr<Waveform>& waveform);

  static void logUntrackedWarning(const std::string& message);

  uint32_t nextAddress() const { return m_nextAddress; }
  const std::vector<std::shared_ptr<Waveform>>& waveforms() const { return m_waveforms; }

  /// The source line being evaluated, written by the compiler.
  int32_t currentLine = 0;
  /// The running compilation's cancel query, written by the facade.
  std::weak_ptr<CancelCallback> cancelCallback;

private:
  std::shared_ptr<Waveform> makeWaveform(const std::string& name, int32_t origin) const;
  void append(const std::shared_ptr<Waveform>& waveform);
  /// Memory of a file waveform, not rounded to 64 bytes.
  uint64_t fileWaveformBytes(const Waveform& waveform) const;
  /// Bytes of the waveform in an image, not rounded to 64 bytes.
  uint64_t imageBytes(const Waveform& waveform) const;

  const DeviceConstants* m_deviceConstants;
  uint32_t m_nextAddress;
  uint32_t m_nameCounter = 0;
  /// Samples of every waveform entered with samples or read.
  uint64_t m_heldSamples = 0;
  /// Bytes, as laid out, of the waveforms placeWaveform counted.
  uint64_t m_placedBytes = 0;
  std::unordered_set<const Waveform*> m_placed;
  std::vector<std::shared_ptr<Waveform>> m_waveforms;
  std::unordered_map<std::string, size_t> m_nameIndex;
  /// Generated waveforms by a key of their function and arguments, in table order.
  std::unordered_map<std::size_t, std::vector<size_t>> m_generatedIndex;
  CachedParser m_parser;
  std::map<uint64_t, uint64_t> m_dioWaveSizes;
  MessageCallback m_messageCallback = &Wavetable::logUntrackedWarning;
};

} // namespace vextro
