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

enum class SweeperField { QV_SWEEPER_WAVE_FIELDS(QV_RECORD_FIELD_ID) count };
enum class SpectrumField { QV_SPECTRUM_WAVE_FIELDS(QV_RECORD_FIELD_ID) count };
enum class AdvisorField { QV_ADVISOR_WAVE_FIELDS(QV_RECORD_FIELD_ID) count };

namespace recordfields {

#define QV_RESULT_FIELD(Record, IdType, member_, type_)                                                      \
  template <> struct RecordField<IdType::member_> { QV_RECORD_FIELD_BODY(Record, IdType, member_, type_) };
#define QV_SWEEPER_FIELD(member, type) QV_RESULT_FIELD(CoreSweeperWave, SweeperField, member, type)
#define QV_SPECTRUM_FIELD(member, type) QV_RESULT_FIELD(CoreSpectrumWave, SpectrumField, member, type)
#define QV_ADVISOR_FIELD(member, type) QV_RESULT_FIELD(CoreAdvisorWave, AdvisorField, member, type)
QV_SWEEPER_WAVE_FIELDS(QV_SWEEPER_FIELD)
QV_SPECTRUM_WAVE_FIELDS(QV_SPECTRUM_FIELD)
QV_ADVISOR_WAVE_FIELDS(QV_ADVISOR_FIELD)
#undef QV_ADVISOR_FIELD
#undef QV_SPECTRUM_FIELD
#undef QV_SWEEPER_FIELD
#undef QV_RESULT_FIELD

} // namespace recordfields

/// Every header field of each wave in record order: the order of the MAT
/// struct fields (before the columns) and of the Python keys.
#define QV_SWEEPER_FIELD_IN_ORDER(member, type) SweeperField::member,
#define QV_SPECTRUM_FIELD_IN_ORDER(member, type) SpectrumField::member,
#define QV_ADVISOR_FIELD_IN_ORDER(member, type) AdvisorField::member,
inline constexpr SweeperField allSweeperFields[] = {QV_SWEEPER_WAVE_FIELDS(QV_SWEEPER_FIELD_IN_ORDER)};
inline constexpr SpectrumField allSpectrumFields[] = {QV_SPECTRUM_WAVE_FIELDS(QV_SPECTRUM_FIELD_IN_ORDER)};
inline constexpr AdvisorField allAdvisorFields[] = {QV_ADVISOR_WAVE_FIELDS(QV_ADVISOR_FIELD_IN_ORDER)};
#undef QV_ADVISOR_FIELD_IN_ORDER
#undef QV_SPECTRUM_FIELD_IN_ORDER
#undef QV_SWEEPER_FIELD_IN_ORDER
static_assert(recordfields::coversEveryField(allSweeperFields), "sweeper fields");
static_assert(recordfields::coversEveryField(allSpectrumFields), "spectrum fields");
static_assert(recordfields::coversEveryField(allAdvisorFields), "advisor fields");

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
