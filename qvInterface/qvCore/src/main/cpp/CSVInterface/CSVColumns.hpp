#pragma once
// The columns of the record types written one row per sample: after the
// chunk number, one cell per field in this order. The writer and the loader
// both go by these tables, so the two cannot drift apart.

#include "CoreNode/SampleRecords.hpp"

#include <string>
#include <tuple>
#include <type_traits>

namespace vextro {
namespace csvcolumns {

/// A field as one column. `Cell` is the type the cell shows when it is not
/// the field's own; `precision` the significant digits of a floating point
/// cell.
template <class T, class M, class Cell = M> struct Column {
  using Record = T;
  using Member = M;
  using CellType = Cell;
  const char* name;
  M T::*member;
  int precision;
};

template <class T, class M> constexpr Column<T, M> column(const char* name, M T::*member, int precision = 6) {
  return {name, member, precision};
}

template <class Cell, class T, class M>
constexpr Column<T, M, Cell> columnAs(const char* name, M T::*member) {
  return {name, member, 6};
}

/// The column table of `T`; a type without one has its own layout code.
template <class T> struct Table;

template <> struct Table<CoreString> {
  static constexpr auto columns =
      std::make_tuple(column("timestamp", &CoreString::timestamp), column("value", &CoreString::value));
};

template <> struct Table<CoreInteger> {
  static constexpr auto columns =
      std::make_tuple(column("timestamp", &CoreInteger::timestamp), column("value", &CoreInteger::value));
};

template <> struct Table<qvDemodSample> {
  using S = qvDemodSample;
  static constexpr auto columns = std::make_tuple(
      column("timestamp", &S::timestamp), column("x", &S::x), column("y", &S::y),
      column("freq", &S::frequency, 14), column("phase", &S::phase), column("dio", &S::dio),
      column("trigger", &S::trigger), column("auxin0", &S::auxin0), column("auxin1", &S::auxin1));
};

template <> struct Table<qvAuxInSample> {
  using S = qvAuxInSample;
  static constexpr auto columns =
      std::make_tuple(column("timestamp", &S::timestamp), column("ch0", &S::ch0), column("ch1", &S::ch1));
};

template <> struct Table<qvDioSample> {
  static constexpr auto columns =
      std::make_tuple(column("timestamp", &qvDioSample::timestamp), column("bits", &qvDioSample::dio));
};

template <> struct Table<CoreDouble> {
  static constexpr auto columns =
      std::make_tuple(column("timestamp", &CoreDouble::timestamp), column("value", &CoreDouble::value));
};

template <> struct Table<CoreComplex> {
  using S = CoreComplex;
  static constexpr auto columns =
      std::make_tuple(column("timestamp", &S::timestamp), column("real", &S::real), column("imag", &S::imag));
};

template <> struct Table<qvTreeChanged> {
  using S = qvTreeChanged;
  static constexpr auto columns = std::make_tuple(column("timestamp", &S::timestamp),
                                                  column("action", &S::action), column("name", &S::name));
};

template <> struct Table<CoreAsyncReply> {
  using S = CoreAsyncReply;
  // The result code is a signed number kept in an unsigned field.
  static constexpr auto columns =
      std::make_tuple(column("timestamp", &S::timestamp), column("sampletimestamp", &S::sampletimestamp),
                      column("command", &S::command), columnAs<int32_t>("resultcode", &S::resultcode),
                      column("tag", &S::tag));
};

template <> struct Table<CoreImpedanceSample> {
  using S = CoreImpedanceSample;
  static constexpr auto columns = std::make_tuple(
      column("timestamp", &S::timestamp), column("realz", &S::realz), column("imagz", &S::imagz),
      column("freq", &S::frequency, 14), column("phase", &S::phase), column("flags", &S::flags),
      column("trigger", &S::trigger), column("param0", &S::param0), column("param1", &S::param1),
      column("drive", &S::drive), column("bias", &S::bias));
};

template <> struct Table<CoreCounterSample> {
  using S = CoreCounterSample;
  static constexpr auto columns = std::make_tuple(
      column("timestamp", &S::timestamp), column("counter", &S::counter), column("trigger", &S::trigger));
};

template <> struct Table<CoreTriggerSample> {
  using S = CoreTriggerSample;
  static constexpr auto columns =
      std::make_tuple(column("timeStamp", &S::timestamp), column("sampleTick", &S::sampletick),
                      column("trigger", &S::trigger), column("missedTriggers", &S::missedtriggers),
                      column("awgTrigger", &S::awgtrigger), column("dio", &S::dio),
                      column("sequenceIndex", &S::sequenceindex));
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

/// Calls `f(column)` for every column of `T`, in file order.
template <class T, class F> void forEachColumn(F f) {
  std::apply([&](const auto&... columns) { (f(columns), ...); }, Table<T>::columns);
}

template <class T> constexpr size_t columnCount() {
  return std::tuple_size<std::decay_t<decltype(Table<T>::columns)>>::value;
}

} // namespace csvcolumns
} // namespace vextro
