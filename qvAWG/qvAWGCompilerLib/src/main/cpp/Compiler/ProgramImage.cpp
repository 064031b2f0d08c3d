// The program image: the waveforms the program plays, the program words and
// the sections that tell how it was made.
#include "AWGCompilerImpl.hpp"

#include "Compiler/AWGCompiler.hpp"
#include "Elf/ElfWriter.hpp"
#include "Messages/ErrorMessages.hpp"
#include "QVException.hpp"
#include "Waveform/Waveform.hpp"
#include "Waveform/Wavetable.hpp"

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <zlib.h>

#include <array>
#include <sstream>

namespace vextro {
namespace impl {

namespace {

// Size of the output piece only, not a limit on the result: 70000 compressed bytes arrive as
// 32768, 32768 and 4464.
constexpr size_t deflateChunk = 32768;

void addTextSection(ElfWriter& writer, const std::string& name, const std::string& text) {
  addElfSection(writer, text.data(), static_cast<uint32_t>(text.size()), name);
}

void addByteSection(ElfWriter& writer, const std::string& name, const std::vector<uint8_t>& bytes) {
  addElfSection(writer, bytes.data(), static_cast<uint32_t>(bytes.size()), name);
}

/// The words little-endian.
template <class Word> std::vector<uint8_t> littleEndian(const std::vector<Word>& words) {
  // Shifting the unsigned value fixes the byte order whatever the host's own: 0x01020304 becomes
  // 04 03 02 01. A negative int32_t keeps its two's complement bits. The reserve counts four bytes
  // a word, so Word must not be wider than 32 bits.
  std::vector<uint8_t> bytes;
  bytes.reserve(4 * words.size());
  for (const Word word : words) {
    const auto bits = static_cast<uint32_t>(word);
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<uint8_t>(bits >> shift));
    }
  }
  return bytes;
}

/// Compact JSON as every section holds it: no final newline.
std::string compactJson(const boost::property_tree::ptree& tree) {
  std::ostringstream text;
  boost::property_tree::write_json(text, tree, false);
  std::string json = text.str();
  if (!json.empty() && json.back() == '\n') {
    json.pop_back();
  }
  return json;
}

// Drops one newline at most; empty text comes back as it is.
std::string withoutFinalNewline(std::string text) {
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return text;
}

} // namespace

// Packs the text into one zlib stream at level 9, handed over as a single input. The path serves
// only the error message.
std::vector<uint8_t> AWGCompilerImpl::compressSection(const std::string& text, const std::string& path) {
  z_stream stream{};
  if (deflateInit(&stream, 9) != Z_OK) {
    throw QVAWGCompilerException(ErrorMessages::format(30, path));
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  std::vector<uint8_t> compressed;
  std::array<uint8_t, deflateChunk> chunk;
  int status = Z_OK;
  // Z_FINISH returns Z_OK while output is still pending, so each round empties the chunk and
  // offers it again. Z_STREAM_END ends the loop with the stream complete; another status ends it
  // too and is thrown after deflateEnd has released the stream.
  do {
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = deflate(&stream, Z_FINISH);
    compressed.insert(compressed.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
  } while (status == Z_OK);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) {
    throw QVAWGCompilerException(ErrorMessages::format(30, path));
  }
  return compressed;
}

void AWGCompilerImpl::writeToFile(const std::string& path) {
  const std::vector<uint32_t>& program = assembler.getProgram();
  // Without a finished compilation or with an empty program this returns silently: no file is
  // written and nothing is thrown.
  if (!m_compiled || program.empty()) {
    return;
  }
  ElfWriter writer;
  createElf(writer, 2);
  setElfEntry(writer, config.baseAddress);
  for (const auto& waveform : wavetable->waveforms()) {
    if (waveform->used && !waveform->samples.empty()) {
      addElfWaveSection(writer, waveform, config.waveFormat);
    }
  }
  // The program lies behind the waveforms, so no two segments overlap.
  setElfEntry(writer, wavetable->nextAddress());
  addElfCodeSection(writer, program);

  addTextSection(writer, ".filename", boost::filesystem::path(path).filename().string());
  // Both forms use the same section names, so a reader has to tell compressed text from plain by
  // the content.
  if (config.compressSections) {
    addByteSection(writer, ".c", compressSection(sourceText, path));
    addByteSection(writer, ".asm", compressSection(assemblyText, path));
  } else {
    addTextSection(writer, ".c", sourceText);
    addTextSection(writer, ".asm", assemblyText);
  }
  // Rows of four words. With base 0 the first two are the same address, followed by entry number
  // and source line; getElfLineNumbers relies on this row width and skips the first word.
  addByteSection(writer, ".linenr", littleEndian(compiler.lineNumberTable(0)));
  addByteSection(writer, ".nodes", littleEndian(compiler.nodeAddresses));
  // Two words, eight bytes: the mask, then the flag as 1 or 0.
  addByteSection(writer, ".channels",
                 littleEndian(std::vector<uint32_t>{compiler.channelMask, compiler.channelFlag ? 1u : 0u}));
  // The section is added even without timing analysis, then with no content.
  addTextSection(writer, ".timing",
                 config.timingAnalysis ? compiler.programGraph.toJson(false) : std::string());
  addTextSection(writer, ".waveforms", withoutFinalNewline(wavetable->toJson()));

  boost::property_tree::ptree arguments;
  arguments.put("destination", path);
  if (!sourceFileName.empty()) {
    arguments.put("source", sourceFileName);
  }
  // Children with empty keys are how property_tree spells a JSON array. With no waveform paths the
  // node stays empty and is written as "" instead of [].
  boost::property_tree::ptree waves;
  for (const std::string& wavePath : waveformPaths) {
    boost::property_tree::ptree entry;
    entry.put_value(wavePath);
    waves.push_back(std::make_pair(std::string(), entry));
  }
  arguments.add_child("waves", waves);
  addTextSection(writer, ".arguments", compactJson(arguments));

  const bool talumbo = config.deviceType == DEVICE_TYPE_TALUMBO;
  // property_tree writes values as JSON strings, so the version numbers appear in quotes.
  boost::property_tree::ptree version;
  version.put("compiler", std::to_string(AWGCompiler::compilerVersion));
  version.put("target", talumbo ? "talumbo" : "vosket");
  version.put("bitstream", std::to_string(deviceConstants.bitstreamVersion));
  addTextSection(writer, ".version_json", compactJson(version));
  const char* tag = talumbo ? "talu" : "vosk";
  // The first character goes into the lowest byte, so that littleEndian puts the tag into the file
  // in reading order: "talu" is 0x756C6174 here and 74 61 6C 75 in the section.
  const uint32_t tagWord = static_cast<uint32_t>(static_cast<uint8_t>(tag[0])) |
                           static_cast<uint32_t>(static_cast<uint8_t>(tag[1])) << 8 |
                           static_cast<uint32_t>(static_cast<uint8_t>(tag[2])) << 16 |
                           static_cast<uint32_t>(static_cast<uint8_t>(tag[3])) << 24;
  addByteSection(writer, ".version_bin",
                 littleEndian(std::vector<uint32_t>{AWGCompiler::compilerVersion, tagWord,
                                                    deviceConstants.bitstreamVersion, 0}));
  // saveElf reports both a layout that doesn't fit and a failed write as false; either becomes the
  // same exception.
  if (!saveElf(writer, path)) {
    throw QVAWGCompilerException(ErrorMessages::format(116, path));
  }
}

} // namespace impl
} // namespace vextro
