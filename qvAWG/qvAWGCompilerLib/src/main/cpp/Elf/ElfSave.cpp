/*
 * Writes an ElfWriter's content as a 32-bit little-endian ELF file. layOutElf first computes all
 * offsets, headers and the name table in an ElfLayout; saveElf then writes them front to back:
 * file header, program headers, section bytes in fileOrder, section headers. Both must agree on
 * the offsets, as the padding is the difference between the planned and the reached position.
 * Nothing is opened until the layout has succeeded.
 */
#include "Elf/ElfFormat.hpp"
#include "Elf/ElfWriter.hpp"
#include "FileReplacement.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vextro {

namespace {

// File index of the writer's first section: after the null section and
// ".shstrtab".
constexpr size_t firstCallerSection = 2;

// Rounds up by division, so the alignment need not be a power of two: 53 aligned to 4 gives 56.
// Alignments 0 and 1 leave the offset alone.
uint64_t alignElfOffset(uint64_t offset, uint64_t alignment) {
  return alignment > 1 ? (offset + alignment - 1) / alignment * alignment : offset;
}

/// Where every table and section lands in the file.
struct ElfLayout {
  std::vector<uint8_t> names;
  std::vector<elf::SectionHeader> sections;
  std::vector<elf::ProgramHeader> segments;
  elf::FileHeader header{};
  /// Section file indices in the order their bytes follow in the file.
  std::vector<size_t> fileOrder;
  uint64_t sectionTableOffset = 0;
  uint64_t end = 0;
};

// Returns where the name starts in the table. After the leading NUL, ".shstrtab" lands at 1 and,
// with its own NUL, the next name at 11.
uint32_t addSectionName(std::vector<uint8_t>& names, const std::string& name) {
  const auto offset = static_cast<uint32_t>(names.size());
  names.insert(names.end(), name.begin(), name.end());
  names.push_back(0);
  return offset;
}

// Takes file indices, not writer indices: 1 is the name table, 2 the writer's first section. Index
// 0 has no bytes and must not be passed.
const std::vector<uint8_t>& sectionBytes(const ElfWriter& writer, const ElfLayout& layout, size_t index) {
  return index == 1 ? layout.names : writer.sections[index - firstCallerSection].bytes;
}

/// False when the image cannot be described with 32-bit offsets and
/// without extended section numbering.
bool layOutElf(const ElfWriter& writer, ElfLayout& layout) {
  const size_t sectionCount = firstCallerSection + writer.sections.size();
  // The file header stores both counts in 16 bits, and the values from these limits upward are
  // reserved.
  if (sectionCount >= SHN_LORESERVE || writer.segments.size() >= PN_XNUM) {
    return false;
  }
  // Offset 0 has to be the empty name, which the null section uses.
  layout.names.push_back(0);
  layout.sections.resize(sectionCount);
  layout.sections[1].name = addSectionName(layout.names, ".shstrtab");
  layout.sections[1].type = SHT_STRTAB;
  layout.sections[1].addralign = 1;
  for (size_t i = 0; i < writer.sections.size(); ++i) {
    const ElfWriterSection& from = writer.sections[i];
    elf::SectionHeader& to = layout.sections[firstCallerSection + i];
    to.name = addSectionName(layout.names, from.name);
    to.type = from.type;
    to.flags = from.flags;
    to.addralign = from.alignment;
    to.size = static_cast<uint32_t>(from.bytes.size());
  }
  // Set only now, since each section added its name to the table.
  layout.sections[1].size = static_cast<uint32_t>(layout.names.size());

  uint64_t offset = sizeof(elf::FileHeader);
  const uint64_t programTableOffset = writer.segments.empty() ? 0 : offset;
  offset += writer.segments.size() * sizeof(elf::ProgramHeader);
  std::vector<bool> placed(sectionCount, false);
  // The null section counts as placed, which keeps it out of fileOrder.
  placed[0] = true;
  // A segment starts at an offset congruent to its address modulo the
  // alignment; its section at the next aligned offset, the gap counting in
  // the segment and moving the section's address.
  for (const ElfWriterSegment& from : writer.segments) {
    const size_t index = firstCallerSection + from.section;
    const uint64_t size = sectionBytes(writer, layout, index).size();
    // The mask needs a power of two and makes the unsigned wrap harmless. With an alignment of 16,
    // offset 100 and address 8, the segment starts at 104, its section at 112; the gap of 8 moves
    // the section's address to 16, and 20 bytes of content make a segment of 28.
    const uint64_t segmentOffset = offset + ((from.address - offset) & (elf::loadAlignment - 1));
    const uint64_t sectionOffset = alignElfOffset(segmentOffset, elf::loadAlignment);
    const uint64_t gap = sectionOffset - segmentOffset;
    elf::ProgramHeader segment{};
    segment.type = PT_LOAD;
    segment.offset = static_cast<uint32_t>(segmentOffset);
    segment.vaddr = from.address;
    segment.paddr = from.address;
    segment.filesz = static_cast<uint32_t>(gap + size);
    segment.memsz = static_cast<uint32_t>(gap + size);
    segment.flags = from.flags;
    segment.align = std::max(elf::loadAlignment, writer.sections[from.section].alignment);
    layout.segments.push_back(segment);
    layout.sections[index].offset = static_cast<uint32_t>(sectionOffset);
    layout.sections[index].addr = static_cast<uint32_t>(from.address + gap);
    layout.fileOrder.push_back(index);
    placed[index] = true;
    offset = sectionOffset + size;
  }
  // Sections without a segment follow in index order, the name table first.
  for (size_t index = 1; index < sectionCount; ++index) {
    if (placed[index]) {
      continue;
    }
    elf::SectionHeader& section = layout.sections[index];
    offset = alignElfOffset(offset, section.addralign.value());
    section.offset = static_cast<uint32_t>(offset);
    layout.fileOrder.push_back(index);
    offset += sectionBytes(writer, layout, index).size();
  }
  layout.sectionTableOffset = alignElfOffset(offset, 4);
  layout.end = layout.sectionTableOffset + sectionCount * sizeof(elf::SectionHeader);
  // Offsets only grow, so none of the offsets and sizes cast to 32 bits above exceeds this end.
  // One test at the close therefore covers them all.
  if (layout.end > std::numeric_limits<uint32_t>::max()) {
    return false;
  }

  elf::FileHeader& header = layout.header;
  std::memcpy(header.ident, ELFMAG, SELFMAG);
  header.ident[EI_CLASS] = ELFCLASS32;
  header.ident[EI_DATA] = ELFDATA2LSB;
  header.ident[EI_VERSION] = EV_CURRENT;
  header.ident[EI_OSABI] = ELFOSABI_NONE;
  header.type = writer.type;
  header.machine = EM_NONE;
  header.version = EV_CURRENT;
  header.entry = static_cast<uint32_t>(writer.entry);
  header.phoff = static_cast<uint32_t>(programTableOffset);
  header.shoff = static_cast<uint32_t>(layout.sectionTableOffset);
  header.ehsize = sizeof(elf::FileHeader);
  header.phentsize = sizeof(elf::ProgramHeader);
  header.phnum = static_cast<uint16_t>(writer.segments.size());
  header.shentsize = sizeof(elf::SectionHeader);
  header.shnum = static_cast<uint16_t>(sectionCount);
  // The name table's index, matching the place it was given in layout.sections.
  header.shstrndx = 1;
  return true;
}

} // namespace

bool saveElf(const ElfWriter& writer, const std::string& path) {
  ElfLayout layout;
  if (!layOutElf(writer, layout)) {
    return false;
  }
  FileReplacement file(path);
  if (!file.isOpen()) {
    return false;
  }
  // Once a write fails, ok stays false and the later writes are skipped.
  bool ok = file.write(&layout.header, sizeof(layout.header)) &&
            file.write(layout.segments.data(), layout.segments.size() * sizeof(elf::ProgramHeader));
  uint64_t offset = sizeof(elf::FileHeader) + layout.segments.size() * sizeof(elf::ProgramHeader);
  for (size_t index : layout.fileOrder) {
    const std::vector<uint8_t>& bytes = sectionBytes(writer, layout, index);
    const uint64_t start = layout.sections[index].offset.value();
    // fileOrder follows rising offsets, so start is never below offset and the difference can't
    // wrap.
    ok = ok && file.pad(start - offset) && file.write(bytes.data(), bytes.size());
    offset = start + bytes.size();
  }
  ok = ok && file.pad(layout.sectionTableOffset - offset) &&
       file.write(layout.sections.data(), layout.sections.size() * sizeof(elf::SectionHeader));
  // The commit comes last and only after each write succeeded, so an incomplete image is never
  // committed.
  return ok && file.commit();
}

} // namespace vextro
