/*
 * Builds images from a JSON description and shows how the reader sees an existing one. Writing
 * creates the image, applies the spec's steps in their given order and saves it, reporting the
 * device words of its waveforms. Reading loads a file and collects its sections, code, waveform
 * words and addresses into one object. Raw bytes travel as hex text in both directions.
 */
#include "AwgToolCommands.hpp"

#include "Elf/ElfReader.hpp"
#include "Elf/ElfWriter.hpp"
#include "Waveform/Waveform.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <memory>

namespace vextro {
namespace awgtool {

namespace {

using nlohmann::json;

std::string hexText(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    // The high half of the byte comes first, so 0xA7 becomes "a7", the order hexBytes reads back.
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::vector<uint8_t> hexBytes(const std::string& text) {
  std::vector<uint8_t> bytes;
  // Takes two digits per byte and stops before a single one left over: "0aff" gives 10 and 255,
  // and "0aff1" gives the same. A pair that doesn't start with a hex digit makes stoul throw.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

/// A waveform as the spec's "wave" object gives it; marker masks are the
/// per-channel OR of the markers unless given.
std::shared_ptr<Waveform> specWaveform(const json& spec) {
  auto wave = std::make_shared<Waveform>();
  wave->name = spec.at("name").get<std::string>();
  wave->channels = spec.at("channels").get<uint16_t>();
  wave->address = spec.at("address").get<uint32_t>();
  const auto samples = spec.at("samples").get<std::vector<double>>();
  // Without "markers" each sample gets a zero marker, so both lists have the same length.
  const auto markers = spec.value("markers", std::vector<uint8_t>(samples.size(), 0));
  wave->samples.assign(samples.begin(), samples.end());
  wave->markers.assign(markers.begin(), markers.end());
  if (spec.contains("markerMasks")) {
    wave->markerMasks = spec.at("markerMasks").get<std::vector<uint8_t>>();
  } else {
    wave->markerMasks.assign(wave->channels, 0);
    // Markers are interleaved by channel, so the index modulo the channel count finds the owner.
    // With 2 channels, markers 1, 0, 2, 4 give the masks 3 and 4. The check on channels keeps the
    // modulo from dividing by zero.
    for (size_t i = 0; i < wave->markers.size() && wave->channels > 0; ++i) {
      wave->markerMasks[i % wave->channels] |= wave->markers[i];
    }
  }
  return wave;
}

json sectionJson(const ElfSection& section) {
  return {{"name", std::string(section.name)},
          {"type", section.type},
          {"flags", section.flags},
          {"address", section.address},
          {"size", section.size},
          {"hex", hexText(section.data, section.size)}};
}

} // namespace

int elfWrite(const std::vector<std::string>& args) {
  std::ifstream in(args[0]);
  const json spec = json::parse(in);
  ElfWriter writer;
  createElf(writer, spec.at("type").get<uint16_t>());
  json deviceWords = json::object();
  // The first key found decides the kind of step, in the order entry, wave, code. A step with none
  // of them is a plain section, which needs a name in "section" and is empty when "hex" is absent.
  for (const json& step : spec.at("steps")) {
    if (step.contains("entry")) {
      setElfEntry(writer, step.at("entry").get<uint64_t>());
    } else if (step.contains("wave")) {
      const std::shared_ptr<Waveform> wave = specWaveform(step.at("wave"));
      addElfWaveSection(writer, wave, step.value("format", 1));
      // Read after the section was added, because specWaveform doesn't set these words. They are
      // keyed by name, so a second waveform of the same name replaces the first one's entry.
      deviceWords[wave->name] = wave->deviceWords;
    } else if (step.contains("code")) {
      addElfCodeSection(writer, step.at("code").get<std::vector<uint32_t>>());
    } else {
      const std::vector<uint8_t> bytes = hexBytes(step.value("hex", ""));
      addElfSection(writer, bytes.data(), static_cast<uint32_t>(bytes.size()),
                    step.at("section").get<std::string>());
    }
  }
  // A failed save shows up as "saved": false; the exit status stays 0.
  const bool saved = saveElf(writer, args[1]);
  std::cout << json{{"saved", saved}, {"deviceWords", deviceWords}}.dump() << "\n";
  return 0;
}

int elfInfo(const std::vector<std::string>& args) {
  try {
    const ElfReader reader = loadElf(args[0]);
    json info;
    info["sections"] = json::array();
    for (const ElfSection& section : reader.sections) {
      info["sections"].push_back(sectionJson(section));
    }
    info["waveSections"] = json::array();
    for (const ElfSection* section : reader.waveSections) {
      info["waveSections"].push_back(std::string(section->name));
    }
    const ElfCode code = getElfCode(reader);
    info["code"] = {{"address", code.address}, {"words", code.words}};
    const ElfWave wave = getElfWave(reader);
    info["wave"] = {{"address", wave.address}, {"words", wave.words}};
    info["memorySpan"] = getElfMemorySpan(reader);
    info["lowestAddress"] = getElfLowestAddress(reader);
    // Caught on its own so that an image whose line numbers can't be read still gets the rest of
    // its report; the error text takes the field's place. The section lookup below does the same,
    // while an ElfException from the other calls replaces the whole answer.
    try {
      info["lineNumbers"] = getElfLineNumbers(reader);
    } catch (const ElfException& e) {
      info["lineNumbers"] = e.what();
    }
    if (args.size() > 1) {
      try {
        info["section"] = sectionJson(getElfSection(reader, args[1]));
      } catch (const ElfException& e) {
        info["section"] = e.what();
      }
    }
    // Names from a file need not be valid UTF-8, on which dump would throw by default; the replace
    // handler substitutes the bad bytes. The indent of -1 keeps the answer on one line.
    std::cout << info.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    return 0;
  } catch (const ElfException& e) {
    std::cout << json{{"error", e.what()}}.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    return 1;
  }
}

} // namespace awgtool
} // namespace vextro
