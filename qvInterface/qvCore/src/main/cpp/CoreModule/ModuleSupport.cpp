/*
 * Small helpers for modules: one builds the header of a result chunk, the other copies a string
 * parameter and reports whether it changed.
 */
#include "CoreModule/ModuleSupport.hpp"

#include <chrono>

namespace vextro {

namespace {

// Result chunks are handed to Python (bit 3) and carry bits 4 and 5 as well.
constexpr uint32_t resultChunkFlags = 0x38;

} // namespace

ChunkHeader::Ptr_t createChunkHeader(tickType timestamp, const std::string& name) {
  auto header = ChunkHeader::create();
  header->systemtime = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  // A new chunk counts as unchanged since creation, so both stamps take the caller's tick value,
  // while systemtime is wall-clock time in microseconds since the epoch.
  header->createdtimestamp = timestamp;
  header->changedtimestamp = timestamp;
  header->flags = resultChunkFlags;
  header->name = name;
  return header;
}

bool updateStringFromParam(std::string& target, const impl::ModuleParamString& param) {
  std::string value = param.value();
  if (value == target) {
    return false;
  }
  target = std::move(value);
  return true;
}

} // namespace vextro
