/*
 * Gives callers locked access to one process-wide random engine, held together with its mutex in a
 * function-local static that is built on first use.
 */
#include "Waveform/RandomEngine.hpp"

#include <random>

namespace vextro {

namespace {

struct SharedRandomEngine {
  std::mutex mutex;
  MersenneTwister64 engine;
};

SharedRandomEngine& sharedRandomEngine() {
  static SharedRandomEngine shared;
  return shared;
}

} // namespace

RandomEngineLock::RandomEngineLock()
    : m_lock(sharedRandomEngine().mutex), m_engine(&sharedRandomEngine().engine) {}

void RandomEngineLock::seedFromDevice() {
  // Two draws form the halves of a 64-bit seed.
  std::random_device device;
  const uint64_t high = device();
  seed(high << 32 | device());
}

} // namespace vextro
