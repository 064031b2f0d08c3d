#pragma once
// The zoom FFT module ("zoomFFT"): spectra of the demodulator samples of one
// device. Every subscribed demodulator sample node gets a BinaryFFT at
// execute; its spectra grow from 16 points to 2^bit points while its ring
// fills, then every full-length spectrum completes a loop. The result node
// of a demodulator (its lower-cased sample path) holds one chunk per loop,
// the chunk's one wave overwritten by every spectrum of that loop. The
// module finishes after "loopcount" loops unless "endless" is set.
//
// The demodulator's "order" and "timeconstant" nodes are subscribed with
// its sample node; a new value of either restarts its spectrum.

#include "CoreModule/CoreBaseImpl.hpp"
#include "CoreModule/ModuleSave.hpp"
#include "CoreModule/ZoomFFT/BinaryFFT.hpp"
#include "QVEvent.hpp"

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace impl {

struct ZoomFFTDemodSettings {
  bool subscribed = false;
  uint64_t filterOrder = 1;
  double timeConstant = std::numeric_limits<double>::quiet_NaN();
};

class ZoomFFTModuleImpl : public CoreBaseImpl {
public:
  /// Demodulator indices from here on are refused: they would only grow the
  /// settings records.
  static constexpr uint64_t maxDemodCount = 256;
  /// The limits of "bit": 16 points at least, a ring of 2^24 samples at most.
  static constexpr int64_t minBit = 4;
  static constexpr int64_t maxBit = 24;

  ZoomFFTModuleImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port, uint32_t apiLevel,
                    const std::string& baseDirectory, const std::string& sessionName);
  ~ZoomFFTModuleImpl() override;

  /// Real-time priority for the module thread; starts the background saver.
  void onStart() override;
  void run() override;
  /// The length of the last spectrum over 2^bit.
  double progress() override;
  bool changedSince(uint64_t& lastSeen) override;
  /// Finished: a copy of the results (the nodes shared). Else waits for the
  /// run step to hand the results over; a loop in progress stays in the
  /// module as a copy, so the next read returns it further updated.
  void readSpecifics(CoreNodeTree& tree) override;
  /// Flushes the connection before subscribing; a failure is a warning.
  void prepareSubscribe() override;
  /// A demodulator sample node marks its demodulator subscribed and
  /// subscribes its "order" and "timeconstant" nodes. Refuses demodulator
  /// indices from maxDemodCount on (error log); accepts everything else.
  bool onSubscribe(const PathSignalPair& node, bool internal, std::shared_ptr<ModuleSigInfo>& info) override;
  void onUnsubscribe(const PathSignalPair& node, const std::shared_ptr<ModuleSigInfo>& info, bool internal) override;
  /// A BinaryFFT per subscribed demodulator, with its filter settings read
  /// from the device; the results start empty.
  void resetState() override;
  /// Queues "zoomFFT/save/filename" = `fileName`, then "zoomFFT/save/save" = 1.
  void save(const std::string& fileName) override;

  // Parameter handlers.

  void onChangeDevice();
  /// Holds "overlap" within 0 to 0.99 (NaN: 0).
  void onChangeOverlap();
  void onChangeSetting();

private:
  enum class DemodPath { other, refused, demod };
  /// Whether `path` is a demodulator sample node ("/dev8/demods/3/sample":
  /// `index` 3); an index not below maxDemodCount is refused (error log).
  DemodPath demodIndexOf(const std::string& path, uint64_t& index, bool logMatch) const;
  void processEvent();
  void processSamples(const std::string& path);
  void processSetting(const std::string& path);
  /// Step 3 of a spectrum: into the result node of `path`, loops counted.
  void writeSpectrum(const std::string& path, BinaryFFT& fft);
  void handOverResults();

  std::atomic<double> m_progress{0.0};
  bool m_lastResultComplete = true;
  std::shared_ptr<QVEvent> m_eventBuffer = std::make_shared<QVEvent>();
  double m_timeBase = 4.761904761904762e-9;
  CoreNodeTree m_results;
  CoreNodeTree m_transferTree;
  uint64_t m_loopCounter = 0;
  std::string m_demodPrefix;
  std::map<std::string, std::shared_ptr<BinaryFFT>> m_ffts;
  std::string m_device;
  uint64_t m_bit = 15;
  uint64_t m_mode = 0;
  uint64_t m_loopCount = 1;
  bool m_endless = false;
  bool m_absolute = false;
  double m_overlap = 0.0;
  double m_settlingTime = 0.0;
  double m_settlingTimeConstants = 0.0;
  uint32_t m_window = 1;
  std::vector<ZoomFFTDemodSettings> m_demods = std::vector<ZoomFFTDemodSettings>(8);
  std::atomic<uint64_t> m_lastDataTimestamp{0};

  std::shared_ptr<ModuleParamString> m_deviceParam;
  std::shared_ptr<ModuleParamInt> m_bitParam;
  std::shared_ptr<ModuleParamDouble> m_overlapParam;
  std::shared_ptr<ModuleParamInt> m_modeParam;
  std::shared_ptr<ModuleParamInt> m_loopCountParam;
  std::shared_ptr<ModuleParamInt> m_endlessParam;
  std::shared_ptr<ModuleParamInt> m_absoluteParam;
  std::shared_ptr<ModuleParamDouble> m_settlingTimeParam;
  std::shared_ptr<ModuleParamDouble> m_settlingTimeConstantsParam;
  std::shared_ptr<ModuleParamInt> m_windowParam;

  /// The common "save/" parameters and the background saver
  /// "SaveBackgroundSpectrum".
  ModuleSave m_saving;
};

} // namespace impl
} // namespace vextro
