#pragma once
// The header fields of the sweeper, spectrum and advisor waves, each once:
// member (and the name files and Python give it) and element type. Their
// named columns are no fields here: every format writes them by name.

#include "CoreNode/CoreAdvisorWave.hpp"
#include "CoreNode/CoreSpectrumWave.hpp"
#include "CoreNode/CoreSweeperWave.hpp"
#include "CoreNode/RecordFields.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace vextro {

/// X(member, type) for the fields every result wave starts with.
#define QV_RESULT_WAVE_FIELDS(X)                                                                             \
  X(timestamp, tickType)                                                                                     \
  X(samplecount, size_t)                                                                                     \
  X(flags, uint8_t)                                                                                          \
  X(sampleformat, uint8_t)

/// X(member, type) once per header field of each wave, in record order.
#define QV_SWEEPER_WAVE_FIELDS(X)                                                                            \
  QV_RESULT_WAVE_FIELDS(X)                                                                                   \
  X(sweepmode, uint8_t)                                                                                      \
  X(bandwidthmode, uint8_t)

#define QV_SPECTRUM_WAVE_FIELDS(X)                                                                           \
  QV_RESULT_WAVE_FIELDS(X)                                                                                   \
  X(spectrummode, uint8_t)                                                                                   \
  X(window, uint8_t)                                                                                         \
  X(bandwidth, double)                                                                                       \
  X(rate, double)                                                                                            \
  X(center, double)                                                                                          \
  X(resolution, double)                                                                                      \
  X(aliasingreject, double)                                                                                  \
  X(nenbw, double)                                                                                           \
  X(overlap, double)

#define QV_ADVISOR_WAVE_FIELDS(X) QV_RESULT_WAVE_FIELDS(X)

QV_RECORD_FIELD_LIST(CoreSweeperWave, SweeperField, QV_SWEEPER_WAVE_FIELDS)
QV_RECORD_FIELD_LIST(CoreSpectrumWave, SpectrumField, QV_SPECTRUM_WAVE_FIELDS)
QV_RECORD_FIELD_LIST(CoreAdvisorWave, AdvisorField, QV_ADVISOR_WAVE_FIELDS)

/// Every header field of each wave in record order: the order of the MAT
/// struct fields (before the columns) and of the Python keys.
inline constexpr auto& allSweeperFields = recordfields::FieldList<SweeperField>::all;
inline constexpr auto& allSpectrumFields = recordfields::FieldList<SpectrumField>::all;
inline constexpr auto& allAdvisorFields = recordfields::FieldList<AdvisorField>::all;

// What HDF5 keeps where, in its order.

/// A sweep keeps its timestamp as a column and the other fields in the
/// "sweeperheader" record, laid out in this order.
inline constexpr SweeperField hdf5SweeperColumnFields[] = {SweeperField::timestamp};
inline constexpr SweeperField hdf5SweeperHeaderFields[] = {
    SweeperField::samplecount, SweeperField::flags, SweeperField::sampleformat, SweeperField::sweepmode,
    SweeperField::bandwidthmode};
static_assert(recordfields::coversEveryField(hdf5SweeperHeaderFields, hdf5SweeperColumnFields),
              "HDF5 sweeper fields");

/// Spectrum and advisor columns of their fields, some before and some
/// after the named columns; all but the timestamp below "moduleheader/".
inline constexpr const char hdf5ModuleHeaderPrefix[] = "moduleheader/";

inline constexpr SpectrumField hdf5SpectrumFieldsBeforeColumns[] = {
    SpectrumField::bandwidth,      SpectrumField::rate,  SpectrumField::center, SpectrumField::resolution,
    SpectrumField::aliasingreject, SpectrumField::nenbw, SpectrumField::overlap};
inline constexpr SpectrumField hdf5SpectrumFieldsAfterColumns[] = {
    SpectrumField::flags,  SpectrumField::sampleformat, SpectrumField::spectrummode,
    SpectrumField::window, SpectrumField::timestamp,    SpectrumField::samplecount};
static_assert(recordfields::coversEveryField(hdf5SpectrumFieldsBeforeColumns, hdf5SpectrumFieldsAfterColumns),
              "HDF5 spectrum fields");
inline constexpr SpectrumField hdf5SpectrumUnprefixed[] = {SpectrumField::timestamp};

inline constexpr AdvisorField hdf5AdvisorFieldsAfterColumns[] = {
    AdvisorField::flags, AdvisorField::sampleformat, AdvisorField::timestamp, AdvisorField::samplecount};
static_assert(recordfields::coversEveryField(hdf5AdvisorFieldsAfterColumns), "HDF5 advisor fields");
inline constexpr AdvisorField hdf5AdvisorUnprefixed[] = {AdvisorField::timestamp};

/// Python names the sweep's own flags "sweeperflags" when a column is
/// named "flags", so that neither is lost.
inline constexpr std::pair<SweeperField, const char*> pythonSweeperNamesBesideColumn[] = {
    {SweeperField::flags, "sweeperflags"}};

} // namespace vextro
