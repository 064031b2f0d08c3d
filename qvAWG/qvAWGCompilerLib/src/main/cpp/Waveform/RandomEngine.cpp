#include "Waveform/RandomEngine.hpp"

namespace vextro {

namespace {

struct SharedRandomEngine {
  std::mutex mutex;
  std::mt19937_64 engine;
};

SharedRandomEngine& sharedRandomEngine() {
  static SharedRandomEngine shared;
  return shared;
}

} // namespace

RandomEngineLock::RandomEngineLock()
    : m_lock(sharedRandomEngine().mutex), m_engine(&sharedRandomEngine().engine) {}

void RandomEngineLock::seedFromDevice() {
  std::random_device device;
  const uint64_t high = device();
  seed(high << 32 | device());
}

} // namespace vextro
