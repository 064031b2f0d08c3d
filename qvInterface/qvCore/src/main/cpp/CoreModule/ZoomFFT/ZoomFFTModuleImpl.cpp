// The zoom FFT module's parameters, subscriptions and reset; the run step is
// in ZoomFFTRunStep.cpp.

#include "CoreModule/ZoomFFT/ZoomFFTModuleImpl.hpp"

#include "Logger.hpp"
#include "PathSignalPair.hpp"
#include "PlaceholderMap.hpp"
#include "QVException.hpp"
#include "Save/SaveBackground.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>
#include <boost/regex.hpp>

#include <algorithm>

namespace vextro {
namespace impl {

namespace zoomfft_module {

// Real-time first-in-first-out scheduling.
constexpr QVBaseImpl::QVPriority realTimePriority = 1;
constexpr double maxOverlap = 0.99;

// The second group is the demodulator number, 3 in /dev1234/demods/3/sample. The pattern is
// anchored at the end only and ignores case.
const boost::regex demodSampleRegex("(\\/dev[0-9]+\\/demods\\/([0-9]+)\\/)sample$", boost::regex::icase);

ModuleParamLimits<int64_t> bitLimits() {
  ModuleParamLimits<int64_t> limits;
  limits.minimum = ZoomFFTModuleImpl::minBit;
  limits.maximum = ZoomFFTModuleImpl::maxBit;
  return limits;
}

} // namespace zoomfft_module

// Binds each parameter to its member and handler. Loop count and endless have no handler, so
// changing them does not reset a running measurement; the run step reads their current values
// after each full spectrum.
ZoomFFTModuleImpl::ZoomFFTModuleImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                                     uint32_t apiLevel, const std::string& baseDirectory,
                                     const std::string& sessionName)
    : CoreBaseImpl("zoomFFT", threadContext, host, port, apiLevel, baseDirectory, sessionName),
      m_saving(boost::make_shared<SaveBackground>("SaveBackgroundSpectrum", threadContext, sessionName), *this,
               "zoomFFT") {
  using Self = ZoomFFTModuleImpl;
  const auto setting = &Self::onChangeSetting;
  bindStringParam(m_deviceParam, "device", m_device, &Self::onChangeDevice);
  bindUInt64Param(m_bitParam, "bit", m_bit, setting, zoomfft_module::bitLimits());
  bindDoubleParam(m_overlapParam, "overlap", m_overlap, &Self::onChangeOverlap);
  bindUInt64Param(m_modeParam, "mode", m_mode, setting);
  bindUInt64ParamNoCallback(m_loopCountParam, "loopcount", m_loopCount);
  bindBoolParamNoCallback(m_endlessParam, "endless", m_endless);
  bindBoolParam(m_absoluteParam, "absolute", m_absolute, setting);
  bindDoubleParam(m_settlingTimeParam, "settling/time", m_settlingTime, setting);
  bindDoubleParam(m_settlingTimeConstantsParam, "settling/tc", m_settlingTimeConstants, setting);
  bindUInt32Param(m_windowParam, "window", m_window, setting);
}

ZoomFFTModuleImpl::~ZoomFFTModuleImpl() = default;

void ZoomFFTModuleImpl::onStart() {
  setPriority(zoomfft_module::realTimePriority);
  addChild(m_saving.saver());
}

double ZoomFFTModuleImpl::progress() { return m_progress; }

bool ZoomFFTModuleImpl::changedSince(uint64_t& lastSeen) { return checkChangedSince(lastSeen, m_lastDataTimestamp); }

void ZoomFFTModuleImpl::save(const std::string& fileName) {
  set(moduleName() + "/save/filename", fileName);
  set(moduleName() + "/save/save", int64_t{1});
}

// The time base is fetched before the reset, because resetState copies it into the settings of
// each new BinaryFFT. With an empty device the previous time base stays.
void ZoomFFTModuleImpl::onChangeDevice() {
  if (m_device.empty()) {
    QV_LOG(warning) << "No device available. Will use default value.";
  } else {
    m_timeBase = connection().getTimeBase(PlaceholderMap("device", m_device).replace("/$device$/"));
  }
  resetStateIfRunning();
}

void ZoomFFTModuleImpl::onChangeOverlap() {
  // NaN fails the comparison and becomes 0, as negative values do; 1.5 becomes 0.99. The cap below
  // 1 keeps the number of new samples per full spectrum above zero: at 1024 samples it is about
  // 10.
  const double held = m_overlap >= 0.0 ? std::min(m_overlap, zoomfft_module::maxOverlap) : 0.0;
  if (held != m_overlap) {
    // Published, so a get reads what the spectra use; the set runs this
    // handler again with the held value.
    m_overlapParam->warnIfDeprecated();
    m_overlapParam->set(held);
    // The reset belongs to the nested run of the handler, so it is not repeated here.
    return;
  }
  resetStateIfRunning();
}

void ZoomFFTModuleImpl::onChangeSetting() { resetStateIfRunning(); }

// A failed sync is only logged, so the subscription still goes ahead.
void ZoomFFTModuleImpl::prepareSubscribe() {
  try {
    connection().sync();
  } catch (const QVAPIException&) {
    QV_LOG(warning) << "Flush command failed.";
  }
}

// Tells three cases apart: other is not a demodulator sample path, refused is one whose number is
// out of range, and demod is a usable one. Only with demod may the caller use the index.
ZoomFFTModuleImpl::DemodPath ZoomFFTModuleImpl::demodIndexOf(const std::string& path, uint64_t& index,
                                                             bool logMatch) const {
  boost::smatch match;
  if (!boost::regex_search(path, match, zoomfft_module::demodSampleRegex)) {
    return DemodPath::other;
  }
  if (logMatch) {
    QV_LOG(status) << "what1: " << match[1] << ", what2: " << match[2];
  }
  try {
    index = boost::lexical_cast<uint64_t>(match.str(2));
  } catch (const boost::bad_lexical_cast&) {
    // Digits too long for 64 bits make the cast throw; the replacement value sends them into the
    // range check below.
    index = maxDemodCount;
  }
  if (index >= maxDemodCount) {
    QV_LOG(error) << "Demodulator index " << match[2] << " of " << path << " is out of range (0 to "
                  << maxDemodCount - 1 << ").";
    return DemodPath::refused;
  }
  return DemodPath::demod;
}

// Returns false only for a refused index. Internal subscriptions pass straight through, which also
// covers the two that this method makes itself.
bool ZoomFFTModuleImpl::onSubscribe(const PathSignalPair& node, bool internal, std::shared_ptr<ModuleSigInfo>&) {
  uint64_t index = 0;
  const DemodPath kind = internal ? DemodPath::other : demodIndexOf(node.path, index, true);
  if (kind != DemodPath::demod) {
    return kind == DemodPath::other;
  }
  // The vector is indexed by demodulator number, so subscribing to 3 alone creates entries 0 to 3,
  // with just the last one marked. The range check before it bounds this growth.
  if (index >= m_demods.size()) {
    m_demods.resize(index + 1);
  }
  // Only marks the demodulator; its BinaryFFT is created by resetState.
  m_demods[index].subscribed = true;
  PlaceholderMap placeholders("device", extractDeviceFromPath(node.path));
  placeholders.set("demod", index);
  // Order and time constant are followed as well, because processSetting passes their changes to
  // the spectrum and restarts it.
  handleSubscribe(placeholders.replace("/$device$/demods/$demod$/order"), true);
  handleSubscribe(placeholders.replace("/$device$/demods/$demod$/timeconstant"), true);
  return true;
}

// Undoes onSubscribe for one demodulator: clears the mark and drops the two internal
// subscriptions. The entry itself stays so that the other indices keep their meaning, and its
// BinaryFFT remains until resetState rebuilds the map.
void ZoomFFTModuleImpl::onUnsubscribe(const PathSignalPair& node, const std::shared_ptr<ModuleSigInfo>&,
                                      bool internal) {
  uint64_t index = 0;
  if (internal || node.toString() == "*" || demodIndexOf(node.path, index, false) != DemodPath::demod) {
    return;
  }
  if (index < m_demods.size()) {
    m_demods[index].subscribed = false;
  }
  PlaceholderMap placeholders("device", extractDeviceFromPath(node.path));
  placeholders.set("demod", index);
  handleUnsubscribe(placeholders.replace("/$device$/demods/$demod$/order"), true);
  handleUnsubscribe(placeholders.replace("/$device$/demods/$demod$/timeconstant"), true);
}

// Rebuilds the whole measurement from the current parameters: one new BinaryFFT for each marked
// demodulator, no results and a loop count of zero. Settings are copied into the BinaryFFT, so a
// changed parameter takes effect only through this reset.
void ZoomFFTModuleImpl::resetState() {
  m_progress = 0.0;
  m_ffts.clear();
  if (!m_device.empty()) {
    // Keys as the event paths come: lower case.
    PlaceholderMap placeholders("device", boost::algorithm::to_lower_copy(m_device));
    for (uint64_t i = 0; i < m_demods.size(); ++i) {
      ZoomFFTDemodSettings& demod = m_demods[i];
      if (!demod.subscribed) {
        continue;
      }
      placeholders.set("demod", i);
      // Filter settings are read from the device at each reset; later changes arrive as events.
      demod.timeConstant = connection().getDouble(placeholders.replace("/$device$/demods/$demod$/timeconstant"));
      demod.filterOrder = static_cast<uint64_t>(connection().getInt(placeholders.replace("/$device$/demods/$demod$/order")));
      BinaryFFTSettings settings;
      settings.bit = m_bit;
      settings.mode = m_mode;
      settings.absolute = m_absolute;
      settings.overlap = m_overlap;
      settings.demodIndex = i;
      settings.timeConstant = demod.timeConstant;
      settings.filterOrder = demod.filterOrder;
      settings.timeBase = m_timeBase;
      settings.window = m_window;
      // The key is the full sample path, by which processSamples finds the spectrum for an
      // incoming event.
      m_ffts[placeholders.replace("/$device$/demods/$demod$/sample")] = std::make_shared<BinaryFFT>(settings);
      QV_LOG(debug) << "Will execute zoomFFT on following demodulator " << i;
    }
    // processSetting compares event paths with this prefix and builds the map key from it, so it
    // has to match the start of the keys above.
    m_demodPrefix = placeholders.replace("/$device$/demods");
  }
  m_results.clear();
  m_loopCounter = 0;
}

} // namespace impl
} // namespace vextro
