/*
 * Builds compile-time field tables for the sample records, so that generic code can go over a
 * record's fields without naming them. For each record a list macro holds the member and type
 * pairs, and QV_RECORD_FIELD_LIST turns it into an id enum, a FieldList of member pointers and
 * names, and a link from the record back to its enum. RecordField<id> then looks up a field by the
 * position of its id, and forEachField hands such descriptors to a caller. Everything is
 * constexpr, with no run-time state. The record types must be complete before their list is
 * expanded, because it takes member addresses and checks member types.
 */
#pragma once
// The fields of the streamed sample records and of vector data, each list
// once, in record order: member (the name files and Python give the field
// unless a format renames it) and element type. Every format walks these
// lists in its own order (see RecordFields.hpp).

#include "CoreNode/CoreVectorData.hpp"
#include "CoreNode/RecordFields.hpp"
#include "CoreNode/SampleRecords.hpp"

#include <cstdint>
#include <string>

namespace vextro {

// An entry's position becomes its id: timestamp is 0, x is 1, dio is 5, auxin1 is 8 and count is
// 9. Inserting an entry in the middle renumbers those behind it. A tenth entry raises count to 10,
// and coversEveryField then returns false for a format's lists until one of them names the new id.
// The checks run from list to record only, so a member added to qvDemodSample but not here goes
// unnoticed by them. Each type must match the member's exactly, and may hold no comma outside
// parentheses, which would split the macro argument.
#define QV_DEMOD_SAMPLE_FIELDS(X)                                                                            \
  X(timestamp, tickType)                                                                                     \
  X(x, double)                                                                                               \
  X(y, double)                                                                                               \
  X(frequency, double)                                                                                       \
  X(phase, double)                                                                                           \
  X(dio, uint32_t)                                                                                           \
  X(trigger, uint32_t)                                                                                       \
  X(auxin0, double)                                                                                          \
  X(auxin1, double)
// Expands the list five times, for the ids, member pointers, names, id order and type checks, so
// position k means the same field in all of them. For example, RecordField<DemodSampleField::dio>
// has id 5, takes &qvDemodSample::dio from members and "dio" from names, and derives uint32_t from
// the pointer. It must stand directly in namespace vextro, since it opens recordfields there to
// specialise that namespace's templates. A record can have one such list only: a second would
// define FieldIdsOf for the same record again and not compile. The expansion closes its own
// namespace, so no semicolon follows.
QV_RECORD_FIELD_LIST(qvDemodSample, DemodSampleField, QV_DEMOD_SAMPLE_FIELDS)

#define QV_AUXIN_SAMPLE_FIELDS(X)                                                                            \
  X(timestamp, tickType)                                                                                     \
  X(ch0, double)                                                                                             \
  X(ch1, double)
QV_RECORD_FIELD_LIST(qvAuxInSample, AuxInSampleField, QV_AUXIN_SAMPLE_FIELDS)

#define QV_DIO_SAMPLE_FIELDS(X)                                                                              \
  X(timestamp, tickType)                                                                                     \
  X(dio, uint32_t)
QV_RECORD_FIELD_LIST(qvDioSample, DioSampleField, QV_DIO_SAMPLE_FIELDS)

#define QV_DOUBLE_VALUE_FIELDS(X)                                                                            \
  X(timestamp, tickType)                                                                                     \
  X(value, double)
QV_RECORD_FIELD_LIST(CoreDouble, DoubleValueField, QV_DOUBLE_VALUE_FIELDS)

#define QV_INTEGER_VALUE_FIELDS(X)                                                                           \
  X(timestamp, tickType)                                                                                     \
  X(value, int64_t)
QV_RECORD_FIELD_LIST(CoreInteger, IntegerValueField, QV_INTEGER_VALUE_FIELDS)

#define QV_COMPLEX_VALUE_FIELDS(X)                                                                           \
  X(timestamp, tickType)                                                                                     \
  X(real, double)                                                                                            \
  X(imag, double)
QV_RECORD_FIELD_LIST(CoreComplex, ComplexValueField, QV_COMPLEX_VALUE_FIELDS)

#define QV_COUNTER_SAMPLE_FIELDS(X)                                                                          \
  X(timestamp, tickType)                                                                                     \
  X(counter, int32_t)                                                                                        \
  X(trigger, uint32_t)
QV_RECORD_FIELD_LIST(CoreCounterSample, CounterSampleField, QV_COUNTER_SAMPLE_FIELDS)

#define QV_TRIGGER_SAMPLE_FIELDS(X)                                                                          \
  X(timestamp, tickType)                                                                                     \
  X(sampletick, uint64_t)                                                                                    \
  X(trigger, uint32_t)                                                                                       \
  X(missedtriggers, uint32_t)                                                                                \
  X(awgtrigger, uint32_t)                                                                                    \
  X(dio, uint32_t)                                                                                           \
  X(sequenceindex, uint32_t)
QV_RECORD_FIELD_LIST(CoreTriggerSample, TriggerSampleField, QV_TRIGGER_SAMPLE_FIELDS)

#define QV_IMPEDANCE_SAMPLE_FIELDS(X)                                                                        \
  X(timestamp, tickType)                                                                                     \
  X(realz, double)                                                                                           \
  X(imagz, double)                                                                                           \
  X(frequency, double)                                                                                       \
  X(phase, double)                                                                                           \
  X(flags, uint32_t)                                                                                         \
  X(trigger, uint32_t)                                                                                       \
  X(param0, double)                                                                                          \
  X(param1, double)                                                                                          \
  X(drive, double)                                                                                           \
  X(bias, double)
QV_RECORD_FIELD_LIST(CoreImpedanceSample, ImpedanceSampleField, QV_IMPEDANCE_SAMPLE_FIELDS)

#define QV_ASYNC_REPLY_FIELDS(X)                                                                             \
  X(timestamp, tickType)                                                                                     \
  X(sampletimestamp, uint64_t)                                                                               \
  X(command, uint16_t)                                                                                       \
  X(resultcode, uint32_t)                                                                                    \
  X(tag, uint32_t)
QV_RECORD_FIELD_LIST(CoreAsyncReply, AsyncReplyField, QV_ASYNC_REPLY_FIELDS)

#define QV_STRING_VALUE_FIELDS(X)                                                                            \
  X(timestamp, tickType)                                                                                     \
  X(value, std::string)
QV_RECORD_FIELD_LIST(CoreString, StringValueField, QV_STRING_VALUE_FIELDS)

#define QV_TREE_CHANGE_FIELDS(X)                                                                             \
  X(timestamp, tickType)                                                                                     \
  X(action, uint32_t)                                                                                        \
  X(name, std::string)
QV_RECORD_FIELD_LIST(qvTreeChanged, TreeChangeField, QV_TREE_CHANGE_FIELDS)

// The bytes come with their element type; the transfer state is the
// receiver's own and no field.
#define QV_VECTOR_DATA_FIELDS(X)                                                                             \
  X(timestamp, tickType)                                                                                     \
  X(flags, uint8_t)                                                                                          \
  X(elementType, uint32_t)                                                                                   \
  X(vector, boost::shared_ptr<CoreVectorData::Bytes_t>)
QV_RECORD_FIELD_LIST(CoreVectorData, VectorDataField, QV_VECTOR_DATA_FIELDS)

} // namespace vextro
