#pragma once
// The engine the random waveform functions draw from: one 64-bit Mersenne
// Twister for the whole process, seeded with 5489 at load and by every
// compilation's set-up. Compilations on several module threads share it, so
// it is reached only through a lock that a random function holds for its
// whole run and a reseeding for its one step.

#include <cstdint>
#include <mutex>
#include <random>

namespace vextro {

class RandomEngineLock {
public:
  /// Waits for the process-wide engine.
  RandomEngineLock();
  RandomEngineLock(const RandomEngineLock&) = delete;
  RandomEngineLock& operator=(const RandomEngineLock&) = delete;

  std::mt19937_64& engine() { return *m_engine; }
  /// The standard seeding from one 64-bit value.
  void seed(uint64_t value) { m_engine->seed(value); }
  /// A seed of two 32-bit words of the operating system's random device.
  void seedFromDevice();

private:
  std::unique_lock<std::mutex> m_lock;
  std::mt19937_64* m_engine;
};

} // namespace vextro
