#pragma once
// The engine the random waveform functions draw from. Each thread has its
// own, so a compilation's noise does not depend on another module compiling
// at the same time; a compilation's set-up seeds it with 5489.

#include <random>

namespace vextro {

/// The calling thread's engine, seeded with 5489 until reseeded.
std::mt19937_64& randomEngine();

} // namespace vextro
