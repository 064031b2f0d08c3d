#include "Waveform/RandomEngine.hpp"

namespace vextro {

std::mt19937_64& randomEngine() {
  thread_local std::mt19937_64 engine;
  return engine;
}

} // namespace vextro
