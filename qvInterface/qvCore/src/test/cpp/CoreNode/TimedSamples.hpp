#pragma once
// Samples that tell themselves apart by one number, for every element type:
// the timestamp of a record, the text of a string, the value of a number.

#include "CoreNode/qvData.hpp"

#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace vextro {
namespace testing {

template <class T> T sampleAt(tickType tick) {
  if constexpr (std::is_same<T, std::string>::value) {
    return std::to_string(tick);
  } else if constexpr (std::is_same<T, unsigned long>::value) {
    return tick;
  } else {
    T sample{};
    sample.timestamp = tick;
    return sample;
  }
}

template <class T> tickType tickOf(const T& sample) {
  if constexpr (std::is_same<T, std::string>::value) {
    return std::stoull(sample);
  } else if constexpr (std::is_same<T, unsigned long>::value) {
    return sample;
  } else {
    return sample.timestamp;
  }
}

template <class T> std::vector<T> samplesAt(std::initializer_list<tickType> ticks) {
  std::vector<T> samples;
  for (tickType tick : ticks) {
    samples.push_back(sampleAt<T>(tick));
  }
  return samples;
}

template <class T> std::vector<tickType> ticksOf(const std::vector<T>& samples) {
  std::vector<tickType> ticks;
  for (const auto& sample : samples) {
    ticks.push_back(tickOf(sample));
  }
  return ticks;
}

/// A timestamped node with one chunk per list of ticks, oldest first.
template <class T> std::shared_ptr<qvData<T>> nodeWithChunks(std::initializer_list<std::initializer_list<tickType>> chunks) {
  auto node = std::make_shared<qvData<T>>(true);
  for (const auto& ticks : chunks) {
    node->grow(1);
    node->lastDataChunk()->samples = samplesAt<T>(ticks);
  }
  return node;
}

} // namespace testing
} // namespace vextro
