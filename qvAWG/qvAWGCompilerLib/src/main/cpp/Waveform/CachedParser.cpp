/*
 * Keeps parsed CSV waveforms as ELF files in a cache directory, so that a file with the same
 * content need not be parsed again. parse computes a SHA-1 digest of the source, tries lookup with
 * it, and on a miss reads the CSV and hands the result to store. The digest is both the key of
 * m_index and the base of the cache file's name. m_totalSize follows the sizes in m_index; when it
 * exceeds the limit, prune evicts the entries unused for longest. The index is read by the
 * constructor and written back by store and prune.
 */
#include "Waveform/CachedParser.hpp"

#include "Elf/ElfReader.hpp"
#include "Elf/ElfWriter.hpp"
#include "Logger.hpp"
#include "Messages/ErrorMessages.hpp"
#include "Waveform/CacheIndexArchive.hpp"
#include "Waveform/CsvException.hpp"
#include "Waveform/CsvReader.hpp"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <regex>

namespace fs = std::filesystem;

namespace vextro {

namespace {

// A SHA-1 digest has 160 bits, which makes 5 words of 32 bits, or the 40 hex digits in a cache
// file's name.
constexpr size_t cacheDigestWords = 5;
// Only files of the cache itself are ever removed from its directory.
const std::regex& cacheFileNamePattern() {
  static const std::regex pattern("csv[0-9a-f]{40}\\.wave");
  return pattern;
}

int64_t cacheNow() {
  return static_cast<int64_t>(std::time(nullptr));
}

// The seconds count from the file clock's own epoch, so these values can be compared with each
// other but not with cacheNow.
int64_t cacheModifiedSeconds(const fs::path& path) {
  return std::chrono::duration_cast<std::chrono::seconds>(fs::last_write_time(path).time_since_epoch())
      .count();
}

// Stops at the largest value instead of wrapping, so huge sizes from an index still show as over
// the limit.
uint64_t cacheSaturatingAdd(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

/// The four data sections of a cached wave file, or nothing when any is
/// missing or they disagree with each other.
bool readCachedSections(const ElfReader& reader, CachedParser::CachedWaveform& result) {
  const ElfSection* channels = nullptr;
  const ElfSection* masks = nullptr;
  const ElfSection* data = nullptr;
  const ElfSection* markers = nullptr;
  for (const ElfSection& section : reader.sections) {
    const ElfSection** slot = section.name == ".channels"      ? &channels
                              : section.name == ".marker_bits" ? &masks
                              : section.name == ".data"        ? &data
                              : section.name == ".marker"      ? &markers
                                                               : nullptr;
    // The first section of a name wins; later ones with the same name are ignored.
    if (slot != nullptr && *slot == nullptr) {
      *slot = &section;
    }
  }
  if (!channels || !masks || !data || !markers || channels->size < 4 || data->size % sizeof(double) != 0) {
    return false;
  }
  uint32_t count = 0;
  std::memcpy(&count, channels->data, sizeof count);
  const size_t values = data->size / sizeof(double);
  // There must be one mask byte per channel, one marker byte per sample, and the same number of
  // samples in each channel. With 2 channels, 6 samples pass with 2 mask and 6 marker bytes, while
  // 5 samples fail. Zero channels are handled apart to avoid a division by zero, and the upper
  // bound lets parse narrow the count to 16 bits.
  if (count > std::numeric_limits<uint16_t>::max() || masks->size != count || markers->size != values ||
      (count == 0 ? values != 0 : values % count != 0)) {
    return false;
  }
  result.channels = static_cast<int32_t>(count);
  result.markerMasks.assign(masks->data, masks->data + masks->size);
  result.samples.resize(values);
  if (values != 0) {
    std::memcpy(result.samples.data(), data->data, data->size);
  }
  result.markers.assign(markers->data, markers->data + markers->size);
  return true;
}

/// The target whose integer words a file was decoded from, or -1.
int32_t cachedWordsDeviceType(const ElfReader& reader) {
  for (const ElfSection& section : reader.sections) {
    if (section.name == ".words_device" && section.size == 1) {
      return section.data[0];
    }
  }
  return -1;
}

} // namespace

// Each word is padded to 8 digits, so 0x1f becomes 0000001f and 5 words always give 40 digits, as
// cacheFileNamePattern expects. The buffer's ninth character is the terminator.
std::string digestToHex(const std::vector<uint32_t>& digest) {
  std::string text;
  char word[9];
  for (uint32_t value : digest) {
    std::snprintf(word, sizeof word, "%08x", value);
    text += word;
  }
  return text;
}

// A size limit of zero turns the cache off: no directory is touched and m_indexPath stays empty.
CachedParser::CachedParser(uint64_t sizeLimit, const std::string& directory)
    : m_enabled(sizeLimit != 0), m_sizeLimit(sizeLimit), m_directory(directory) {
  if (!m_enabled) {
    return;
  }
  std::error_code error;
  // symlink_status does not follow links, so a link whose target is gone still counts as present
  // and no directory is created in its place.
  if (fs::exists(fs::symlink_status(directory, error))) {
    m_indexPath = (fs::path(directory) / "index").string();
    if (fs::exists(m_indexPath, error)) {
      loadIndex();
    }
  } else if (fs::create_directory(directory)) {
    m_indexPath = (fs::path(directory) / "index").string();
  } else {
    QV_LOG(warning) << "Couldn't create waveform cache directory";
    m_enabled = false;
  }
}

std::string CachedParser::cacheFilePath(const std::vector<uint32_t>& digest) const {
  return (fs::path(m_directory) / ("csv" + digestToHex(digest) + ".wave")).string();
}

// Fills the waveform from the cache or from its CSV file. With the cache off, the digest stays
// empty, lookup finds nothing and store returns at once, so the CSV is read on each call.
void CachedParser::parse(const std::shared_ptr<Waveform>& waveform, DeviceType deviceType) {
  if (!waveform->file) {
    throw CsvException(ErrorMessages::format(194, waveform->name));
  }
  Waveform::File& file = *waveform->file;
  // The digest is kept in the file record, so a waveform parsed again does not have its source
  // hashed a second time.
  if (file.digest.empty()) {
    file.digest = computeDigest(file);
  }
  CachedWaveform cached = lookup(file.digest, deviceType);
  // Empty samples stand for a miss, so a cached waveform without samples is read from its CSV
  // again.
  if (!cached.samples.empty()) {
    waveform->samples = std::move(cached.samples);
    waveform->markers = std::move(cached.markers);
    waveform->markerMasks = std::move(cached.markerMasks);
    waveform->channels = static_cast<uint16_t>(cached.channels);
    waveform->markerMasks.resize(waveform->channels, 0);
    return;
  }
  readCsvWaveform(waveform, deviceType);
  // In this case the result depends on the device type, so it is stored along with the entry and
  // lookup refuses it for another device. Otherwise -1 leaves the entry open to every device.
  const bool fromWords = file.layout == 0 && file.integerWords == 1;
  store(file, file.digest, waveform->channels, waveform->markerMasks, waveform->samples, waveform->markers,
        fromWords ? static_cast<int32_t>(deviceType) : -1);
}

std::vector<uint32_t> CachedParser::computeDigest(const Waveform::File& file) const {
  if (!m_enabled) {
    return {};
  }
  std::error_code error;
  std::ifstream in;
  // On some platforms a directory can be opened as a stream, so it is ruled out first and reported
  // like a file that cannot be opened.
  if (!fs::is_directory(file.path, error)) {
    in.open(file.path, std::ios::binary);
  }
  if (!in.is_open()) {
    throw CsvException(ErrorMessages::format(93, file.path));
  }
  // OpenSSL's SHA-1 uses the processor's SHA instructions: several times
  // faster than a portable one, which would dominate a cache hit.
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1) {
    throw std::bad_alloc();
  }
  std::vector<char> block(1 << 16);
  // The last read usually falls short and fails, yet gcount still tells how many bytes it
  // delivered, and these must be hashed too. A file of 70000 bytes gives one block of 65536 and
  // one of 4464.
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(in.gcount()));
  }
  // The loop ends both at the end of the file and on a read error; only bad tells them apart, and
  // a digest of half a file must not become a key.
  if (in.bad()) {
    throw CsvException(ErrorMessages::format(93, file.path));
  }
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), bytes, &length);
  std::vector<uint32_t> words(cacheDigestWords);
  for (size_t i = 0; i < words.size(); ++i) {
    // The first byte goes to the top, so 01 02 03 04 becomes 0x01020304 and the hex text reads
    // like the usual SHA-1 notation.
    words[i] = uint32_t{bytes[4 * i]} << 24 | uint32_t{bytes[4 * i + 1]} << 16 |
               uint32_t{bytes[4 * i + 2]} << 8 | uint32_t{bytes[4 * i + 3]};
  }
  return words;
}

// Removes the file first, because its path is derived from the key that erase destroys. A file
// that is already gone is no error. The iterator passed in is invalid afterwards, while iterators
// to other entries stay valid, which prune relies on.
void CachedParser::dropEntry(std::map<std::vector<uint32_t>, CacheEntry>::iterator entry) {
  fs::remove(cacheFilePath(entry->first));
  // The min keeps the unsigned total from wrapping below zero if it is smaller than the entry's
  // size.
  m_totalSize -= std::min(m_totalSize, entry->second.size);
  m_index.erase(entry);
}

// An empty result means a miss. An entry whose file is no ELF file, is stale, belongs to another
// device or has sections that do not fit is dropped, so the store that follows in parse can
// replace it.
CachedParser::CachedWaveform CachedParser::lookup(const std::vector<uint32_t>& digest,
                                                  DeviceType deviceType) {
  const auto entry = m_enabled ? m_index.find(digest) : m_index.end();
  if (entry == m_index.end()) {
    return {};
  }
  const std::string path = cacheFilePath(digest);
  CachedWaveform result;
  try {
    bool valid = isElfFile(path);
    if (valid) {
      const ElfReader reader = loadElf(path);
      valid = !isStaleImage(reader, path);
      const int32_t wordsDevice = cachedWordsDeviceType(reader);
      valid = valid && (wordsDevice == -1 || wordsDevice == deviceType) && readCachedSections(reader, result);
    }
    if (!valid) {
      dropEntry(entry);
      return {};
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory empties the whole cache rather than one entry; clear also invalidates
    // the iterator, so nothing may use it after this.
    clear();
    return {};
  } catch (const ElfException&) {
    dropEntry(entry);
    return {};
  }
  // Shields the entry from prune and makes it the most recent. The change reaches the disk only
  // with the next saveIndex.
  entry->second.inUse = true;
  entry->second.lastUse = cacheNow();
  return result;
}

// A cache file that cannot be loaded counts as stale, so callers need not handle the exception.
bool CachedParser::isStale(const std::string& cacheFile) const {
  try {
    return isStaleImage(loadElf(cacheFile), cacheFile);
  } catch (const std::exception&) {
    return true;
  }
}

// Judges by the source path recorded in the image. As entries are found by content, this may be
// another path than that of the file being parsed. An exception on the way counts as stale.
bool CachedParser::isStaleImage(const ElfReader& reader, const std::string& cacheFile) const {
  try {
    const ElfSection& format = getElfSection(reader, ".format");
    if (format.size != 1 || format.data[0] != '3') {
      return true;
    }
    const ElfSection& source = getElfSection(reader, ".file_name");
    const fs::path sourcePath(std::string(reinterpret_cast<const char*>(source.data), source.size));
    // Whole seconds are compared, so a source changed in the same second as the cache file still
    // counts as current.
    return !fs::exists(sourcePath) || cacheModifiedSeconds(sourcePath) > cacheModifiedSeconds(cacheFile);
  } catch (const std::exception&) {
    return true;
  }
}

void CachedParser::store(const Waveform::File& file, const std::vector<uint32_t>& digest, int32_t channels,
                         const std::vector<uint8_t>& markerMasks, const HugePageVector<double>& samples,
                         const HugePageVector<uint8_t>& markers, int32_t wordsDeviceType) {
  // Without a full digest there is neither a key nor a file name to store under.
  if (!m_enabled || digest.size() != cacheDigestWords) {
    return;
  }
  // The limit is counted at 2 per sample, not by the length of the written file: 1000 samples add
  // 2000.
  const uint64_t size = 2 * static_cast<uint64_t>(samples.size());
  // An entry of that digest is replaced; its size no longer counts.
  if (const auto existing = m_index.find(digest); existing != m_index.end()) {
    m_totalSize -= std::min(m_totalSize, existing->second.size);
    existing->second.size = 0;
  }
  // The new size is added before pruning, so that prune makes room for it. With a limit of 1000,
  // 900 held and 200 new, the total is 1100 and entries go until it is 1000 or less.
  m_totalSize = cacheSaturatingAdd(m_totalSize, size);
  if (m_totalSize > m_sizeLimit) {
    prune();
    // Stored only when it fits beside what could not be evicted.
    if (m_totalSize > m_sizeLimit) {
      m_totalSize -= size;
      return;
    }
  }
  const std::string path = cacheFilePath(digest);
  ElfWriter writer;
  // The section names and layouts must match what readCachedSections, cachedWordsDeviceType and
  // isStaleImage look for; the format byte lets the last of these reject files of another layout.
  createElf(writer, 3);
  addElfSection(writer, "3", 1, ".format");
  addElfSection(writer, file.path.data(), static_cast<uint32_t>(file.path.size()), ".file_name");
  addElfSection(writer, &channels, sizeof channels, ".channels");
  addElfSection(writer, markerMasks.data(), static_cast<uint32_t>(markerMasks.size()), ".marker_bits");
  addElfSection(writer, samples.data(), static_cast<uint32_t>(samples.size() * sizeof(double)), ".data");
  addElfSection(writer, markers.data(), static_cast<uint32_t>(markers.size()), ".marker");
  if (wordsDeviceType >= 0) {
    const uint8_t device = static_cast<uint8_t>(wordsDeviceType);
    addElfSection(writer, &device, 1, ".words_device");
  }
  saveElf(writer, path);

  // Entered only after the file is saved, so an exception from saveElf adds no new entry to the
  // index. The final true marks it as in use.
  m_index[digest] = CacheEntry{file.path, path, size, cacheNow(), digest, true};
  saveIndex();
}

// Evicts the entries unused for longest until the total fits the limit. Returns true if an entry
// in use ended this early.
bool CachedParser::prune() {
  std::vector<std::map<std::vector<uint32_t>, CacheEntry>::iterator> entries;
  for (auto it = m_index.begin(); it != m_index.end(); ++it) {
    entries.push_back(it);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a->second.lastUse < b->second.lastUse; });
  bool stoppedInUse = false;
  if (!entries.empty() && m_totalSize > m_sizeLimit) {
    for (size_t i = 0; i < entries.size(); ++i) {
      // Stops here rather than skipping the entry, so entries used more recently stay even if they
      // are not in use.
      if (entries[i]->second.inUse) {
        stoppedInUse = true;
        break;
      }
      dropEntry(entries[i]);
      if (m_totalSize <= m_sizeLimit) {
        break;
      }
    }
  }
  saveIndex();
  return stoppedInUse;
}

// Forgets the entries and deletes the index and the files named like cache files; other files in
// the directory stay. Errors go into the error code and are not thrown, so it can serve as the
// recovery step in lookup and loadIndex.
void CachedParser::clear() {
  m_index.clear();
  m_totalSize = 0;
  std::error_code error;
  // increment sets the error code anew, so one file that cannot be removed does not end the loop.
  for (fs::directory_iterator it(m_directory, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name == "index" || std::regex_match(name, cacheFileNamePattern())) {
      fs::remove(it->path(), error);
    }
  }
  fs::create_directory(m_directory, error);
}

// An index that cannot be opened leaves the cache empty. One that proves damaged while loading is
// cleared with its cache files, including entries already read.
void CachedParser::loadIndex() {
  if (!m_enabled) {
    return;
  }
  std::ifstream in(m_indexPath, std::ios::binary);
  std::error_code error;
  const uintmax_t bytes = fs::file_size(m_indexPath, error);
  if (!in.is_open() || error) {
    return;
  }
  try {
    // The file's length lets the archive refuse counts that the rest of the file could not hold.
    CacheIndexArchive archive(in, bytes);
    archive >> m_index;
  } catch (const boost::archive::archive_exception&) {
    clear();
  } catch (const std::bad_alloc&) {
    clear();
  } catch (const std::length_error&) {
    clear();
  }
  // Names are derived from the key, so a key that is no digest is unusable.
  for (auto it = m_index.begin(); it != m_index.end();) {
    it = it->first.size() == cacheDigestWords ? std::next(it) : m_index.erase(it);
  }
  // The total is rebuilt from the entries. The limit may be lower than when the index was written,
  // hence the prune below.
  for (const auto& [digest, entry] : m_index) {
    m_totalSize = cacheSaturatingAdd(m_totalSize, entry.size);
  }
  if (m_totalSize > m_sizeLimit) {
    prune();
  }
}

// Rewrites the whole index as a Boost text archive, the format that CacheIndexArchive reads back.
// An empty index is not written.
void CachedParser::saveIndex() {
  if (!m_enabled || m_index.empty() || m_indexPath.empty()) {
    return;
  }
  std::ofstream out(m_indexPath, std::ios::trunc);
  if (out.is_open()) {
    boost::archive::text_oarchive archive(out);
    archive << static_cast<const std::map<std::vector<uint32_t>, CacheEntry>&>(m_index);
  }
}

} // namespace vextro
