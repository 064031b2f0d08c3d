#pragma once
// The header fields of a scope record, each once: member (and the name the
// files and Python give it), element type, and the label a CSV description
// shows (per channel for the four-channel fields). The sample buffers are
// no field here: every format writes them as its derived "wave".

#include "CoreNode/RecordFields.hpp"
#include "CoreNode/qvScopeWave.hpp"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace vextro {

/// X(member, type, label) once per field, in record order.
#define QV_SCOPE_WAVE_FIELDS(X)                                                                              \
  X(timestamp, tickType, "timestamp")                                                                        \
  X(firstsampletimestamp, tickType, "first sample timestamp")                                                \
  X(triggertimestamp, tickType, "trigger timestamp")                                                         \
  X(dt, double, "time difference between samples")                                                           \
  X(enabledchannels, uint32_t, "enabled channels")                                                           \
  X(channelenable, uint8_t[4], "enable")                                                                     \
  X(channelinput, uint8_t[4], "input")                                                                       \
  X(triggerenable, uint8_t, "trigger enable")                                                                \
  X(triggerinput, uint8_t, "trigger input")                                                                  \
  X(channelbwlimit, uint8_t[4], "BW limit")                                                                  \
  X(channelmath, uint8_t[4], "math")                                                                         \
  X(channelscaling, float[4], "scaling")                                                                     \
  X(channeloffset, double[4], "offset")                                                                      \
  X(sequencenumber, uint32_t, "sequence number")                                                             \
  X(segmentnumber, uint32_t, "segment number")                                                               \
  X(totalsegments, uint32_t, "total segments")                                                               \
  X(blocknumber, uint32_t, "block number")                                                                   \
  X(totalsamples, uint64_t, "total samples")                                                                 \
  X(datatransfermode, uint8_t, "data transfer mode")                                                         \
  X(blockmarker, uint8_t, "block marker")                                                                    \
  X(flags, uint8_t, "flags")                                                                                 \
  X(sampleformat, uint8_t, "sample format")                                                                  \
  X(samplecount, uint32_t, "sample count")

enum class ScopeField { QV_SCOPE_WAVE_FIELDS(QV_RECORD_FIELD_ID) count };

namespace recordfields {

#define QV_SCOPE_FIELD(member_, type_, label_)                                                               \
  template <> struct RecordField<ScopeField::member_> {                                                      \
    QV_RECORD_FIELD_BODY(qvScopeWave, ScopeField, member_, type_)                                            \
    static constexpr const char* label = label_;                                                             \
  };
QV_SCOPE_WAVE_FIELDS(QV_SCOPE_FIELD)
#undef QV_SCOPE_FIELD

} // namespace recordfields

/// Every scope field in record order, the order of the HDF5 columns and
/// of the HDF5 reader.
inline constexpr ScopeField allScopeFields[] = {
#define QV_SCOPE_FIELD_IN_ORDER(member, type, label) ScopeField::member,
    QV_SCOPE_WAVE_FIELDS(QV_SCOPE_FIELD_IN_ORDER)
#undef QV_SCOPE_FIELD_IN_ORDER
};

// What each format keeps, in its order, and what it leaves out.

/// HDF5 keeps every field; these unsigned 32-bit ones in 64-bit columns.
inline constexpr ScopeField hdf5WidenedScopeFields[] = {ScopeField::samplecount};
static_assert(recordfields::coversEveryField(allScopeFields), "HDF5 scope fields");

/// CSV cells after the chunk number; the sample count cell before the
/// samples is the number of samples that follow.
inline constexpr ScopeField csvScopeFields[] = {
    ScopeField::timestamp,      ScopeField::triggertimestamp, ScopeField::dt,
    ScopeField::channelenable,  ScopeField::channelinput,     ScopeField::triggerenable,
    ScopeField::triggerinput,   ScopeField::channelbwlimit,   ScopeField::channelmath,
    ScopeField::channelscaling, ScopeField::channeloffset,    ScopeField::sequencenumber,
    ScopeField::segmentnumber,  ScopeField::totalsegments,    ScopeField::blocknumber,
    ScopeField::totalsamples,   ScopeField::datatransfermode, ScopeField::blockmarker,
    ScopeField::flags,          ScopeField::sampleformat};
inline constexpr ScopeField csvScopeLeftOut[] = {ScopeField::firstsampletimestamp,
                                                 ScopeField::enabledchannels, ScopeField::samplecount};
static_assert(recordfields::coversEveryField(csvScopeFields, csvScopeLeftOut), "CSV scope fields");

/// Python dict keys after "wave": the CSV fields but the segment total.
inline constexpr auto pythonScopeFields = recordfields::without(csvScopeFields, ScopeField::totalsegments);
inline constexpr ScopeField pythonScopeLeftOut[] = {ScopeField::firstsampletimestamp,
                                                    ScopeField::enabledchannels, ScopeField::totalsegments,
                                                    ScopeField::samplecount};
static_assert(recordfields::coversEveryField(pythonScopeFields, pythonScopeLeftOut), "Python scope fields");

/// MAT struct fields after "header" and "wave": the Python fields but the
/// channel offsets.
inline constexpr auto matScopeFields = recordfields::without(pythonScopeFields, ScopeField::channeloffset);
inline constexpr ScopeField matScopeLeftOut[] = {ScopeField::firstsampletimestamp,
                                                 ScopeField::enabledchannels, ScopeField::channeloffset,
                                                 ScopeField::totalsegments, ScopeField::samplecount};
static_assert(recordfields::coversEveryField(matScopeFields, matScopeLeftOut), "MAT scope fields");

// The old one-channel layout of an untimestamped scope node, which keeps a
// four-channel field by its first channel.

/// MAT struct fields before "wave".
inline constexpr ScopeField matOldScopeFields[] = {ScopeField::dt, ScopeField::channelinput,
                                                   ScopeField::triggerinput, ScopeField::channelbwlimit};
inline constexpr ScopeField matOldScopeLeftOut[] = {ScopeField::timestamp,
                                                    ScopeField::firstsampletimestamp,
                                                    ScopeField::triggertimestamp,
                                                    ScopeField::enabledchannels,
                                                    ScopeField::channelenable,
                                                    ScopeField::triggerenable,
                                                    ScopeField::channelmath,
                                                    ScopeField::channelscaling,
                                                    ScopeField::channeloffset,
                                                    ScopeField::sequencenumber,
                                                    ScopeField::segmentnumber,
                                                    ScopeField::totalsegments,
                                                    ScopeField::blocknumber,
                                                    ScopeField::totalsamples,
                                                    ScopeField::datatransfermode,
                                                    ScopeField::blockmarker,
                                                    ScopeField::flags,
                                                    ScopeField::sampleformat,
                                                    ScopeField::samplecount};
static_assert(recordfields::coversEveryField(matOldScopeFields, matOldScopeLeftOut), "MAT old scope fields");

/// CSV cells after the chunk number: the timestamp, then the MAT fields;
/// the sample count cell before the samples is the number of samples.
inline constexpr ScopeField csvOldScopeFields[] = {ScopeField::timestamp, ScopeField::dt,
                                                   ScopeField::channelinput, ScopeField::triggerinput,
                                                   ScopeField::channelbwlimit};
inline constexpr auto csvOldScopeLeftOut = recordfields::without(matOldScopeLeftOut, ScopeField::timestamp);
static_assert(recordfields::coversEveryField(csvOldScopeFields, csvOldScopeLeftOut), "CSV old scope fields");

/// Python dict keys after "wave".
inline constexpr ScopeField pythonOldScopeFields[] = {ScopeField::channelbwlimit, ScopeField::dt,
                                                      ScopeField::channelinput, ScopeField::triggerinput};
static_assert(recordfields::coversEveryField(pythonOldScopeFields, matOldScopeLeftOut),
              "Python old scope fields");

/// The names of the old layout, where they are not the field's own.
inline constexpr std::pair<ScopeField, const char*> oldScopeNames[] = {
    {ScopeField::channelinput, "scopechannel"},
    {ScopeField::triggerinput, "triggerchannel"},
    {ScopeField::channelbwlimit, "bwlimit"}};

/// The CSV description of the old layout: its labels where they are not
/// the field's, the byte fields it gives as 32-bit, and the timestamp's
/// signal "ts".
inline constexpr std::pair<ScopeField, const char*> csvOldScopeLabels[] = {
    {ScopeField::channelinput, "scope channel of the represented data"},
    {ScopeField::triggerinput, "trigger channel of the represented data"},
    {ScopeField::channelbwlimit, "bandwidth limit flag"}};
inline constexpr ScopeField csvOldScopeWidened[] = {ScopeField::channelinput, ScopeField::triggerinput,
                                                    ScopeField::channelbwlimit};
inline constexpr std::pair<ScopeField, const char*> csvOldScopeSignals[] = {{ScopeField::timestamp, "ts"}};

/// The value a field has in the old layout: a four-channel field's first.
template <class T> decltype(auto) oldScopeValue(T& value) {
  if constexpr (std::is_array<T>::value) {
    return value[0];
  } else {
    return value;
  }
}

} // namespace vextro
