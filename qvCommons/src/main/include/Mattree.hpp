#pragma once
// The path tree: node paths split into steps of (field name, cell index) and
// filed into a tree of named fields, each a list of cells, each cell again a
// node that may carry a value. It mirrors MAT struct arrays (cell i of a field
// is that field in element i of the struct array); the nested Python
// dictionaries are built through it with every cell index 0.
//
// Field names are ordered and matched in natural order (NaturalCompare.hpp),
// which tells "7" and "07" apart. A cell created only because a path was
// followed through it is `nonexistent` until it receives a value or a field.

#include "NaturalCompare.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vextro {

/// Steps from a node to one of its descendants: (field name, cell index).
using MattreePath = std::vector<std::pair<std::string, uint64_t>>;

/// The largest cell index a path or an access may name; bigger indices are
/// refused so that a digit run in a path cannot allocate billions of cells.
constexpr uint64_t mattreeMaxCellIndex = 65535;

/// Splits a node path on "/" (empty segments skipped) into steps. With
/// `numericAsIndex` a digits-only segment is not a name but the cell index of
/// the name that follows it ("/dev8/demods/1/sample" gives (dev8, 0),
/// (demods, 0), (sample, 1)); a path ending in digits ends with the step
/// ("value", index). With `dotToUnderscore` every "." of a name becomes "_".
/// Throws QVException when a digit run used as an index exceeds
/// mattreeMaxCellIndex.
MattreePath parseMattreePath(const std::string& path, bool numericAsIndex, bool dotToUnderscore);

namespace detail {

[[noreturn]] void throwMattreeNonexistent();
[[noreturn]] void throwMattreeEmptyField();
[[noreturn]] void throwMattreeIndexOutOfRange(const std::string& field, uint64_t index);
void logMattreeFieldReplaced(const std::string& field);

template <class V, class = void> struct hasEmptyMember : std::false_type {};
template <class V>
struct hasEmptyMember<V, std::void_t<decltype(std::declval<const V&>().empty())>> : std::true_type {};

/// A value counts as empty when it is null or points at something that
/// reports itself empty (a node without chunks).
template <class T> bool isEmptyMattreeValue(const T& value) {
  if (!value) {
    return true;
  }
  if constexpr (hasEmptyMember<std::decay_t<decltype(*value)>>::value) {
    return value->empty();
  }
  return false;
}

} // namespace detail

template <class T> class mattree {
public:
  using Cells_t = std::vector<std::unique_ptr<mattree>>;
  using Fields_t = std::map<std::string, Cells_t, NaturalLess>;

  /// Flag bit of a cell that was only accessed and holds nothing yet.
  static constexpr uint8_t nonexistent = 2;

  /// A top node: name "root", no parent.
  mattree() : m_name("root") {}
  /// A cell of the field `name` of `parent`.
  mattree(std::string name, mattree* parent) : m_name(std::move(name)), m_parent(parent) {}
  mattree(const mattree&) = delete;
  mattree& operator=(const mattree&) = delete;

  const std::string& name() const { return m_name; }
  mattree* parent() const { return m_parent; }
  uint8_t flags() const { return m_flags; }
  bool isNonexistent() const { return (m_flags & nonexistent) != 0; }

  /// The fields as (name, cell count), in natural order of the names.
  /// Throws QVException "Field does not exist. Access to a non-existent
  /// branch of the tree." on a nonexistent node.
  std::vector<std::pair<std::string, size_t>> children() const {
    if (isNonexistent()) {
      detail::throwMattreeNonexistent();
    }
    std::vector<std::pair<std::string, size_t>> result;
    result.reserve(m_fields.size());
    for (const auto& field : m_fields) {
      result.emplace_back(field.first, field.second.size());
    }
    return result;
  }

  /// The stored value as it is, possibly empty; no check.
  const T& value() const { return m_value; }

  /// True when the node holds a value that is not empty.
  bool has_value() const { return !detail::isEmptyMattreeValue(m_value); }

  /// A copy of the value. Throws QVException on a nonexistent node (as
  /// children) and "Empty field. Tried to read from an empty field." when
  /// the value is empty.
  T get_value() const {
    if (isNonexistent()) {
      detail::throwMattreeNonexistent();
    }
    if (!has_value()) {
      detail::throwMattreeEmptyField();
    }
    return m_value;
  }

  /// Stores `value`, replacing any earlier one; this node and its
  /// nonexistent ancestors come into existence.
  void set_value(T value) {
    confirm();
    m_value = std::move(value);
  }

  /// Creates or replaces the field `name` with `count` fresh cells (0 leaves
  /// the field present without cells). Replacing cells logs the warning
  /// "MATTree: Field <name> did already exist and was replaced by the new
  /// structure.".
  void add_field(const std::string& name, size_t count) {
    confirm();
    m_flags = 0;
    Cells_t& cells = m_fields[name];
    if (!cells.empty()) {
      detail::logMattreeFieldReplaced(name);
      cells.clear();
    }
    resize(name, count);
  }

  /// Cell `index` of the field `name`, created with the field and the cells
  /// before it when missing; a created cell is nonexistent. Throws
  /// QVException when `index` exceeds mattreeMaxCellIndex.
  mattree& operator()(const std::string& name, uint64_t index) {
    if (index > mattreeMaxCellIndex) {
      detail::throwMattreeIndexOutOfRange(name, index);
    }
    const size_t cell = static_cast<size_t>(index);
    Cells_t& cells = m_fields[name];
    if (cells.empty()) {
      add_field(name, cell + 1);
    } else if (cell >= cells.size()) {
      resize(name, cell + 1);
    } else {
      return *cells[cell];
    }
    mattree& created = *m_fields[name][cell];
    created.m_flags |= nonexistent;
    return created;
  }

  /// The node reached by following `path` from this node; this node for an
  /// empty path.
  mattree& descend(const MattreePath& path) {
    mattree* node = this;
    for (const auto& step : path) {
      node = &(*node)(step.first, step.second);
    }
    return *node;
  }

private:
  /// Sets the number of cells of the field `name` (created when missing):
  /// cells beyond `count` are destroyed, new cells are appended empty.
  void resize(const std::string& name, size_t count) {
    Cells_t& cells = m_fields[name];
    if (count < cells.size()) {
      cells.resize(count);
      return;
    }
    cells.reserve(count);
    while (cells.size() < count) {
      cells.push_back(std::make_unique<mattree>(name, this));
    }
  }

  /// Clears the nonexistent mark on this node and its marked ancestors.
  void confirm() {
    for (mattree* node = this; node != nullptr && node->isNonexistent(); node = node->m_parent) {
      node->m_flags &= static_cast<uint8_t>(~nonexistent);
    }
  }

  std::string m_name;
  Fields_t m_fields;
  T m_value{};
  uint8_t m_flags = 0;
  mattree* m_parent = nullptr;
};

} // namespace vextro
