#include "Waveform/Wavetable.hpp"

#include "DeviceConstants.hpp"
#include "Logger.hpp"
#include "Messages/ErrorMessages.hpp"
#include "Waveform/CsvException.hpp"
#include "Waveform/Signal.hpp"

#include <utility>

namespace vextro {

namespace {

void logUntrackedWarning(const std::string& message) {
  QV_LOG(warning) << "Warning not tracked: " << message;
}

} // namespace

Wavetable::Wavetable(const DeviceConstants* deviceConstants, uint64_t cacheSizeLimit,
                     const std::string& cacheDirectory)
    : deviceConstants(deviceConstants), parser(cacheSizeLimit, cacheDirectory),
      messageCallback(logUntrackedWarning) {}

void Wavetable::setMessageCallback(MessageCallback callback) {
  messageCallback = std::move(callback);
}

std::string Wavetable::makeName(const std::string& prefix) {
  return "__" + prefix + "_" + std::to_string(currentLine) + "_" + std::to_string(nameCounter++);
}

bool Wavetable::exists(const std::string& name) const {
  return nameIndex.count(name) != 0;
}

std::shared_ptr<Waveform> Wavetable::getWaveform(const std::string& name) const {
  const auto found = nameIndex.find(name);
  return found == nameIndex.end() ? nullptr : waveforms[found->second];
}

void Wavetable::append(const std::shared_ptr<Waveform>& waveform) {
  nameIndex.emplace(waveform->name, waveforms.size());
  waveforms.push_back(waveform);
}

std::shared_ptr<Waveform> Wavetable::addFile(const std::string& name, const std::string& path,
                                             int32_t origin) {
  auto waveform = std::make_shared<Waveform>();
  waveform->name = name;
  waveform->origin = origin;
  waveform->deviceConstants = deviceConstants;
  waveform->file = std::make_shared<Waveform::File>();
  waveform->file->path = path;
  if (const auto earlier = getWaveform(name)) {
    earlier->notUnique = true;
    waveform->notUnique = true;
  }
  append(waveform);
  return waveform;
}

std::shared_ptr<Waveform> Wavetable::addGenerated(Signal signal, const std::string& functionName,
                                                  const std::vector<Value>& arguments) {
  auto waveform = std::make_shared<Waveform>();
  waveform->name = makeName(functionName);
  waveform->origin = Waveform::ORIGIN_GENERATED;
  waveform->deviceConstants = deviceConstants;
  waveform->samples = std::move(signal.samples);
  waveform->markers = std::move(signal.markers);
  waveform->markerMasks = std::move(signal.markerBits);
  waveform->extraWords16 = std::move(signal.extraWords16);
  waveform->extraTriples = std::move(signal.extraTriples);
  waveform->channels = signal.channels;
  waveform->generatorName = functionName;
  waveform->generatorArgs = arguments;
  append(waveform);
  return waveform;
}

std::shared_ptr<Waveform> Wavetable::findGenerated(const std::string& functionName,
                                                   const std::vector<Value>& arguments) const {
  for (const auto& waveform : waveforms) {
    if (waveform->origin != Waveform::ORIGIN_GENERATED || waveform->modified ||
        waveform->generatorName != functionName || waveform->generatorArgs.size() != arguments.size()) {
      continue;
    }
    bool equal = true;
    for (size_t i = 0; i < arguments.size() && equal; ++i) {
      equal = arguments[i] == waveform->generatorArgs[i];
    }
    if (equal) {
      return waveform;
    }
  }
  return nullptr;
}

void Wavetable::prepareWaveform(const std::shared_ptr<Waveform>& waveform) {
  if (waveform->origin != Waveform::ORIGIN_FILE || !waveform->samples.empty()) {
    return;
  }
  try {
    parser.parse(waveform, deviceConstants->deviceType);
  } catch (const CsvException& e) {
    throw WavetableException(e.what());
  }
  const uint32_t length = waveform->length();
  const uint32_t step = waveform->channels <= 1 ? 8 : 4;
  if (length % step == 0) {
    return;
  }
  const uint32_t playable = length - length % step;
  messageCallback(ErrorMessages::format(192, waveform->name, length, playable));
  const size_t kept = static_cast<size_t>(playable) * (waveform->channels <= 1 ? 1 : waveform->channels);
  waveform->samples.resize(kept);
  waveform->markers.resize(kept);
}

} // namespace vextro
