// Chunks of scope records become a list with one dict per record; the
// samples become a 2-D "wave" array, one row or column per channel.

#include "ChunkConversions.hpp"

#include "NumpyArray.hpp"
#include "PythonValues.hpp"
#include "RecordDictList.hpp"

#include "CoreNode/ScopeWaveFields.hpp"
#include "Logger.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace vextro {

using python::ArrayShape;
using python::NumpyArray;
using python::NumpyType;

namespace {

/// Header flag bit of a record whose sample count is totalsamples.
constexpr uint8_t scopeTotalSamplesFlag = 8;

/// Formats 0 to 2: one block of L / c samples per channel, as rows of
/// (c, n). Each row takes what its own block holds, the rest is 0. The
/// array starts zeroed and takes only the blocks of samples that are not
/// zero, so a record's untouched zeros stay untouched pages here too.
template <class S, class Buffer>
boost::python::object blockWave(const Buffer& samples, uint64_t c, uint64_t n) {
  NumpyArray array(NumpyType<S>::value, ArrayShape::matrix(c, n), true);
  S* out = array.data<S>();
  const size_t block = c == 0 ? 0 : samples.size() / c;
  const size_t copied = static_cast<size_t>(std::min<uint64_t>(n, block));
  for (size_t k = 0; k < c; ++k) {
    scope_buffer::copyNonZeroBlocks(out + k * n, samples.data() + k * block, copied * sizeof(S));
  }
  return array.object();
}

/// Formats 4 to 6: channels interleaved sample by sample, as (n, c).
template <class S, class Buffer>
boost::python::object interleavedWave(const Buffer& samples, uint64_t c, uint64_t n) {
  NumpyArray array(NumpyType<S>::value, ArrayShape::matrix(n, c));
  S* out = array.data<S>();
  const size_t copied = std::min(array.size(), samples.size());
  std::copy_n(samples.data(), copied, out);
  std::fill(out + copied, out + array.size(), S{});
  return array.object();
}

boost::python::object scopeSamples(const qvScopeWave& wave) {
  const uint64_t n = (wave.flags & scopeTotalSamplesFlag) != 0 ? wave.totalsamples : wave.samplecount;
  const uint64_t c = wave.enabledchannels;
  switch (wave.sampleformat) {
  case 0:
    return blockWave<int16_t>(wave.wave16, c, n);
  case 1:
    return blockWave<int32_t>(wave.wave32, c, n);
  case 2:
    return blockWave<float>(wave.waveFloat, c, n);
  case 4:
    return interleavedWave<int16_t>(wave.wave16, c, n);
  case 5:
    return interleavedWave<int32_t>(wave.wave32, c, n);
  case 6:
    return interleavedWave<float>(wave.waveFloat, c, n);
  default:
    QV_LOG(error) << "Unknown scope sample format in QVAPIInterfacePython.";
    return boost::python::object();
  }
}

/// The four per-channel settings of a record, stored bit for bit; the
/// unsigned bytes as int8.
template <class In> boost::python::object channelArray(const In (&values)[4]) {
  using Out = std::conditional_t<std::is_same<In, uint8_t>::value, int8_t, In>;
  static_assert(sizeof(Out) == sizeof(In), "per-channel settings are copied bit for bit");
  return python::copyToNumpyArray(NumpyType<Out>::value, values, 4);
}

template <class T> boost::python::object fieldValue(const T& value) {
  if constexpr (std::is_array<T>::value) {
    return channelArray(value);
  } else {
    return scalarFieldValue(value);
  }
}

void scopeWaveToDict(boost::python::dict& d, const qvScopeWave& wave) {
  d["wave"] = scopeSamples(wave);
  recordfields::forEachField<pythonScopeFields>([&](auto f) { d[f.name] = fieldValue(wave.*f.member); });
}

/// Records of the old scope stream (value type 4), which carry one channel.
void oldScopeWaveToDict(boost::python::dict& d, const qvScopeWave& wave) {
  d["wave"] = python::copyToNumpyArray(NPY_SHORT, wave.wave16.data(), wave.wave16.size());
  recordfields::forEachField<pythonOldScopeFields>([&](auto f) {
    d[recordfields::valueFor(oldScopeNames, f.id, f.name)] = fieldValue(oldScopeValue(wave.*f.member));
  });
}

} // namespace

boost::python::object scopeChunkToPython(const qvDataChunk<qvScopeWave>& chunk, bool timestamped) {
  return recordDictList(chunk, timestamped ? scopeWaveToDict : oldScopeWaveToDict);
}

} // namespace vextro
