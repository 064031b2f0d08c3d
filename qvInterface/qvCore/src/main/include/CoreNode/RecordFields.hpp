#pragma once
// Walking a record's field list in the order a format keeps its fields. A
// field list (ScopeWaveFields.hpp is one) gives every field an id, an enum
// ending in `count`, and a RecordField<id> with its name, member and label.
// A format names the ids it stores, in its order, and those it leaves out;
// coversEveryField proves at compile time that the two name every field of
// the list exactly once, so a field added to a list and forgotten by a
// format does not compile.

#include <array>
#include <cstddef>
#include <iterator>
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

namespace vextro {
namespace recordfields {

/// Specialised for each field id of each list.
template <auto Id> struct RecordField;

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

template <class Ids> constexpr bool coversEveryField(const Ids& order) {
  for (size_t field = 0; field < fieldCount<IdOf<Ids>>(); ++field) {
    if (timesNamed(order, field) != 1) {
      return false;
    }
  }
  return true;
}

template <class Ids, class LeftOut>
constexpr bool coversEveryField(const Ids& order, const LeftOut& leftOut) {
  static_assert(std::is_same<IdOf<Ids>, IdOf<LeftOut>>::value, "ids of one list");
  for (size_t field = 0; field < fieldCount<IdOf<Ids>>(); ++field) {
    if (timesNamed(order, field) + timesNamed(leftOut, field) != 1) {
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

/// The value `table` pairs with `id`, else `otherwise`.
template <class IdType, class V, size_t N>
constexpr V valueFor(const std::pair<IdType, V> (&table)[N], IdType id, V otherwise) {
  for (const auto& entry : table) {
    if (entry.first == id) {
      return entry.second;
    }
  }
  return otherwise;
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
