// The precompensation advisor's link to its device: the sample clock, the
// waveform descriptors of the selected AWG core and the loading of one of
// its waves.

#include "CoreModule/PrecompensationAdvisor/PrecompAdvisorImpl.hpp"

#include "CoreModule/PrecompensationAdvisor/AwgWaveDescriptors.hpp"
#include "CoreNode/qvData.hpp"
#include "HtmlText.hpp"
#include "Logger.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>

#include <algorithm>
#include <cmath>

namespace vextro {
namespace impl {

namespace precomp_device {

// The wildcard paths serve to drop subscriptions without knowing which device or AWG was selected
// before.
const std::string allSampleClocks = "/*/system/clocks/sampleclock/freq";
const std::string sampleClock = "/$device$/system/clocks/sampleclock/freq";
const std::string allDescriptors = "/$device$/awgs/*/waveform/descriptors";
const std::string descriptors = "/$device$/awgs/$index$/waveform/descriptors";
const std::string wave = "/$device$/awgs/$AWGindex$/waveform/waves/$waveIndex$";

constexpr double pollDuration = 0.1;
constexpr uint32_t pollTimeoutMs = 50;

/// The newest sample of a vector node; null when it holds none.
const CoreVectorData* newestVector(const qvData<CoreVectorData>& node) {
  if (node.empty() || node.lastDataChunk()->samples.empty()) {
    return nullptr;
  }
  return &node.lastDataChunk()->samples.back();
}

void logNotAVector(const std::string& path) {
  QV_LOG(error) << "Node " << path << " is not a vector node; precompensationAdvisor ignores it.";
}

} // namespace precomp_device

// Unsubscribing comes first: the wildcard also matches the new device's clock and would cancel a
// subscription made before it. The descriptors path depends on the device too, hence the call to
// onChangeAwgIndex, which returns at once for an empty device.
void PrecompAdvisorImpl::onChangeDevice() {
  connection().unsubscribe(precomp_device::allSampleClocks);
  // An empty device names no node to subscribe.
  if (!m_device->value().empty()) {
    const std::string clock = devicePath(precomp_device::sampleClock);
    connection().subscribe(clock);
    connection().getAsEvent(clock);
  }
  onChangeAwgIndex();
}

void PrecompAdvisorImpl::onChangeAwgIndex() {
  if (m_device->value().empty()) {
    return;
  }
  // The wildcard covers the selected AWG as well, so this has to precede the new subscription.
  connection().unsubscribe(devicePath(precomp_device::allDescriptors));
  connection().subscribe(devicePath(precomp_device::descriptors));
}

// The wave index takes effect in readDescriptors, so a new index needs the descriptors to arrive
// once more.
void PrecompAdvisorImpl::onChangeWaveIndex() {
  requestDescriptors();
}

void PrecompAdvisorImpl::requestDescriptors() {
  if (!m_device->value().empty()) {
    connection().getAsEvent(devicePath(precomp_device::descriptors));
  }
}

// A single poll serves both the clock and the descriptors. The clock is handled first, so a wave
// loaded from the same poll is computed after the sampling frequency has been set. For a source
// other than the AWG, polled descriptors are dropped.
void PrecompAdvisorImpl::followDevice() {
  CoreNodeTree tree;
  connection().poll(precomp_device::pollDuration, precomp_device::pollTimeoutMs, tree, 0, 1);
  const std::string clock = devicePath(precomp_device::sampleClock);
  // The polled tree holds its paths in lower case.
  if (tree.count(boost::algorithm::to_lower_copy(clock)) != 0) {
    takeSampleClock();
  }
  if (m_source->value() == SOURCE_AWG) {
    readDescriptors(tree);
  }
}

void PrecompAdvisorImpl::takeSampleClock() {
  const std::string clock = devicePath(precomp_device::sampleClock);
  const double fs = connection().getDouble(clock);
  if (!(std::isfinite(fs) && fs > 0.0)) {
    QV_LOG(warning) << "Sample clock " << fs << " Hz of " << clock
                    << " ignored by precompensationAdvisor: not a positive frequency.";
    return;
  }
  m_samplingFreq->warnIfDeprecated();
  m_samplingFreq->set(fs);
}

// Picks the selected wave from the polled descriptors and loads it. Where a step finds nothing
// usable it returns early and leaves the current wave as it is.
void PrecompAdvisorImpl::readDescriptors(const CoreNodeTree& tree) {
  const auto found = tree.find(boost::algorithm::to_lower_copy(devicePath(precomp_device::descriptors)));
  if (found == tree.end()) {
    return;
  }
  const auto node = qvData<CoreVectorData>::sameType(found->second);
  if (!node) {
    precomp_device::logNotAVector(found->first);
    return;
  }
  const CoreVectorData* sample = precomp_device::newestVector(*node);
  if (sample == nullptr) {
    return;
  }
  std::string text(sample->vector->begin(), sample->vector->end());
  // Escaped before the parser sees it, so the log lines and error messages that quote the text
  // carry the escaped form.
  escapeHtml(text);
  const AwgWaveDescriptors descriptors(text);
  if (!descriptors.parsed()) {
    QV_LOG(error) << "Error parsing JSON: (" << text
                  << ") in precompensationAdvisor. Message: " << descriptors.parseError();
    return;
  }
  AwgWaveDescriptor wave;
  try {
    const size_t count = descriptors.waveCount();
    if (count == 0) {
      QV_LOG(warning) << "No AWG waves on the device.";
      return;
    }
    // The cast turns a negative index into a huge one, so it is corrected as well. With 3 waves,
    // index 5 or -1 becomes 2, and the value is read again below.
    if (static_cast<uint64_t>(m_waveIndex->value()) >= count) {
      // Its callback asks for the descriptors again.
      m_waveIndex->warnIfDeprecated();
      m_waveIndex->set(static_cast<int64_t>(count - 1));
    }
    wave = descriptors.wave(static_cast<size_t>(m_waveIndex->value()));
  } catch (const QVException& e) {
    // The module goes on serving; the wave loaded before stays.
    QV_LOG(error) << "AWG waveform descriptors ignored by precompensationAdvisor: " << e.what();
    return;
  }
  // A negative length becomes 2147483648 or more through the cast, so it counts as very long
  // instead of slipping under the limit.
  if (static_cast<uint32_t>(wave.length) > static_cast<uint64_t>(maxWaveLength)) {
    QV_LOG(warning) << "AWG wave is too long to be loaded into Precompensation Advisor. Length: "
                    << wave.length << ". Maximum allowed: " << maxWaveLength;
    return;
  }
  // Without channels there is nothing to decode, and without markers the stride in
  // decodeAwgChannel would be 0.
  if (wave.channels != 0) {
    readAwgWave(wave.channels, wave.markers);
  }
}

// Fetches the wave and recomputes everything that depends on it. If no sample arrives, m_awgWave
// keeps its former content and the waves are made from that.
void PrecompAdvisorImpl::readAwgWave(int32_t channels, bool markers) {
  const std::string path = devicePath(precomp_device::wave);
  const std::vector<qvNode::Ptr_t> nodes = connection().get(path, 1);
  if (nodes.empty()) {
    QV_LOG(warning) << "No AWG wave at " << path << "; precompensationAdvisor keeps the wave loaded before.";
  } else if (const auto node = qvData<CoreVectorData>::sameType(nodes.front())) {
    if (const CoreVectorData* sample = precomp_device::newestVector(*node)) {
      m_awgWave = decodeAwgChannel(*sample->vector, channels, markers, m_awgIndex->value());
      makeAwgWave();
      // A length that changes runs its callback, which makes the waves.
      if (!setLength(m_awgWave.size())) {
        updateLatency();
        computeWaves();
      }
      return;
    }
  } else {
    precomp_device::logNotAVector(path);
  }
  // Reached when there is no node, the node is not a vector, or it holds no sample.
  makeAwgWave();
  updateLatency();
  computeWaves();
}

} // namespace impl
} // namespace vextro
