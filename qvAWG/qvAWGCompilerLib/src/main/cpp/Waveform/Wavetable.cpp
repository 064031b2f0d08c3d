/*
 * Owns the waveforms of a compilation and lays the used ones out in memory. New waveforms, whether
 * read from files, generated or copied, go through append, which keeps one index by name and one
 * by generator call, so that findGenerated can hand back an earlier result instead of computing it
 * again. updateWaveforms reads pending files, then assigns addresses from m_nextAddress and moves
 * it on for the next round. Two budgets run beside this: m_heldSamples counts samples in working
 * memory, and m_placedBytes counts what placeWaveform has accepted for the image.
 */
#include "Waveform/Wavetable.hpp"

#include "DeviceConstants.hpp"
#include "Logger.hpp"
#include "Messages/ErrorMessages.hpp"
#include "VectorTransferCallbacks.hpp"
#include "Waveform/CsvException.hpp"
#include "Waveform/Signal.hpp"

#include <boost/container_hash/hash.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <utility>

namespace vextro {

namespace {

/// Equal function names and arguments (as Value compares them) give equal keys.
std::size_t generatedKey(const std::string& functionName, const std::vector<Value>& arguments) {
  std::size_t key = std::hash<std::string>()(functionName);
  for (const Value& argument : arguments) {
    // The type goes into the key first, so an int 1 and a bool true feed different data to the
    // hash. Types without a case below contribute nothing else.
    boost::hash_combine(key, static_cast<int32_t>(argument.type()));
    switch (argument.type()) {
    case Value::TYPE_INT:
      boost::hash_combine(key, argument.toInt());
      break;
    case Value::TYPE_UINT:
      boost::hash_combine(key, argument.toUint());
      break;
    case Value::TYPE_BOOL:
      boost::hash_combine(key, argument.toBool());
      break;
    case Value::TYPE_DOUBLE: {
      // 0.0 and -0.0 compare equal.
      const double number = argument.toDouble();
      boost::hash_combine(key, number == 0 ? 0.0 : number);
      break;
    }
    case Value::TYPE_STRING:
      boost::hash_combine(key, argument.toString());
      break;
    default:
      break;
    }
  }
  return key;
}

// 0 stays 0, 1 becomes 64, 64 stays 64 and 65 becomes 128. The mask is 64 bits wide so that the
// upper half of a large size survives.
uint64_t roundUpTo64(uint64_t bytes) {
  return (bytes + 63) & ~uint64_t{63};
}

void copySignal(const Signal& signal, Waveform& waveform) {
  waveform.samples = signal.samples;
  waveform.markers = signal.markers;
  waveform.markerMasks = signal.markerBits;
  waveform.extraWords16 = signal.extraWords16;
  waveform.extraTriples = signal.extraTriples;
  waveform.channels = signal.channels;
}

} // namespace

// The constants are kept as a pointer and read by later calls, so they must outlive the table.
Wavetable::Wavetable(const DeviceConstants* deviceConstants, uint32_t baseAddress, uint64_t cacheSizeLimit,
                     const std::string& cacheDirectory)
    : m_deviceConstants(deviceConstants), m_nextAddress(baseAddress),
      m_parser(cacheSizeLimit, cacheDirectory) {}

std::string Wavetable::makeName(const std::string& prefix) {
  return "__" + prefix + "_" + std::to_string(currentLine) + "_" + std::to_string(m_nameCounter++);
}

bool Wavetable::exists(const std::string& name) const {
  return m_nameIndex.count(name) != 0;
}

std::shared_ptr<Waveform> Wavetable::getWaveform(const std::string& name) const {
  const auto found = m_nameIndex.find(name);
  return found == m_nameIndex.end() ? nullptr : m_waveforms[found->second];
}

// The result is not yet in the table. Callers fill in what append reads before passing it on.
std::shared_ptr<Waveform> Wavetable::makeWaveform(const std::string& name, int32_t origin) const {
  auto waveform = std::make_shared<Waveform>();
  waveform->name = name;
  waveform->origin = origin;
  waveform->deviceConstants = m_deviceConstants;
  return waveform;
}

void Wavetable::append(const std::shared_ptr<Waveform>& waveform) {
  // Both indexes store positions in m_waveforms, so they are filled before the push_back, while
  // size() is still the new waveform's position. Removing or reordering elements would invalidate
  // them.
  m_nameIndex.emplace(waveform->name, m_waveforms.size());
  if (waveform->origin == Waveform::ORIGIN_GENERATED && !waveform->generatorName.empty()) {
    m_generatedIndex[generatedKey(waveform->generatorName, waveform->generatorArgs)].push_back(
        m_waveforms.size());
  }
  m_waveforms.push_back(waveform);
}

std::shared_ptr<Waveform> Wavetable::newWaveform(const std::string& prefix) {
  auto waveform = makeWaveform(makeName(prefix), Waveform::ORIGIN_GENERATED);
  append(waveform);
  return waveform;
}

std::shared_ptr<Waveform> Wavetable::addFile(const std::string& name, const std::string& path,
                                             int32_t origin) {
  auto waveform = makeWaveform(name, origin);
  waveform->file = std::make_shared<Waveform::File>();
  waveform->file->path = path;
  // The lookup has to come before append; afterwards it could find the new waveform itself and
  // mark a unique name as a duplicate.
  if (const auto earlier = getWaveform(name)) {
    earlier->notUnique = true;
    waveform->notUnique = true;
  }
  append(waveform);
  return waveform;
}

std::shared_ptr<Waveform> Wavetable::addFileData(const std::string& name, const Signal& signal,
                                                 const std::string& path, int32_t origin) {
  auto waveform = addFile(name, path, origin);
  copySignal(signal, *waveform);
  m_heldSamples += signal.samples.size();
  // Provisional: updateWaveforms assigns another address if the waveform is used.
  waveform->address = m_nextAddress;
  return waveform;
}

std::shared_ptr<Waveform> Wavetable::copyWaveform(const std::shared_ptr<Waveform>& source) {
  auto copy = std::make_shared<Waveform>(*source);
  copy->name = makeName(source->name);
  copy->refCount = 1;
  copy->modified = false;
  m_heldSamples += copy->samples.size();
  append(copy);
  return copy;
}

std::shared_ptr<Waveform> Wavetable::addGenerated(Signal signal, const std::string& functionName,
                                                  const std::vector<Value>& arguments) {
  auto waveform = makeWaveform(makeName(functionName), Waveform::ORIGIN_GENERATED);
  waveform->samples = std::move(signal.samples);
  waveform->markers = std::move(signal.markers);
  waveform->markerMasks = std::move(signal.markerBits);
  waveform->extraWords16 = std::move(signal.extraWords16);
  waveform->extraTriples = std::move(signal.extraTriples);
  waveform->channels = signal.channels;
  // The generator name and arguments must be set before append, which files the waveform under
  // them for findGenerated.
  waveform->generatorName = functionName;
  waveform->generatorArgs = arguments;
  // Counted from the waveform, since the signal's samples have been moved out.
  m_heldSamples += waveform->samples.size();
  append(waveform);
  return waveform;
}

std::shared_ptr<Waveform> Wavetable::findGenerated(const std::string& functionName,
                                                   const std::vector<Value>& arguments) const {
  // The key only narrows the search. Different calls may share one, so each candidate's name and
  // arguments are compared as well.
  const auto candidates = m_generatedIndex.find(generatedKey(functionName, arguments));
  if (candidates == m_generatedIndex.end()) {
    return nullptr;
  }
  for (const size_t index : candidates->second) {
    const std::shared_ptr<Waveform>& waveform = m_waveforms[index];
    // A modified waveform no longer holds what its generator call produced, so it is not reused.
    // The size comparison also keeps the index into generatorArgs below in range.
    if (waveform->origin != Waveform::ORIGIN_GENERATED || waveform->generatorName != functionName ||
        waveform->generatorArgs.size() != arguments.size() || waveform->modified) {
      continue;
    }
    bool equal = true;
    for (size_t i = 0; i < arguments.size() && equal; ++i) {
      // operator== compares kinds first, so an int never equals a double.
      equal = arguments[i] == waveform->generatorArgs[i];
    }
    if (equal) {
      return waveform;
    }
  }
  return nullptr;
}

void Wavetable::prepareWaveform(const std::shared_ptr<Waveform>& waveform) {
  // A file whose samples are already present is not parsed again, which also keeps them from being
  // counted twice in m_heldSamples.
  if (waveform->origin != Waveform::ORIGIN_FILE || !waveform->samples.empty()) {
    return;
  }
  try {
    m_parser.parse(waveform, m_deviceConstants->deviceType);
  } catch (const CsvException& error) {
    throw WavetableException(error.what());
  }
  m_heldSamples += waveform->samples.size();
  const uint32_t length = waveform->length();
  const uint32_t step = waveform->channels <= 1 ? 8 : 4;
  if (length % step == 0) {
    return;
  }
  // One channel plays in steps of 8 samples, several in steps of 4; the rest is cut off with
  // message 192. A length of 1003 becomes 1000 in either case, and below one step nothing remains.
  const uint32_t playable = length - length % step;
  m_messageCallback(ErrorMessages::format(192, waveform->name, length, playable));
  // The vectors hold an entry per channel, so 1000 playable samples on two channels keep 2000
  // entries.
  const size_t kept = static_cast<size_t>(playable) * (waveform->channels > 1 ? waveform->channels : 1);
  waveform->samples.resize(kept);
  waveform->markers.resize(kept);
}

uint64_t Wavetable::fileWaveformBytes(const Waveform& waveform) const {
  const uint64_t granularity = m_deviceConstants->waveformAlignment;
  const uint64_t length = waveform.length();
  // The length is rounded up to the alignment, which must not be zero, before channels and bits
  // are applied. With length 100, alignment 16, two channels and 16 bits, that is 112 * 2 * 16 =
  // 3584 bits, or 448 bytes.
  const uint64_t bits = (length + granularity - 1) / granularity * granularity * waveform.channels *
                        m_deviceConstants->sampleBits;
  return (bits + 7) / 8;
}

void Wavetable::updateWaveforms() {
  const std::shared_ptr<CancelCallback> cancel = cancelCallback.lock();
  if (m_waveforms.empty()) {
    // The same 128 bytes the header formula below gives for a count of 0.
    m_nextAddress += 128;
    return;
  }
  uint32_t offset = 0;
  uint32_t count = 0;
  for (const auto& waveform : m_waveforms) {
    // Cancelling leaves m_nextAddress unchanged and the addresses assigned so far without the
    // header.
    if (cancel && cancel->cancel()) {
      return;
    }
    if (!waveform->used) {
      continue;
    }
    switch (waveform->origin) {
    case Waveform::ORIGIN_FILE:
      // The file must be read before its size is taken, because imageBytes depends on the length.
      prepareWaveform(waveform);
      [[fallthrough]];
    case Waveform::ORIGIN_FILE_DATA:
    case Waveform::ORIGIN_GENERATED:
      waveform->address = m_nextAddress + offset;
      offset += static_cast<uint32_t>(roundUpTo64(imageBytes(*waveform)));
      break;
    default:
      break;
    }
    ++count;
  }
  // 128 bytes plus 64 for every second used waveform.
  const uint32_t header = (32 * count + 147) & ~uint32_t{63};
  // The header precedes the data, but its size is known only once the used waveforms are counted,
  // so the addresses are shifted afterwards. Three used waveforms give (96 + 147) rounded down to
  // 192.
  for (const auto& waveform : m_waveforms) {
    waveform->address += header;
  }
  m_nextAddress += offset + header;
}

void Wavetable::checkWaveform(const std::shared_ptr<Waveform>& waveform, const std::string& name) {
  if (!waveform) {
    throw WavetableException(ErrorMessages::format(194, name));
  }
  // Applies to a waveform fresh from newWaveform, which has neither a file nor a generator name.
  if (!waveform->file && waveform->generatorName.empty()) {
    throw WavetableException(ErrorMessages::text(195));
  }
}

void Wavetable::requireWaveform(const std::string& name) const {
  checkWaveform(getWaveform(name), name);
}

uint32_t Wavetable::getLength(const std::string& name) const {
  const auto waveform = getWaveform(name);
  checkWaveform(waveform, name);
  return waveform->length();
}

bool Wavetable::setDioWaveSize(uint64_t index, uint64_t bytes) {
  // A second call for the same index replaces its size, hence the fresh sum. The entry stays even
  // when the result is false, and a total equal to the memory size is already too much.
  m_dioWaveSizes[index] = bytes;
  uint64_t total = 0;
  for (const auto& entry : m_dioWaveSizes) {
    total += entry.second;
  }
  return total < m_deviceConstants->waveformMemorySize;
}

uint64_t Wavetable::imageSamples() const {
  // At two bytes a sample, one less than fits: 4096 bytes give 2047 samples.
  return m_deviceConstants->imageMemorySize / 2 - 1;
}

uint64_t Wavetable::workingSamples() const {
  // An eighth more than the image holds: 2047 + 255 = 2302 samples.
  return imageSamples() + imageSamples() / 8;
}

uint64_t Wavetable::sampleRoom() const {
  const uint64_t working = workingSamples();
  // The comparison prevents the unsigned subtraction from wrapping once more is held than the
  // limit.
  return m_heldSamples < working ? working - m_heldSamples : 0;
}

bool Wavetable::placeWaveform(const std::shared_ptr<Waveform>& waveform) {
  // Waveforms are recognised by object, not by name, so playing one repeatedly costs its bytes
  // once.
  if (m_placed.count(waveform.get()) != 0) {
    return true;
  }
  const uint64_t bytes = roundUpTo64(imageBytes(*waveform));
  // Filling the image exactly is refused too: with 4096 bytes and 4032 placed, another 64 do not
  // fit. A refusal changes nothing, so a smaller waveform can still be placed.
  if (m_placedBytes + bytes >= m_deviceConstants->imageMemorySize) {
    return false;
  }
  m_placedBytes += bytes;
  m_placed.insert(waveform.get());
  return true;
}

std::string Wavetable::toJson() const {
  boost::property_tree::ptree list;
  for (const auto& waveform : m_waveforms) {
    if (waveform->used && !waveform->samples.empty()) {
      // Children with empty keys are what makes the property tree write a JSON array.
      list.push_back(std::make_pair(std::string(), waveform->jsonRecord()));
    }
  }
  boost::property_tree::ptree root;
  root.add_child("waveforms", list);
  std::ostringstream text;
  boost::property_tree::write_json(text, root, false);
  return text.str();
}

std::string Wavetable::infoText() const {
  std::string text;
  for (const auto& waveform : m_waveforms) {
    text += waveform->infoText();
  }
  return text;
}

uint64_t Wavetable::imageBytes(const Waveform& waveform) const {
  if (waveform.origin == Waveform::ORIGIN_FILE || waveform.origin == Waveform::ORIGIN_FILE_DATA) {
    return fileWaveformBytes(waveform);
  }
  if (waveform.origin == Waveform::ORIGIN_GENERATED) {
    // samples already covers the channels, so there is no channel factor and no alignment as for
    // files.
    return 2 * uint64_t{waveform.samples.size()};
  }
  return 0;
}

uint64_t Wavetable::memorySize() const {
  uint64_t total = 0;
  for (const auto& waveform : m_waveforms) {
    if (waveform->used) {
      // Sums the plain sizes, without the rounding to 64 and the header that updateWaveforms adds.
      total += imageBytes(*waveform);
    }
  }
  return total;
}

void Wavetable::logUntrackedWarning(const std::string& message) {
  QV_LOG(warning) << "Warning not tracked: " << message;
}

} // namespace vextro
