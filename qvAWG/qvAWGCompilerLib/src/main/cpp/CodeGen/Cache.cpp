/*
 * Models how waveforms occupy a device memory of fixed size. load decides between keeping a
 * waveform whole and streaming it through a smaller two-half region; allocate rounds the size,
 * finds a place and inserts the region. The list stays sorted by start address without overlaps,
 * which the gap search relies on. play and markReady move regions between states, and regions that
 * have become Free give up their space when a later one is inserted over them.
 */
#include "CodeGen/Cache.hpp"

#include "CodeGen/CacheException.hpp"
#include "Messages/ErrorMessages.hpp"
#include "Waveform/Waveform.hpp"

#include <boost/throw_exception.hpp>

#include <algorithm>

namespace vextro {

namespace {

bool cacheSamePlace(const Cache::Pointer& a, const Cache::Pointer& b) {
  return a.start == b.start && a.size == b.size;
}

// Compares names rather than objects; two regions without a waveform count as equal.
bool cacheSameWaveform(const Cache::Pointer& a, const Cache::Pointer& b) {
  const std::string noName;
  return (a.waveform ? a.waveform->name : noName) == (b.waveform ? b.waveform->name : noName);
}

// A locked waveform's memory is never reused, whatever its play state.
bool cacheIsObstacle(const Cache::Pointer& region) {
  return region.state != Cache::Free || (region.waveform && region.waveform->locked);
}

[[noreturn]] void cacheFail(int code) { BOOST_THROW_EXCEPTION(CacheException(ErrorMessages::text(code))); }

} // namespace

std::string Cache::stateToString(int32_t state) {
  switch (state) {
  case Ready:
    return "ready";
  case LastPlayed:
    return "last played";
  case Playing:
    return "playing";
  case Free:
    return "free";
  default:
    return "INVALID STATE";
  }
}

std::string Cache::Pointer::toString() const {
  // The printed end is inclusive: start 0 and size 256 show as 0 - 255.
  return std::to_string(start) + " - " + std::to_string(start + size - 1) + " -> " + stateToString(state);
}

Cache::Cache(uint32_t memorySize, uint32_t granularity, bool explicitPrefetch)
    : m_memorySize(memorySize), m_granularity(granularity), m_explicitPrefetch(explicitPrefetch) {}

Cache::Pointer::Ptr_t Cache::load(const std::shared_ptr<Waveform>& waveform, uint32_t size, uint32_t divisor,
                                  bool forceWhole) {
  const uint32_t available = freeMemory() / divisor;
  // The comparison is strict, so a waveform exactly as large as the available share is split
  // unless forceWhole is set. divisor must not be zero.
  if (available > size || forceWhole) {
    return allocate(waveform, size, false);
  }
  if (available < 2) {
    cacheFail(21);
  }
  const uint32_t byHalves = size / (m_memorySize / 2);
  const uint32_t byFree = size / available + 1;
  // The larger divisor wins, giving the smaller part. With 1024 units of memory, all free, and
  // size 4096, byHalves is 8 and byFree is 5, so the part is 512.
  const uint32_t part = size / std::max(byHalves, byFree);
  Pointer::Ptr_t region = allocate(waveform, part, true);
  // The cleared bits are those in which the start addresses of the two halves differ. Start 0 and
  // size 512 give ~256, or 0xFFFFFEFF.
  region->toggleMask = ~(region->start ^ (region->start + region->size / 2));
  // Counts half-regions, with one added after the division: 4096 / 256 + 1 = 17.
  region->parts = size / (region->size / 2) + 1;
  return region;
}

Cache::Pointer::Ptr_t Cache::allocate(const std::shared_ptr<Waveform>& waveform, uint32_t size, bool split) {
  // A split region is rounded to twice the granularity so that each half is a multiple of it. With
  // granularity 16, a size of 100 becomes 112 whole or 128 split.
  const uint32_t unit = split ? 2 * m_granularity : m_granularity;
  if (size % unit != 0) {
    size = unit * (size / unit + 1);
  }
  Pointer::Ptr_t region = getBestPosition(size, false);
  region->state = Ready;
  region->waveform = waveform;
  insert(region);
  return region;
}

// Tries the space behind the last region first and searches the gaps only when that is too small.
// It chooses a place but evicts nothing; insert does that. In explicit prefetch mode no search
// takes place and the region keeps the start it was created with.
Cache::Pointer::Ptr_t Cache::getBestPosition(uint32_t size, bool fillGaps) {
  auto region = std::make_shared<Pointer>();
  region->size = size;
  if (m_explicitPrefetch || m_entries.empty()) {
    if (!m_explicitPrefetch) {
      m_entries.push_back(region);
    }
    return region;
  }
  if (!fillGaps) {
    const Pointer& last = *m_entries.back();
    const uint32_t end = last.start + last.size;
    if (m_memorySize - end >= size) {
      region->start = end;
      return region;
    }
    return getBestPosition(size, true);
  }
  uint32_t prevEnd = 0;
  uint32_t bestGap = m_memorySize;
  uint32_t position = m_memorySize;
  for (const Pointer::Ptr_t& entry : m_entries) {
    // Free, unlocked regions are skipped, so their space becomes part of the surrounding gap.
    if (!cacheIsObstacle(*entry)) {
      continue;
    }
    const uint32_t gap = entry->start - prevEnd;
    // An exact fit ends the search; otherwise the smallest larger gap wins. In a memory of 1000
    // with obstacles at 0-99, 300-399 and 500-999, a request for 150 lands at 100.
    if (gap == size) {
      position = prevEnd;
      bestGap = gap;
      break;
    }
    if (size < gap && gap < bestGap) {
      bestGap = gap;
      position = prevEnd;
    }
    prevEnd = entry->start + entry->size;
  }
  // position still has its starting value, so no gap was large enough; the space after the last
  // obstacle is the last resort.
  if (position == m_memorySize) {
    position = prevEnd;
    if (m_memorySize - position < size) {
      cacheFail(21);
    }
  }
  region->start = position;
  return region;
}

void Cache::insert(const Pointer::Ptr_t& region) {
  // getBestPosition may already have listed this region, so it is taken out before being placed in
  // order.
  m_entries.remove(region);
  const auto overlaps = [&region](const Pointer::Ptr_t& entry) {
    return entry->start < region->start ? region->start < entry->start + entry->size
                                        : entry->start < region->start + region->size;
  };
  // Drops the regions whose space is being reused. Regions that merely touch do not overlap.
  m_entries.remove_if(overlaps);
  const auto after = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&region](const Pointer::Ptr_t& entry) { return entry->start > region->start; });
  m_entries.insert(after, region);
}

bool Cache::contains(const Pointer::Ptr_t& region) const {
  return region && std::any_of(m_entries.begin(), m_entries.end(), [&region](const Pointer::Ptr_t& entry) {
           return cacheSamePlace(*entry, *region) && cacheSameWaveform(*entry, *region);
         });
}

void Cache::markReady(const Pointer::Ptr_t& region) {
  if (!region) {
    return;
  }
  for (const Pointer::Ptr_t& entry : m_entries) {
    if (cacheSamePlace(*entry, *region) && cacheSameWaveform(*entry, *region)) {
      entry->state = Ready;
      return;
    }
  }
}

// Ages the earlier play before marking this one, so a region played twice in a row ends as playing
// again. Mode 3 marks it as last played, which a later advance turns into Free. A region no longer
// listed is ignored.
void Cache::play(const Pointer::Ptr_t& region, int32_t mode) {
  if (!region) {
    cacheFail(22);
  }
  advancePlayStates();
  for (const Pointer::Ptr_t& entry : m_entries) {
    if (cacheSamePlace(*entry, *region)) {
      entry->state = mode == 3 ? LastPlayed : Playing;
      return;
    }
  }
}

// Changes at most one region per call, the first in address order that is playing or last played.
void Cache::advancePlayStates() {
  for (const Pointer::Ptr_t& entry : m_entries) {
    if (entry->state == LastPlayed) {
      entry->state = Free;
      return;
    }
    if (entry->state == Playing) {
      entry->state = Ready;
      return;
    }
  }
}

void Cache::free(const Pointer::Ptr_t& region) {
  if (!region) {
    cacheFail(19);
  }
  const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&region](const Pointer::Ptr_t& e) { return cacheSamePlace(*e, *region); });
  if (entry == m_entries.end()) {
    cacheFail(20);
  }
  m_entries.erase(entry);
}

// Ready regions count as used; only the Free state releases memory here.
uint32_t Cache::freeMemory() const {
  uint32_t used = 0;
  for (const Pointer::Ptr_t& entry : m_entries) {
    if (entry->state != Free) {
      used += entry->size;
    }
  }
  return m_memorySize - used;
}

void Cache::print(std::ostream& out) const {
  for (const Pointer::Ptr_t& entry : m_entries) {
    out << entry->toString() << '\n';
  }
}

} // namespace vextro
