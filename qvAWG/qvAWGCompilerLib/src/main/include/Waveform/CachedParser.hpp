#pragma once
// On-disk cache of parsed text waveform files, keyed by the SHA-1 digest of
// their content: an "index" archive and one ELF file per entry, named from
// the digest alone, in a directory given by the caller. Entries of earlier
// runs are evicted oldest first when the size limit is exceeded; entries
// this process stored or used never are. Used by the compiling thread only.

#include "DeviceType.hpp"
#include "Waveform/Waveform.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

class ElfReader;

/// The 40 lowercase hexadecimal digits of a digest.
std::string digestToHex(const std::vector<uint32_t>& digest);

class CachedParser {
public:
  struct CacheEntry {
    std::string fileName;
    std::string cacheFile;
    /// Two bytes per sample value.
    uint64_t size = 0;
    /// Seconds since the epoch of the last store or hit.
    int64_t lastUse = 0;
    std::vector<uint32_t> digest;
    /// Stored or hit by this process; not serialized.
    bool inUse = false;

    template <class Archive> void serialize(Archive& archive, unsigned /*version*/) {
      archive & fileName & cacheFile & size & lastUse & digest;
    }
  };

  struct CachedWaveform {
    int32_t channels = 0;
    std::vector<uint8_t> markerMasks;
    HugePageVector<double> samples;
    HugePageVector<uint8_t> markers;
  };

  /// A size limit of 0 disables the cache. Creates the directory (one level)
  /// when missing; a failure to create it is thrown.
  CachedParser(uint64_t sizeLimit, const std::string& directory);

  /// Fills the waveform's samples, markers, masks and channel count from
  /// the cache or, on a miss, from its file, which is then stored. Throws
  /// CsvException.
  void parse(const std::shared_ptr<Waveform>& waveform, DeviceType deviceType);
  /// The SHA-1 of the file's content; empty when the cache is disabled.
  /// Throws CsvException (message 93) when the file cannot be read.
  std::vector<uint32_t> computeDigest(const Waveform::File& file) const;
  /// All empty on a miss. Integer words decoded for another target miss.
  CachedWaveform lookup(const std::vector<uint32_t>& digest, DeviceType deviceType);
  /// wordsDeviceType: the target the samples were decoded from integer words
  /// for, or -1 for floating-point files.
  void store(const Waveform::File& file, const std::vector<uint32_t>& digest, int32_t channels,
             const std::vector<uint8_t>& markerMasks, const HugePageVector<double>& samples,
             const HugePageVector<uint8_t>& markers, int32_t wordsDeviceType);
  /// True when it stopped at an entry in use with the total still above the limit.
  bool prune();
  /// Drops every entry and the cache's own files from the directory.
  void clear();
  void loadIndex();
  void saveIndex();
  bool isStale(const std::string& cacheFile) const;

  bool isEnabled() const { return m_enabled; }
  uint64_t totalSize() const { return m_totalSize; }
  const std::map<std::vector<uint32_t>, CacheEntry>& index() const { return m_index; }

private:
  std::string cacheFilePath(const std::vector<uint32_t>& digest) const;
  /// isStale of an image already loaded from that file.
  bool isStaleImage(const ElfReader& reader, const std::string& cacheFile) const;
  void dropEntry(std::map<std::vector<uint32_t>, CacheEntry>::iterator entry);

  std::map<std::vector<uint32_t>, CacheEntry> m_index;
  bool m_enabled = false;
  uint64_t m_sizeLimit = 0;
  uint64_t m_totalSize = 0;
  std::string m_directory;
  std::string m_indexPath;
};

} // namespace vextro
