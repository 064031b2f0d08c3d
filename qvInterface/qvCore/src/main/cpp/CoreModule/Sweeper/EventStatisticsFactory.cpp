/*
 * Chooses the statistics object for a signal from the value type of its events. The flag passed on
 * tells whether the records count as timestamped, and the number sets the size of the accumulator
 * vector. That number must be at least what update writes for the type, or the first counted
 * sample throws.
 */
#include "CoreModule/Sweeper/EventStatisticsFactory.hpp"

#include "QVException.hpp"

#include <string>

namespace vextro {

namespace {

template <class T> std::shared_ptr<EventStatisticsBase> make(bool timestamped, size_t accumulators) {
  return std::make_shared<EventStatistics<T>>(timestamped, accumulators);
}

} // namespace

std::shared_ptr<EventStatisticsBase> makeEventStatistics(uint32_t valueType, QVAPIVersion_enum apiLevel,
                                                         uint64_t deviceIndex, uint64_t channelIndex,
                                                         bool phaseUnwrap) {
  switch (valueType) {
  case VT_DOUBLE:
    return make<double>(false, 1);
  case VT_INTEGER:
    return make<long>(false, 1);
  case VT_DEMOD_SAMPLE:
    // Demodulator and impedance signals carry their device and channel index, because the point
    // loop looks up the required sample count with them.
    return std::make_shared<EventStatistics<qvDemodSample>>(true, 8, deviceIndex, channelIndex, phaseUnwrap);
  case VT_SCOPE_WAVE_OLD:
    return make<qvScopeWave>(false, 1);
  case VT_AUXIN_SAMPLE:
    return make<qvAuxInSample>(true, 2);
  case VT_DIO_SAMPLE:
    return make<qvDioSample>(true, 1);
  case VT_BYTE_ARRAY:
    return make<std::string>(false, 1);
  case VT_PWA_WAVE:
    return make<qvPwaWave>(true, 1);
  case VT_TREE_CHANGE_OLD:
    return make<qvTreeChanged>(false, 1);
  case VT_DOUBLE_TS:
    return make<double>(true, 1);
  case VT_INTEGER_TS:
    return make<long>(true, 1);
  case VT_SCOPE_WAVE:
  case VT_SCOPE_WAVE_EX:
    return make<qvScopeWave>(true, 1);
  case VT_BYTE_ARRAY_TS:
    // Above API level 5 the same value type is read as a different record class.
    return apiLevel <= QV_API_LEVEL5 ? make<std::string>(true, 1) : make<CoreString>(true, 1);
  case VT_COUNTER_SAMPLE:
    return make<CoreCounterSample>(true, 1);
  case VT_TREE_CHANGE:
    return make<qvTreeChanged>(true, 1);
  case VT_ASYNC_REPLY:
    return make<CoreAsyncReply>(true, 1);
  case VT_VECTOR_DATA:
    return make<CoreVectorData>(true, 1);
  case VT_IMPEDANCE_SAMPLE:
    return std::make_shared<EventStatistics<CoreImpedanceSample>>(true, 11, deviceIndex, channelIndex,
                                                                  phaseUnwrap);
  default:
    // A value type without a case throws, so the caller does not get a null pointer.
    QV_THROW(QVException("Unknown event type."));
  }
}

} // namespace vextro
