/*
 * Hands out malloc buffers and keeps them in a map, so that those not released are freed with the
 * repository.
 */
#include "CoreModule/PointerRepository.hpp"

#include "Logger.hpp"

#include <cstdlib>
#include <new>

namespace vextro {

PointerRepository::~PointerRepository() {
  if (!m_buffers.empty()) {
    // An exception from logging must not leave the destructor, as that would end the program.
    try {
      QV_LOG(error) << "Memory leak detected: " << m_buffers.size()
                    << " pointers are still in repository on lifecycle end. Will be freed forcibly.";
    } catch (...) {
    }
  }
  for (const auto& entry : m_buffers) {
    std::free(entry.first);
  }
}

void* PointerRepository::allocate(size_t bytes) {
  // malloc(0) may return null, which would look like a failure.
  void* buffer = std::malloc(bytes == 0 ? 1 : bytes);
  if (!buffer) {
    throw std::bad_alloc();
  }
  try {
    m_buffers.emplace(buffer, bytes);
  } catch (...) {
    std::free(buffer);
    throw;
  }
  return buffer;
}

void PointerRepository::release(void* buffer) {
  const auto it = m_buffers.find(buffer);
  if (it != m_buffers.end()) {
    std::free(it->first);
    m_buffers.erase(it);
  }
}

} // namespace vextro
