/*
 * Loads a 32-bit little-endian ELF file into an ElfReader. loadElf checks the magic, reads the
 * whole file into the reader and lets ElfParser check the header, then the sections, then the
 * segments. Section data and names are not copied out: they point into the reader's file bytes,
 * which must therefore stay unchanged while the sections are in use. What cannot be read or
 * reaches outside the file ends in an ElfException.
 */
#include "Elf/ElfFormat.hpp"
#include "Elf/ElfReader.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vextro {

namespace {

// The size test comes first, so memcmp never reads past a short buffer.
bool hasElfMagic(const uint8_t* bytes, size_t size) {
  return size >= SELFMAG && std::memcmp(bytes, ELFMAG, SELFMAG) == 0;
}

/// The whole file, or false when it cannot be read.
bool readElfFileBytes(const std::string& path, std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  // The size is only a hint for the reserve; the loop reads until end of file, so a file that
  // grows or shrinks meanwhile, or a pipe, is still read as it comes.
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    bytes.reserve(static_cast<size_t>(status.st_size));
  }
  bool ok = true;
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    // A read interrupted by a signal is repeated. Otherwise 0 means end of file and a negative
    // result failure, in which case bytes may hold a part of the file.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return ok;
}

// Fills the reader it is given. It keeps references to path and reader, so both must outlive it.
class ElfParser {
public:
  ElfParser(const std::string& path, ElfReader& reader) : m_path(path), m_reader(reader) {}

  void parse() {
    const std::vector<uint8_t>& file = m_reader.file;
    if (!hasElfMagic(file.data(), file.size())) {
      invalid();
    }
    // The length is tested before the identification bytes are indexed. A file with the right
    // magic but another class or byte order gets its own message.
    if (file.size() < EI_NIDENT || file[EI_CLASS] != ELFCLASS32 || file[EI_DATA] != ELFDATA2LSB) {
      throw ElfException("Unsupported binary file format\n");
    }
    elf::FileHeader header;
    copyRecord(0, header);
    readSections(header);
    readSegments(header);
    // Runs after readSections, when the section list no longer grows; the pointers taken here
    // would dangle if it did. Of several ".text" sections the last one counts, while the ".wf"
    // sections are collected in table order.
    for (const ElfSection& section : m_reader.sections) {
      if (section.name == ".text") {
        m_reader.codeSection = &section;
      }
      if (section.name.substr(0, 3) == ".wf") {
        m_reader.waveSections.push_back(&section);
      }
    }
  }

private:
  [[noreturn]] void invalid() const { throw ElfException("'" + m_path + "' is not a valid ELF file"); }

  /// Refuses a range that reaches past the end of the file.
  void require(uint64_t offset, uint64_t size) const {
    // Subtracting after the first test avoids a sum that could overflow. In a file of 100 bytes,
    // offset 90 with size 20 fails because 20 > 10; offset 100 with size 0 passes.
    if (offset > m_reader.file.size() || size > m_reader.file.size() - offset) {
      invalid();
    }
  }

  template <class Record> void copyRecord(uint64_t offset, Record& record) const {
    require(offset, sizeof(Record));
    std::memcpy(&record, m_reader.file.data() + offset, sizeof(Record));
  }

  /// A table of `count` entries of at least `minimum` bytes each.
  void requireTable(uint64_t offset, uint64_t count, uint64_t entrySize, uint64_t minimum) const {
    // Entries may be larger than the record, since the file's own entry size is the stride, but
    // not smaller. An empty table may state any entry size.
    if (count > 0 && entrySize < minimum) {
      invalid();
    }
    require(offset, count * entrySize);
  }

  void readSections(const elf::FileHeader& header) {
    const uint64_t count = header.shnum.value();
    const uint64_t entrySize = header.shentsize.value();
    requireTable(header.shoff.value(), count, entrySize, sizeof(elf::SectionHeader));
    // Names are resolved in a second pass, because the name table is itself a section and may come
    // after those it names.
    std::vector<uint32_t> nameOffsets;
    for (uint64_t i = 0; i < count; ++i) {
      elf::SectionHeader record;
      copyRecord(header.shoff.value() + i * entrySize, record);
      ElfSection section;
      section.type = record.type.value();
      section.flags = record.flags.value();
      section.address = record.addr.value();
      // A SHT_NOBITS section has no bytes in the file, so its range is not checked and no data
      // pointer is set.
      if (section.type != SHT_NOBITS) {
        require(record.offset.value(), record.size.value());
        section.data = m_reader.file.data() + record.offset.value();
        section.size = record.size.value();
      }
      m_reader.sections.push_back(section);
      nameOffsets.push_back(record.name.value());
    }
    // Without a name table (index 0) every section is unnamed.
    const uint32_t namesIndex = header.shstrndx.value();
    if (namesIndex == SHN_UNDEF || count == 0) {
      return;
    }
    if (namesIndex >= count) {
      invalid();
    }
    const ElfSection& names = m_reader.sections[namesIndex];
    const auto* text = reinterpret_cast<const char*>(names.data);
    for (size_t i = 0; i < m_reader.sections.size(); ++i) {
      const uint32_t offset = nameOffsets[i];
      // The name must start inside the table and end with a NUL there. In a table of NUL, ".text",
      // NUL, offset 1 finds the end at 6 and gives five characters.
      const void* end = offset < names.size ? std::memchr(text + offset, 0, names.size - offset) : nullptr;
      if (end == nullptr) {
        invalid();
      }
      m_reader.sections[i].name =
          std::string_view(text + offset, static_cast<const char*>(end) - (text + offset));
    }
  }

  void readSegments(const elf::FileHeader& header) {
    const uint64_t count = header.phnum.value();
    const uint64_t entrySize = header.phentsize.value();
    requireTable(header.phoff.value(), count, entrySize, sizeof(elf::ProgramHeader));
    for (uint64_t i = 0; i < count; ++i) {
      elf::ProgramHeader record;
      copyRecord(header.phoff.value() + i * entrySize, record);
      // The file range is checked although only address and memory size are kept.
      require(record.offset.value(), record.filesz.value());
      m_reader.segments.push_back({record.vaddr.value(), record.memsz.value()});
    }
  }

  const std::string& m_path;
  ElfReader& m_reader;
};

} // namespace

bool isElfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t magic[SELFMAG] = {};
  in.read(reinterpret_cast<char*>(magic), SELFMAG);
  // A missing, unreadable or too short file yields fewer than SELFMAG bytes and so counts as no
  // ELF file.
  return in.gcount() == SELFMAG && hasElfMagic(magic, SELFMAG);
}

ElfReader loadElf(const std::string& path) {
  ElfReader reader;
  // The file is read once and checked as read: it may have changed since
  // isElfFile looked at it.
  if (!isElfFile(path) || !readElfFileBytes(path, reader.file)) {
    throw ElfException("'" + path + "' is not a valid ELF file");
  }
  ElfParser(path, reader).parse();
  return reader;
}

} // namespace vextro
