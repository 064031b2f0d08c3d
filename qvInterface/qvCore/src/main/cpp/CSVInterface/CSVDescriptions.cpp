/*
 * Builds the column descriptions that go into the structure file: for each column its position, a
 * readable name, a datatype and a signal name. Types with a table in csvcolumns are described from
 * that table, while scope waves and the two plain value types have builders of their own.
 * csvNodeDescription picks the builder at compile time. The descriptions are built on first use,
 * kept in function-local statics and handed out by pointer, so callers share them and must not
 * free them.
 */
#include "CSVInterface/CSVDescriptions.hpp"

#include "CSVColumns.hpp"
#include "CoreNode/ScopeWaveFields.hpp"
#include "CoreNode/qvDataElementTypes.hpp"

#include <type_traits>

namespace vextro {

namespace {

using Columns = std::vector<CSVColumnDescription>;

CSVColumnDescription column(int number, std::string name, std::string datatype, std::string signal) {
  return {"col" + std::to_string(number), std::move(name), std::move(datatype), std::move(signal)};
}

CSVNodeDescription untimed(std::string type, const char* name, const char* datatype) {
  return {std::move(type), {column(1, "chunk", "uint64", "-"), column(2, name, datatype, "-")}};
}

// Adds four columns and moves the caller's number on by four. With number 5 and signal "x" it adds
// col5 to col8 with the signals x_0 to x_3, the same suffixes the file's column names get.
void channelColumns(Columns& columns, int& number, const std::string& name, const char* datatype,
                    const std::string& signal) {
  for (int channel = 0; channel < 4; ++channel) {
    columns.push_back(column(number++, "channel " + std::to_string(channel) + " " + name, datatype,
                             signal + "_" + std::to_string(channel)));
  }
}

/// The datatype a description gives a field of this type.
template <class T> constexpr const char* datatypeOf() {
  using V = std::remove_extent_t<T>;
  if constexpr (std::is_same<V, uint8_t>::value) {
    return "uint8";
  } else if constexpr (std::is_same<V, uint32_t>::value) {
    return "uint32";
  } else if constexpr (std::is_same<V, int32_t>::value) {
    return "int32";
  } else if constexpr (std::is_same<V, uint64_t>::value) {
    return "uint64";
  } else if constexpr (std::is_same<V, int64_t>::value) {
    return "int64";
  } else if constexpr (std::is_same<V, std::string>::value) {
    return "string";
  } else if constexpr (std::is_same<V, float>::value) {
    return "float";
  } else {
    // The condition depends on T, so the build stops only when a field of an unlisted type is
    // described.
    static_assert(std::is_same<V, double>::value, "no CSV datatype for this field type");
    return "double";
  }
}

// Has to list the columns in the order in which the timestamped scope row writes its cells,
// because number is counted up here and not read from the layout.
CSVNodeDescription scopeTimestamped() {
  CSVNodeDescription description{"qvScopeWave", {column(1, "chunk", "uint64", "-")}};
  Columns& columns = description.columns;
  int number = 2;
  recordfields::forEachField<csvScopeFields>([&](auto f) {
    using Type = typename decltype(f)::Type;
    if constexpr (std::is_array<Type>::value) {
      channelColumns(columns, number, f.label, datatypeOf<Type>(), f.name);
    } else {
      columns.push_back(column(number++, f.label, datatypeOf<Type>(), f.name));
    }
  });
  using SampleCount = recordfields::RecordField<ScopeField::samplecount>;
  columns.push_back(column(number++, SampleCount::label, datatypeOf<SampleCount::Type>(), SampleCount::name));
  // The samples fill the rest of the row, so they share one open range: if the sample count is
  // col20, this entry is "col21-n".
  columns.push_back({"col" + std::to_string(number) + "-n", "scope wave data", "int16/int32/float", "wave"});
  return description;
}

// The layout without timestamps has its own field list and writes the 16-bit samples only, hence
// the single "int16" for the wave.
CSVNodeDescription scopeUntimed() {
  CSVNodeDescription description{"qvScopeWave", {column(1, "chunk", "uint64", "-")}};
  int number = 2;
  recordfields::forEachField<csvOldScopeFields>([&](auto f) {
    using recordfields::valueFor;
    // Fields in csvOldScopeWidened are described as uint32 whatever their member type is.
    const char* datatype =
        recordfields::names(csvOldScopeWidened, f.id) ? "uint32" : datatypeOf<typename decltype(f)::Type>();
    // For the signal, csvOldScopeSignals wins, then the column name from oldScopeNames, then the
    // field's own name.
    description.columns.push_back(
        column(number++, valueFor(csvOldScopeLabels, f.id, f.label), datatype,
               valueFor(csvOldScopeSignals, f.id, valueFor(oldScopeNames, f.id, f.name))));
  });
  using SampleCount = recordfields::RecordField<ScopeField::samplecount>;
  description.columns.push_back(
      column(number++, SampleCount::label, datatypeOf<SampleCount::Type>(), SampleCount::name));
  description.columns.push_back({"col" + std::to_string(number) + "-n", "scope wave data", "int16", "wave"});
  return description;
}

/// col1 (the chunk number), col2 (the timestamp) and a column per other
/// field of `T` from col3 on, as its table describes them.
template <class T> CSVNodeDescription describeTable() {
  using Table = csvcolumns::Table<T>;
  using F = recordfields::FieldIds<T>;
  constexpr F timestampOnly[] = {F::timestamp};
  // Without this check, a field missing from the texts would fall back to an empty Text below and
  // pass a null label on to std::string.
  static_assert(recordfields::coversEveryField(recordfields::keysOf(Table::texts), timestampOnly),
                "a CSV description for every column but the timestamp");
  CSVNodeDescription description{Table::type, {column(1, "chunk", "uint64", "-")}};
  int number = 2;
  csvcolumns::forEachColumn<T>([&](auto c) {
    using Column = decltype(c);
    if constexpr (Column::Field::id == F::timestamp) {
      description.columns.push_back(column(number++, "timestamp", "uint64", "ts"));
    } else {
      constexpr csvcolumns::Text text =
          recordfields::valueFor(Table::texts, Column::Field::id, csvcolumns::Text{});
      // A datatype given in the table goes before the one derived from the member, as with
      // "uint32" for the command of CoreAsyncReply.
      if constexpr (text.datatype != nullptr) {
        description.columns.push_back(column(number++, text.label, text.datatype, text.signal));
      } else {
        description.columns.push_back(
            column(number++, text.label, datatypeOf<typename Column::Member>(), text.signal));
      }
    }
  });
  return description;
}

template <class T> const CSVNodeDescription& tableDescription() {
  static const CSVNodeDescription d = describeTable<T>();
  return d;
}

const CSVNodeDescription& unsignedValue() {
  static const CSVNodeDescription d = untimed("qvData uint64_t", "value", "uint64");
  return d;
}
const CSVNodeDescription& stringValue() {
  static const CSVNodeDescription d = untimed("qvData string", "string", "string");
  return d;
}
const CSVNodeDescription& scope(bool withTimestamps) {
  // Both variants are built on the first call, whichever one is asked for.
  static const CSVNodeDescription withStamps = scopeTimestamped();
  static const CSVNodeDescription withoutStamps = scopeUntimed();
  return withTimestamps ? withStamps : withoutStamps;
}

} // namespace

// The flag matters for scope waves only. A null result means the type has no description, so
// callers must test for it.
template <class T> const CSVNodeDescription* csvNodeDescription(bool timestamped) {
  if constexpr (csvcolumns::hasTable<T>) {
    return &tableDescription<T>();
  } else if constexpr (std::is_same<T, unsigned long>::value) {
    return &unsignedValue();
  } else if constexpr (std::is_same<T, std::string>::value) {
    return &stringValue();
  } else if constexpr (std::is_same<T, qvScopeWave>::value) {
    return &scope(timestamped);
  } else {
    return nullptr;
  }
}

// The template's body is visible in this source file only, so each node element type is
// instantiated here for other sources to link against.
#define QV_CSV_DESCRIPTION(T) template const CSVNodeDescription* csvNodeDescription<T>(bool);
QV_NODE_ELEMENT_TYPES(QV_CSV_DESCRIPTION)
#undef QV_CSV_DESCRIPTION

} // namespace vextro
