#pragma once
// The engine the random waveform functions draw from: one MT19937-64 for
// the whole process, seeded with 5489 at load and by every compilation's
// set-up. Compilations on several module threads share it, so
// it is reached only through a lock that a random function holds for its
// whole run and a reseeding for its one step.

#include "Waveform/MersenneTwister64.hpp"

#include <cstdint>
#include <mutex>

namespace vextro {

class RandomEngineLock {
public:
  /// Waits for the process-wide engine.
  RandomEngineLock();
  RandomEngineLock(const RandomEngineLock&) = delete;
  RandomEngineLock& operator=(const RandomEngineLock&) = delete;

  MersenneTwister64& engine() { return *m_engine; }
  /// The standard seeding from one 64-bit value.
  void seed(uint64_t value) { m_engine->seed(value); }
  /// A seed of two 32-bit words of the operating system's random device.
  void seedFromDevice();

private:
  std::unique_lock<std::mutex> m_lock;
  MersenneTwister64* m_engine;
};

} // namespace vextro
