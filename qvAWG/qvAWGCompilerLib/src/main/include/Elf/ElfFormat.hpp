#pragma once
// The records of a 32-bit little-endian ELF file as they lie in it. Their
// fields are byte buffers of fixed order without padding, so a record is
// copied between file bytes and memory as it is on any host. The numbered
// constants (ET_EXEC, SHT_PROGBITS, PT_LOAD, ...) are the system's <elf.h>.

#include <boost/endian/buffers.hpp>

#include <elf.h>

#include <cstdint>

namespace vextro {
namespace elf {

using Half = boost::endian::little_uint16_buf_t;
using Word = boost::endian::little_uint32_buf_t;

struct FileHeader {
  uint8_t ident[EI_NIDENT];
  Half type;
  Half machine;
  Word version;
  Word entry;
  Word phoff;
  Word shoff;
  Word flags;
  Half ehsize;
  Half phentsize;
  Half phnum;
  Half shentsize;
  Half shnum;
  Half shstrndx;
};

struct SectionHeader {
  Word name;
  Word type;
  Word flags;
  Word addr;
  Word offset;
  Word size;
  Word link;
  Word info;
  Word addralign;
  Word entsize;
};

struct ProgramHeader {
  Word type;
  Word offset;
  Word vaddr;
  Word paddr;
  Word filesz;
  Word memsz;
  Word flags;
  Word align;
};

static_assert(sizeof(FileHeader) == 52, "ELF32 file header");
static_assert(sizeof(SectionHeader) == 40, "ELF32 section header");
static_assert(sizeof(ProgramHeader) == 32, "ELF32 program header");

/// Alignment of code and waveform sections and of their segments.
constexpr uint32_t loadAlignment = 64;

} // namespace elf
} // namespace vextro
