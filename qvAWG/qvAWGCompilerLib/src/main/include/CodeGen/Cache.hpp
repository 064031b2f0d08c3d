#pragma once
// The compiler's model of the device's waveform memory: where each waveform
// load goes, what is playing, and when the memory is full. Branches and loop
// bodies of a program are simulated on copies, which share the region
// objects (state changes are seen by both) but not the list (additions and
// removals are not). One compilation's thread uses it; nothing is locked.

#include <cstdint>
#include <iostream>
#include <list>
#include <memory>
#include <string>

namespace vextro {

struct Waveform;

class Cache {
public:
  enum State : int32_t {
    Ready = 0,
    /// Played with mode 3; the next play frees it.
    LastPlayed = 1,
    /// Played with another mode; the next play makes it Ready again.
    Playing = 2,
    Free = 3,
  };

  /// "ready", "last played", "playing", "free"; "INVALID STATE" otherwise.
  static std::string stateToString(int32_t state);

  /// A region of the waveform memory.
  struct Pointer {
    using Ptr_t = std::shared_ptr<Pointer>;

    /// "<start> - <start + size - 1> -> <state>".
    std::string toString() const;

    uint32_t start = 0;
    /// A multiple of the granularity, of twice it for a split waveform.
    uint32_t size = 0;
    /// A split waveform's NOT(start XOR (start + size / 2)): XNOR with it
    /// moves an address between the two halves. 0 otherwise.
    uint32_t toggleMask = 0;
    /// The half-buffer parts a split waveform is played in; 1 otherwise.
    uint32_t parts = 1;
    std::shared_ptr<Waveform> waveform;
    State state = Free;
  };

  /// explicitPrefetch places every region at 0.
  Cache(uint32_t memorySize, uint32_t granularity, bool explicitPrefetch);

  /// Places a waveform of size bytes whole when more than size bytes of
  /// memory, divided by divisor (at least 1), are free or forceWhole is set;
  /// otherwise split into two halves refilled part by part. CacheException
  /// "cache memory full" when there is no room.
  Pointer::Ptr_t load(const std::shared_ptr<Waveform>& waveform, uint32_t size, uint32_t divisor,
                      bool forceWhole);
  /// Rounds the size up to the granularity (twice it when split), places a
  /// Ready region of the waveform and inserts it.
  Pointer::Ptr_t allocate(const std::shared_ptr<Waveform>& waveform, uint32_t size, bool split);
  /// A Free region with the start a new region of that size would get: after
  /// the last region when it fits there, else (or with fillGaps) the exact or
  /// smallest larger gap before a region that is neither Free nor of a locked
  /// waveform. CacheException "cache memory full" when nothing fits. The list
  /// changes only when it was empty (the region is added).
  Pointer::Ptr_t getBestPosition(uint32_t size, bool fillGaps);
  /// Evicts every region the new one overlaps and inserts it in start order.
  void insert(const Pointer::Ptr_t& region);

  /// A region of the same start, size and waveform name is listed.
  bool contains(const Pointer::Ptr_t& region) const;
  /// The first region of the same start, size and waveform name becomes Ready.
  void markReady(const Pointer::Ptr_t& region);
  /// Advances the play states, then the region of the same start and size
  /// becomes LastPlayed (mode 3) or Playing. CacheException for null.
  void play(const Pointer::Ptr_t& region, int32_t mode);
  /// The earliest LastPlayed region becomes Free, or the earliest Playing one Ready.
  void advancePlayStates();
  /// Removes the region of the same start and size; CacheException for null
  /// or for a region not listed.
  void free(const Pointer::Ptr_t& region);
  /// The memory size less every region that is not Free.
  uint32_t freeMemory() const;

  void print(std::ostream& out = std::cout) const;

  uint32_t getMemorySize() const { return m_memorySize; }
  uint32_t getGranularity() const { return m_granularity; }
  /// The regions in start order.
  const std::list<Pointer::Ptr_t>& entries() const { return m_entries; }

private:
  uint32_t m_memorySize;
  uint32_t m_granularity;
  bool m_explicitPrefetch;
  std::list<Pointer::Ptr_t> m_entries;
};

} // namespace vextro
