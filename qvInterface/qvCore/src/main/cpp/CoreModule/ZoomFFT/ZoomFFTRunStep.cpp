// The zoom FFT module's run step: one polled event per step, demodulator
// samples into their BinaryFFT and the spectra due into the results; a new
// filter setting of a demodulator restarts its spectrum. Reads take the
// results between two steps.

#include "CoreModule/ZoomFFT/ZoomFFTModuleImpl.hpp"

#include "CoreNode/NodeTreeMerge.hpp"
#include "CoreNode/qvData.hpp"
#include "Logger.hpp"
#include "PlaceholderMap.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/thread/lock_guard.hpp>

#include <locale>
#include <thread>

namespace vextro {
namespace impl {

void ZoomFFTModuleImpl::run() {
  handleRequests();
  const QVEvent& event = *m_eventBuffer;
  if (finished() || m_device.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } else {
    connection().pollEventRaw(*m_eventBuffer, 500);
    if (event.valueType == VT_NONE || event.count == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      processEvent();
    }
  }
  m_saving.saveIfRequested(m_results);
  handOverResults();
}

void ZoomFFTModuleImpl::processEvent() {
  const QVEvent& event = *m_eventBuffer;
  std::string path(event.path);
  const std::locale locale;
  for (char& c : path) {
    c = std::tolower(c, locale);
  }
  if (event.valueType == VT_DEMOD_SAMPLE) {
    processSamples(path);
  } else {
    processSetting(path);
  }
}

void ZoomFFTModuleImpl::processSamples(const std::string& path) {
  const auto entry = m_ffts.find(path);
  if (entry == m_ffts.end()) {
    return;
  }
  BinaryFFT& fft = *entry->second;
  fft.takeSamples(*m_eventBuffer);
  std::exception_ptr failure;
  try {
    if (fft.computeDueFFT()) {
      writeSpectrum(path, fft);
    }
  } catch (const QVAPIException&) {
    failure = std::current_exception();
  }
  if (failure) {
    // A mode, window or filter order the FFT cannot take: raised once by the
    // next API call; the measurement stops until the next execute. Stored
    // after the handler has ended, so the caller alone holds the exception.
    storeFailure(std::move(failure));
    setFinished();
  }
}

void ZoomFFTModuleImpl::processSetting(const std::string& path) {
  if (m_demodPrefix.empty() || !boost::algorithm::starts_with(path, m_demodPrefix)) {
    return;
  }
  std::vector<std::string> tokens;
  boost::algorithm::split(tokens, path, boost::algorithm::is_any_of("/"), boost::algorithm::token_compress_on);
  if (tokens.size() != 5) {
    return;
  }
  PlaceholderMap placeholders("demodpath", m_demodPrefix);
  placeholders.set("demod", tokens[3]);
  const auto entry = m_ffts.find(placeholders.replace("$demodpath$/$demod$/sample"));
  if (entry == m_ffts.end()) {
    return;
  }
  BinaryFFT& fft = *entry->second;
  const std::string& leaf = tokens[4];
  if (leaf == "timeconstant") {
    qvData<CoreDouble> value(true);
    value.grow(1);
    value.appendData(*m_eventBuffer);
    fft.setTimeConstant(value.lastValue());
  } else if (leaf == "order") {
    qvData<CoreInteger> value(true);
    value.grow(1);
    value.appendData(*m_eventBuffer);
    const double order = value.lastValue();
    fft.setFilterOrder(order > 0.0 ? static_cast<uint64_t>(order) : 0);
  } else if (leaf != "rate") {
    return;
  }
  fft.restart();
}

void ZoomFFTModuleImpl::writeSpectrum(const std::string& path, BinaryFFT& fft) {
  // A read of the finished results takes them under the module mutex.
  boost::lock_guard<boost::mutex> lock(moduleMutex());
  auto entry = m_results.find(path);
  if (entry == m_results.end()) {
    auto node = std::make_shared<qvData<CoreSpectrumWave>>(true);
    node->setMultiChunk(true);
    node->setEquisampled(true);
    entry = m_results.emplace(path, node).first;
    m_lastResultComplete = false;
  } else if (m_lastResultComplete) {
    // Whatever follows a completed loop opens a new chunk, also the short
    // spectra after a restart: a completed loop is never overwritten.
    appendChunkToAllNodes(m_results);
    m_lastResultComplete = false;
  }
  const auto node = qvData<CoreSpectrumWave>::sameType(entry->second);
  if (node->empty()) {
    node->grow(1);
  }
  auto& samples = node->chunks().back()->samples;
  if (samples.empty()) {
    samples.emplace_back(SPECTRUM_RESULT_ZOOMFFT, fft.capacity());
  }
  fft.fillSpectrumWave(samples.back());
  m_lastDataTimestamp = fft.lastTimestamp();
  if (fft.final()) {
    m_lastResultComplete = true;
    ++m_loopCounter;
    if (!m_endless && m_loopCounter >= m_loopCount) {
      setFinished();
      QV_LOG(status) << "Finished loop " << m_loopCounter << " out of " << m_loopCount;
    }
  }
  node->setLastTimestamp(m_lastDataTimestamp);
  m_progress = static_cast<double>(fft.length()) / static_cast<double>(fft.capacity());
}

void ZoomFFTModuleImpl::handOverResults() {
  serveHandOver(resultTransfer(), [this] {
    m_saving.saveOnRead(m_results);
    m_transferTree.clear();
    if (finished()) {
      if (!m_results.empty()) {
        m_transferTree = m_results;
      }
      return;
    }
    m_transferTree.swap(m_results);
    if (!m_lastResultComplete) {
      // The loop in progress goes on in a copy.
      for (const auto& [path, node] : m_transferTree) {
        qvNode::Ptr_t copy = node->createEmpty();
        node->copyTo(copy, node->chunkCount());
        m_results.emplace(path, copy);
      }
    }
  });
}

void ZoomFFTModuleImpl::readSpecifics(CoreNodeTree& tree) {
  if (finished()) {
    boost::lock_guard<boost::mutex> lock(moduleMutex());
    if (!m_results.empty()) {
      tree = m_results;
    }
    return;
  }
  waitForHandOver(resultTransfer(), tree, m_transferTree, "zoom FFT");
}

} // namespace impl
} // namespace vextro
