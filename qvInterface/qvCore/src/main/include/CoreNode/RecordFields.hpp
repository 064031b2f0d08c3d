#pragma once
// Walking a record's field list in the order a format keeps its fields. A
// field list (ScopeWaveFields.hpp is one) gives every field an id, an enum
// ending in `count`, and a RecordField<id> with its name, member and label.
// A format names the ids it stores, in its order, and those it leaves out;
// coversEveryField proves at compile time that the lists name every field
// exactly once, so a field added to a list and forgotten by a format does
// not compile.

#include <array>
#include <cstddef>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <utility>

/// The enum entry of X(member, ...).
#define QV_RECORD_FIELD_ID(member, ...) member,

/// The body of RecordField<IdType::member_> for a member of Record.
#define QV_RECORD_FIELD_BODY(Record, IdType, member_, type_)                                                 \
  using Type = type_;                                                                                        \
  static constexpr IdType id = IdType::member_;                                                              \
  static constexpr const char* name = #member_;                                                              \
  static constexpr auto member = &Record::member_;                                                           \
  static_assert(std::is_same<decltype(Record::member_), Type>::value, #member_ " has another type");

#define QV_RECORD_FIELD_MEMBER(member, type) std::make_tuple(&Record::member),
#define QV_RECORD_FIELD_NAME(member, type) #member,
#define QV_RECORD_FIELD_IN_ORDER(member, type) Id::member,
#define QV_RECORD_FIELD_TYPE_CHECK(member, type)                                                             \
  static_assert(std::is_same<decltype(Record::member), type>::value, #member " has another type");

/// The field list of `Record_` from LIST(X), which calls X(member, type) once
/// per field in record order: the ids `IdType`, a RecordField for each, and
/// FieldList<IdType>::all, every id in record order.
#define QV_RECORD_FIELD_LIST(Record_, IdType, LIST)                                                          \
  enum class IdType { LIST(QV_RECORD_FIELD_ID) count };                                                      \
  namespace recordfields {                                                                                   \
  template <> struct FieldList<IdType> {                                                                     \
    using Record = Record_;                                                                                  \
    using Id = IdType;                                                                                       \
    static constexpr auto members = std::tuple_cat(LIST(QV_RECORD_FIELD_MEMBER) std::tuple<>{});             \
    static constexpr const char* names[] = {LIST(QV_RECORD_FIELD_NAME)};                                     \
    static constexpr Id all[] = {LIST(QV_RECORD_FIELD_IN_ORDER)};                                            \
    LIST(QV_RECORD_FIELD_TYPE_CHECK)                                                                         \
  };                                                                                                         \
  template <> struct FieldIdsOf<Record_> { using type = IdType; };                                           \
  }

namespace vextro {
namespace recordfields {

/// What QV_RECORD_FIELD_LIST declares of a list: its record, and the member
/// and name of each field by the field's position.
template <class IdType> struct FieldList;

/// The id type of the field list of a record.
template <class Record> struct FieldIdsOf;
template <class Record> using FieldIds = typename FieldIdsOf<Record>::type;

template <class P> struct MemberPointer;
template <class R, class M> struct MemberPointer<M R::*> { using Type = M; };

/// A field of a list declared with QV_RECORD_FIELD_LIST; the older lists
/// specialise it for each of their ids.
template <auto Id> struct RecordField {
  using List = FieldList<decltype(Id)>;
  static constexpr decltype(Id) id = Id;
  static constexpr auto member = std::get<static_cast<size_t>(Id)>(List::members);
  using Type = typename MemberPointer<std::remove_const_t<decltype(member)>>::Type;
  static constexpr const char* name = List::names[static_cast<size_t>(Id)];
};

template <auto Id> using FieldType = typename RecordField<Id>::Type;

template <class IdType> constexpr size_t fieldCount() {
  return static_cast<size_t>(IdType::count);
}

/// The id type of a list of ids (a built-in array or a std::array).
template <class Ids> using IdOf = std::decay_t<decltype(std::declval<const Ids&>()[0])>;

template <class Ids> constexpr size_t timesNamed(const Ids& ids, size_t field) {
  size_t seen = 0;
  for (const auto id : ids) {
    seen += static_cast<size_t>(id) == field ? 1 : 0;
  }
  return seen;
}

/// Whether `order` and the `others` (the fields left out, taken with
/// another, ...) together name every field of the list exactly once.
template <class Ids, class... Others>
constexpr bool coversEveryField(const Ids& order, const Others&... others) {
  static_assert((std::is_same<IdOf<Ids>, IdOf<Others>>::value && ...), "ids of one list");
  for (size_t field = 0; field < fieldCount<IdOf<Ids>>(); ++field) {
    if ((timesNamed(order, field) + ... + timesNamed(others, field)) != 1) {
      return false;
    }
  }
  return true;
}

template <class Ids> constexpr bool names(const Ids& ids, IdOf<Ids> id) {
  return timesNamed(ids, static_cast<size_t>(id)) != 0;
}

template <size_t N, class Ids>
constexpr std::array<IdOf<Ids>, N - 1> withoutOf(const Ids& ids, IdOf<Ids> dropped) {
  std::array<IdOf<Ids>, N - 1> kept{};
  size_t k = 0;
  for (const auto id : ids) {
    if (id != dropped) {
      kept[k++] = id;
    }
  }
  return kept;
}

/// `ids` without `dropped`, which it must hold once.
template <class IdType, size_t N> constexpr auto without(const IdType (&ids)[N], IdType dropped) {
  return withoutOf<N>(ids, dropped);
}
template <class IdType, size_t N> constexpr auto without(const std::array<IdType, N>& ids, IdType dropped) {
  return withoutOf<N>(ids, dropped);
}

/// The value `table` (pairs of an id and a value) pairs with `id`, else
/// `otherwise`.
template <class Table, class IdType, class V> constexpr V valueFor(const Table& table, IdType id, V otherwise) {
  for (const auto& entry : table) {
    if (entry.first == id) {
      return entry.second;
    }
  }
  return otherwise;
}

/// The ids of a table of pairs of an id and a value.
template <class IdType, class V, size_t N> constexpr std::array<IdType, N> keysOf(const std::pair<IdType, V> (&table)[N]) {
  std::array<IdType, N> keys{};
  for (size_t k = 0; k < N; ++k) {
    keys[k] = table[k].first;
  }
  return keys;
}

/// The values of a table of pairs of an id and another.
template <class IdType, size_t N> constexpr std::array<IdType, N> valuesOf(const std::pair<IdType, IdType> (&table)[N]) {
  std::array<IdType, N> values{};
  for (size_t k = 0; k < N; ++k) {
    values[k] = table[k].second;
  }
  return values;
}
template <class IdType> constexpr std::array<IdType, 0> valuesOf(const std::array<std::pair<IdType, IdType>, 0>&) {
  return {};
}

template <const auto& Order, class F, size_t... I> void forEachFieldOf(F&& f, std::index_sequence<I...>) {
  (f(RecordField<Order[I]>{}), ...);
}

/// Calls `f(RecordField<id>{})` for every id of `Order`, in its order.
template <const auto& Order, class F> void forEachField(F&& f) {
  forEachFieldOf<Order>(f, std::make_index_sequence<std::size(Order)>{});
}

/// Cells or values a field takes: four for a four-channel field.
template <class T> constexpr size_t valueCount() {
  return std::is_array<T>::value ? std::extent<T>::value : 1;
}

template <const auto& Order, size_t... I> constexpr size_t cellCountOf(std::index_sequence<I...>) {
  return (size_t{0} + ... + valueCount<FieldType<Order[I]>>());
}

/// The values of all fields of `Order` together.
template <const auto& Order> constexpr size_t cellCount() {
  return cellCountOf<Order>(std::make_index_sequence<std::size(Order)>{});
}

} // namespace recordfields
} // namespace vextro
