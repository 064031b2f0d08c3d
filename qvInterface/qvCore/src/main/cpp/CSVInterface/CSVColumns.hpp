#pragma once
// The columns of the record types written one row per sample: after the
// chunk number, one cell per field of the record's field list, in record
// order. What CSV says differently of a field (its column name, digits, a
// signed cell, the texts of the structure file's description) is data in
// the record's table. The writer, the loader and the description all go by
// these tables, so they cannot drift apart.

#include "CoreNode/SampleRecordFields.hpp"

#include <array>
#include <string>
#include <type_traits>
#include <utility>

namespace vextro {
namespace csvcolumns {

/// A column in the description of a structure file; the datatype, unless
/// given, follows the field's type.
struct Text {
  const char* label;
  const char* signal;
  const char* datatype = nullptr;
};

/// What a table leaves at its default: names, six digits, unsigned cells.
template <class F> struct Defaults {
  static constexpr std::array<std::pair<F, const char*>, 0> names{};
  static constexpr std::array<std::pair<F, int>, 0> precision{};
  static constexpr std::array<F, 0> signedCells{};
};

/// The table of `T`: `type`, the name its description gives the node, and
/// `texts`, the description of every column but the timestamp; a type
/// without a table has its own layout code.
template <class T> struct Table;

template <> struct Table<CoreString> : Defaults<StringValueField> {
  using F = StringValueField;
  static constexpr const char* type = "qvData CoreString";
  static constexpr std::pair<F, Text> texts[] = {{F::value, {"string", "-"}}};
};

template <> struct Table<CoreInteger> : Defaults<IntegerValueField> {
  using F = IntegerValueField;
  static constexpr const char* type = "qvData CoreInteger";
  static constexpr std::pair<F, Text> texts[] = {{F::value, {"value", "-"}}};
};

template <> struct Table<qvDemodSample> : Defaults<DemodSampleField> {
  using F = DemodSampleField;
  static constexpr const char* type = "demod sample";
  static constexpr std::pair<F, const char*> names[] = {{F::frequency, "freq"}};
  static constexpr std::pair<F, int> precision[] = {{F::frequency, 14}};
  static constexpr std::pair<F, Text> texts[] = {
      {F::x, {"in-phase value", "x"}},       {F::y, {"out-of-phase value", "y"}},
      {F::frequency, {"frequency", "freq"}}, {F::phase, {"oscillator phase", "phase"}},
      {F::dio, {"digital", "bits"}},         {F::trigger, {"trigger", "trigger"}},
      {F::auxin0, {"aux input 1", "auxin0"}}, {F::auxin1, {"aux input 2", "auxin1"}}};
};

template <> struct Table<qvAuxInSample> : Defaults<AuxInSampleField> {
  using F = AuxInSampleField;
  static constexpr const char* type = "qvAuxInSample";
  static constexpr std::pair<F, Text> texts[] = {{F::ch0, {"aux input 1", "ch0"}},
                                                 {F::ch1, {"aux input 2", "ch1"}}};
};

template <> struct Table<qvDioSample> : Defaults<DioSampleField> {
  using F = DioSampleField;
  static constexpr const char* type = "qvDio sample";
  static constexpr std::pair<F, const char*> names[] = {{F::dio, "bits"}};
  static constexpr std::pair<F, Text> texts[] = {{F::dio, {"value", "bits"}}};
};

template <> struct Table<CoreDouble> : Defaults<DoubleValueField> {
  using F = DoubleValueField;
  static constexpr const char* type = "qvData CoreDouble";
  static constexpr std::pair<F, Text> texts[] = {{F::value, {"double", "-"}}};
};

template <> struct Table<CoreComplex> : Defaults<ComplexValueField> {
  using F = ComplexValueField;
  static constexpr const char* type = "qvData CoreComplex";
  static constexpr std::pair<F, Text> texts[] = {{F::real, {"double", "-"}}, {F::imag, {"double", "-"}}};
};

template <> struct Table<qvTreeChanged> : Defaults<TreeChangeField> {
  using F = TreeChangeField;
  static constexpr const char* type = "qvTreeChanged";
  static constexpr std::pair<F, Text> texts[] = {{F::action, {"action", "action"}},
                                                 {F::name, {"name", "name"}}};
};

template <> struct Table<CoreAsyncReply> : Defaults<AsyncReplyField> {
  using F = AsyncReplyField;
  static constexpr const char* type = "CoreAsyncReply";
  // The result code is a signed number kept in an unsigned field.
  static constexpr F signedCells[] = {F::resultcode};
  static constexpr std::pair<F, Text> texts[] = {{F::sampletimestamp, {"sampletimestamp", "samplets"}},
                                                 {F::command, {"command", "command", "uint32"}},
                                                 {F::resultcode, {"resultcode", "resultcode"}},
                                                 {F::tag, {"tag", "tag"}}};
};

template <> struct Table<CoreImpedanceSample> : Defaults<ImpedanceSampleField> {
  using F = ImpedanceSampleField;
  static constexpr const char* type = "impedance sample";
  static constexpr std::pair<F, const char*> names[] = {{F::frequency, "freq"}};
  static constexpr std::pair<F, int> precision[] = {{F::frequency, 14}};
  static constexpr std::pair<F, Text> texts[] = {
      {F::realz, {"in-phase value", "realz"}}, {F::imagz, {"out-of-phase value", "imagz"}},
      {F::frequency, {"frequency", "freq"}},   {F::phase, {"oscillator phase", "phase"}},
      {F::flags, {"flags", "flags"}},          {F::trigger, {"trigger", "trigger"}},
      {F::param0, {"parameter 1", "param0"}},  {F::param1, {"parameter 2", "param1"}},
      {F::drive, {"drive", "drive"}},          {F::bias, {"bias", "bias"}}};
};

template <> struct Table<CoreCounterSample> : Defaults<CounterSampleField> {
  using F = CounterSampleField;
  static constexpr const char* type = "counter sample";
  static constexpr std::pair<F, Text> texts[] = {{F::counter, {"counter", "counter"}},
                                                 {F::trigger, {"trigger", "trigger"}}};
};

template <> struct Table<CoreTriggerSample> : Defaults<TriggerSampleField> {
  using F = TriggerSampleField;
  static constexpr const char* type = "trigger sample";
  static constexpr std::pair<F, const char*> names[] = {{F::timestamp, "timeStamp"},
                                                        {F::sampletick, "sampleTick"},
                                                        {F::missedtriggers, "missedTriggers"},
                                                        {F::awgtrigger, "awgTrigger"},
                                                        {F::sequenceindex, "sequenceIndex"}};
  static constexpr std::pair<F, Text> texts[] = {{F::sampletick, {"sample tick", "tick"}},
                                                 {F::trigger, {"trigger", "trigger"}},
                                                 {F::missedtriggers, {"missed triggers", "missedtriggers"}},
                                                 {F::awgtrigger, {"awg trigger", "awgtrigger"}},
                                                 {F::dio, {"dio", "dio"}},
                                                 {F::sequenceindex, {"sequence index", "sequenceindex"}}};
};

/// The types with a table; X(T) once per type.
#define QV_CSV_TABLE_TYPES(X)                                                                                \
  X(CoreString)                                                                                              \
  X(CoreInteger)                                                                                             \
  X(qvDemodSample)                                                                                           \
  X(qvAuxInSample)                                                                                           \
  X(qvDioSample)                                                                                             \
  X(CoreDouble)                                                                                              \
  X(CoreComplex)                                                                                             \
  X(qvTreeChanged)                                                                                           \
  X(CoreAsyncReply)                                                                                          \
  X(CoreImpedanceSample)                                                                                     \
  X(CoreCounterSample)                                                                                       \
  X(CoreTriggerSample)

template <class T> constexpr bool hasTable = false;
#define QV_CSV_HAS_TABLE(T) template <> inline constexpr bool hasTable<T> = true;
QV_CSV_TABLE_TYPES(QV_CSV_HAS_TABLE)
#undef QV_CSV_HAS_TABLE

template <class M, bool isSigned> struct CellOf { using Type = M; };
template <class M> struct CellOf<M, true> { using Type = std::make_signed_t<M>; };

/// Field `Id` of `T` as a column. `CellType` is the type the cell shows;
/// `precision` the significant digits of a floating point cell.
template <class T, auto Id> struct Column {
  using Field = recordfields::RecordField<Id>;
  using Member = typename Field::Type;
  using CellType = typename CellOf<Member, recordfields::names(Table<T>::signedCells, Id)>::Type;
  static constexpr const char* name = recordfields::valueFor(Table<T>::names, Id, Field::name);
  static constexpr auto member = Field::member;
  static constexpr int precision = recordfields::valueFor(Table<T>::precision, Id, 6);
};

/// Every field of `T`, in record order.
template <class T> constexpr const auto& columnIds = recordfields::FieldList<recordfields::FieldIds<T>>::all;

/// Calls `f(column)` for every column of `T`, in file order.
template <class T, class F> void forEachColumn(F f) {
  recordfields::forEachField<columnIds<T>>([&](auto field) { f(Column<T, decltype(field)::id>{}); });
}

template <class T> constexpr size_t columnCount() {
  return std::size(columnIds<T>);
}

} // namespace csvcolumns
} // namespace vextro
