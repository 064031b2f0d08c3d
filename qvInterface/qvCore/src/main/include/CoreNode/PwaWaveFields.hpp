#pragma once
// The fields of a periodic-waveform-analyser wave, each once: the header
// fields of the wave and the fields of each of its bins, with member (and
// the name files and Python give it) and element type.

#include "CoreNode/RecordFields.hpp"
#include "CoreNode/qvPwaWave.hpp"

#include <cstdint>
#include <utility>

namespace vextro {

/// X(member, type) once per header field, in record order.
#define QV_PWA_WAVE_FIELDS(X)                                                                                \
  X(timestamp, tickType)                                                                                     \
  X(samplecount, uint64_t)                                                                                   \
  X(frequency, double)                                                                                       \
  X(inputselect, uint32_t)                                                                                   \
  X(oscselect, uint32_t)                                                                                     \
  X(harmonic, uint32_t)                                                                                      \
  X(type, uint8_t)                                                                                           \
  X(mode, uint8_t)                                                                                           \
  X(overflow, uint8_t)                                                                                       \
  X(commensurable, uint8_t)

/// X(member, type) once per bin field, in record order.
#define QV_PWA_BIN_FIELDS(X)                                                                                 \
  X(binphase, double)                                                                                        \
  X(x, double)                                                                                               \
  X(y, double)                                                                                               \
  X(countbin, uint32_t)                                                                                      \
  X(extra0, double)                                                                                          \
  X(extra1, double)

enum class PwaField { QV_PWA_WAVE_FIELDS(QV_RECORD_FIELD_ID) count };
enum class PwaBinField { QV_PWA_BIN_FIELDS(QV_RECORD_FIELD_ID) count };

namespace recordfields {

#define QV_PWA_FIELD(member_, type_)                                                                         \
  template <> struct RecordField<PwaField::member_> {                                                        \
    QV_RECORD_FIELD_BODY(qvPwaWave, PwaField, member_, type_)                                                \
  };
QV_PWA_WAVE_FIELDS(QV_PWA_FIELD)
#undef QV_PWA_FIELD

#define QV_PWA_BIN_FIELD(member_, type_)                                                                     \
  template <> struct RecordField<PwaBinField::member_> {                                                     \
    QV_RECORD_FIELD_BODY(qvPwaBin, PwaBinField, member_, type_)                                              \
  };
QV_PWA_BIN_FIELDS(QV_PWA_BIN_FIELD)
#undef QV_PWA_BIN_FIELD

} // namespace recordfields

/// Every header field in record order, the order of the HDF5 columns.
inline constexpr PwaField allPwaFields[] = {
#define QV_PWA_FIELD_IN_ORDER(member, type) PwaField::member,
    QV_PWA_WAVE_FIELDS(QV_PWA_FIELD_IN_ORDER)
#undef QV_PWA_FIELD_IN_ORDER
};
static_assert(recordfields::coversEveryField(allPwaFields), "PWA fields");

/// The bin fields every format keeps, in its order; the two spare values
/// only give the record its shape.
inline constexpr PwaBinField pwaBinFields[] = {PwaBinField::binphase, PwaBinField::x, PwaBinField::y,
                                               PwaBinField::countbin};
inline constexpr PwaBinField pwaBinLeftOut[] = {PwaBinField::extra0, PwaBinField::extra1};
static_assert(recordfields::coversEveryField(pwaBinFields, pwaBinLeftOut), "PWA bin fields");

/// The order of the header fields in MAT (after which come the bins) and of
/// the Python keys (after the bins).
inline constexpr PwaField pwaHeaderOrder[] = {
    PwaField::timestamp, PwaField::samplecount,  PwaField::inputselect, PwaField::oscselect,
    PwaField::harmonic,  PwaField::frequency,    PwaField::type,        PwaField::mode,
    PwaField::overflow,  PwaField::commensurable};
static_assert(recordfields::coversEveryField(pwaHeaderOrder), "MAT and Python PWA fields");

/// MAT names the oscillator selection "oscelect".
inline constexpr std::pair<PwaField, const char*> matPwaNames[] = {{PwaField::oscselect, "oscelect"}};

/// The CSV header row of a wave, after the chunk number.
inline constexpr PwaField csvPwaFields[] = {
    PwaField::timestamp,   PwaField::samplecount,  PwaField::frequency, PwaField::harmonic,
    PwaField::inputselect, PwaField::oscselect,    PwaField::mode,      PwaField::type,
    PwaField::overflow,    PwaField::commensurable};
static_assert(recordfields::coversEveryField(csvPwaFields), "CSV PWA fields");

/// CSV digits of the fields written with more than the six of a double.
inline constexpr std::pair<PwaField, int> csvPwaPrecision[] = {{PwaField::frequency, 16}};

} // namespace vextro
