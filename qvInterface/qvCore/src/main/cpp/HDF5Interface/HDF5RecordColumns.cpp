/*
 * Spreads the records of a node over the named, typed columns of an HDF5ColumnSet. For each record
 * type a `fields` overload hands the members to a sink: appendColumnNames runs it with a namer on
 * the first record, appendSampleToColumns with an appender on each record. The two meet only in
 * the set, where the slots noted while naming tell the appender which column each value goes to.
 * Names must therefore be appended once, before any sample. Naming stores no values, so the first
 * record has to be appended as well.
 */
#include "HDF5Interface/HDF5RecordColumns.hpp"

#include "CoreNode/PwaWaveFields.hpp"
#include "CoreNode/ResultWaveFields.hpp"
#include "CoreNode/SampleRecordFields.hpp"
#include "CoreNode/ScopeWaveFields.hpp"
#include "CoreNode/qvDataElementTypes.hpp"

#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>

namespace vextro {

namespace {

// Every record type lists its fields once, through a sink: the namer makes
// the columns from the first record, the appender fills them. A field call
// takes one slot in HDF5ColumnSet::slots, so both walks must make the same
// calls in the same order; named vectors are matched by their name instead.
class ColumnNamer {
public:
  explicit ColumnNamer(HDF5ColumnSet& set) : m_set(set) {}

  // The value itself is ignored; its type selects the group of columns, and the position of the
  // new column is noted as the next slot.
  template <class E> void value(const E&, const char* name) { m_set.slots.push_back(add<E>(name)); }
  // An array takes one column and one slot whatever its length; a member of four elements later
  // adds four values per record to that column.
  template <class E> void values(const E*, size_t, const char* name) { value(E{}, name); }
  /// A column only when the first record has values for it.
  template <class E> void presentValues(const E*, size_t count, const char* name) {
    // The -1 still takes up a slot. Without it, the appender would use the wrong slot for every
    // later field.
    m_set.slots.push_back(count > 0 ? add<E>(name) : -1);
  }
  // The column is made even when the first record has no items, as later records may have some.
  template <class E, class Items, class Get> void each(const Items&, Get, const char* name) {
    value(E{}, name);
  }
  template <class E, class A> void named(const std::vector<E, A>&, const std::string& name) { add<E>(name); }

private:
  // The position counts only within the columns of type E, so a slot is meaningful only together
  // with the element type of its call.
  template <class E> int add(const std::string& name) { return m_set.columns<E>().add(name); }

  HDF5ColumnSet& m_set;
};

// An appender serves one record: m_slot starts at 0 and moves on by one with each field call, in
// step with the slots the namer noted.
class ColumnAppender {
public:
  explicit ColumnAppender(HDF5ColumnSet& set) : m_set(set) {}

  template <class E> void value(const E& v, const char*) { column<E>().push_back(v); }
  template <class E> void values(const E* first, size_t count, const char*) {
    auto& target = column<E>();
    target.insert(target.end(), first, first + count);
  }
  template <class E> void presentValues(const E* first, size_t count, const char*) {
    // The slot is consumed even if it is -1, to stay in step. Values of a column the first record
    // did not have are dropped.
    const int slot = m_set.slots[m_slot++];
    if (slot >= 0) {
      auto& target = m_set.columns<E>().values[static_cast<size_t>(slot)];
      target.insert(target.end(), first, first + count);
    }
  }
  // Adds one value per item, so a record without items adds nothing to the column but still uses
  // its slot.
  template <class E, class Items, class Get> void each(const Items& items, Get get, const char*) {
    auto& target = column<E>();
    for (const auto& item : items) {
      target.push_back(get(item));
    }
  }
  template <class E, class A> void named(const std::vector<E, A>& source, const std::string& name) {
    auto& group = m_set.columns<E>();
    const int position = group.find(name);
    // A vector whose name got no column from the first record is skipped, and a column this record
    // does not mention gets no values from it.
    if (position >= 0) {
      auto& target = group.values[static_cast<size_t>(position)];
      target.insert(target.end(), source.begin(), source.end());
    }
  }

private:
  template <class E> std::vector<E>& column() {
    // Consumes the next slot and uses it unchecked as an index, so it may serve only calls whose
    // slot is never -1; presentValues reads its slot itself for that reason.
    return m_set.columns<E>().values[static_cast<size_t>(m_set.slots[m_slot++])];
  }

  HDF5ColumnSet& m_set;
  size_t m_slot = 0;
};

// The return type makes the sink deduce uint64_t, which selects the group of 64-bit columns.
uint64_t widen(uint32_t v) {
  return v;
}

/// What a table leaves at its default: no field left out, the list's
/// names, nothing widened.
template <class F> struct Defaults {
  // A table overrides one of these by declaring a member of the same name, which hides the
  // inherited one. They are std::array because a built-in array cannot have zero elements.
  static constexpr std::array<F, 0> leftOut{};
  static constexpr std::array<std::pair<F, const char*>, 0> names{};
  static constexpr std::array<F, 0> widened{};
};

/// The HDF5 table of `T`: `order`, the fields kept, in the order of their
/// columns; `leftOut`, those not kept; `names`, where a column is named
/// otherwise; `widened`, the unsigned 32-bit fields kept in 64-bit columns.
template <class T> struct Table;

template <> struct Table<CoreString> : Defaults<StringValueField> {
  static constexpr auto& order = recordfields::FieldList<StringValueField>::all;
};

template <> struct Table<CoreInteger> : Defaults<IntegerValueField> {
  static constexpr auto& order = recordfields::FieldList<IntegerValueField>::all;
};

template <> struct Table<qvDemodSample> : Defaults<DemodSampleField> {
  using F = DemodSampleField;
  // The order here becomes the order in which the columns are added, whatever the order of the
  // members in the record.
  static constexpr F order[] = {F::x,      F::y,      F::frequency, F::phase,  F::auxin0,
                                F::auxin1, F::timestamp, F::dio,    F::trigger};
  static constexpr F widened[] = {F::dio, F::trigger};
};

template <> struct Table<qvAuxInSample> : Defaults<AuxInSampleField> {
  using F = AuxInSampleField;
  static constexpr F order[] = {F::ch0, F::ch1, F::timestamp};
  // Only the column names change; the values still come from ch0 and ch1.
  static constexpr std::pair<F, const char*> names[] = {{F::ch0, "auxin0"}, {F::ch1, "auxin1"}};
};

template <> struct Table<qvDioSample> : Defaults<DioSampleField> {
  using F = DioSampleField;
  static constexpr auto& order = recordfields::FieldList<F>::all;
  static constexpr F widened[] = {F::dio};
};

template <> struct Table<CoreDouble> : Defaults<DoubleValueField> {
  using F = DoubleValueField;
  // The value comes before the timestamp here, while the loader builds a sample as timestamp, then
  // value. The loader is unaffected because it finds both datasets by name.
  static constexpr F order[] = {F::value, F::timestamp};
};

template <> struct Table<CoreComplex> : Defaults<ComplexValueField> {
  using F = ComplexValueField;
  static constexpr F order[] = {F::real, F::imag, F::timestamp};
};

template <> struct Table<qvTreeChanged> : Defaults<TreeChangeField> {
  using F = TreeChangeField;
  static constexpr auto& order = recordfields::FieldList<F>::all;
  static constexpr F widened[] = {F::action};
};

template <> struct Table<CoreAsyncReply> : Defaults<AsyncReplyField> {
  using F = AsyncReplyField;
  static constexpr F order[] = {F::command, F::resultcode, F::tag, F::timestamp, F::sampletimestamp};
};

template <> struct Table<CoreImpedanceSample> : Defaults<ImpedanceSampleField> {
  using F = ImpedanceSampleField;
  static constexpr F order[] = {F::realz, F::imagz, F::frequency, F::phase, F::param0,   F::param1,
                                F::drive, F::bias,  F::flags,     F::trigger, F::timestamp};
  static constexpr std::pair<F, const char*> names[] = {{F::realz, "real"}, {F::imagz, "imag"}};
};

template <> struct Table<CoreCounterSample> : Defaults<CounterSampleField> {
  using F = CounterSampleField;
  static constexpr F order[] = {F::trigger, F::timestamp, F::counter};
};

template <> struct Table<CoreTriggerSample> : Defaults<TriggerSampleField> {
  using F = TriggerSampleField;
  static constexpr auto& order = recordfields::FieldList<F>::all;
  static constexpr F widened[] = {F::trigger, F::missedtriggers, F::awgtrigger, F::dio, F::sequenceindex};
};

// The bytes are kept with their length (after the timestamp); the element
// type only says how to read them.
template <> struct Table<CoreVectorData> : Defaults<VectorDataField> {
  using F = VectorDataField;
  static constexpr F order[] = {F::flags, F::vector, F::timestamp};
  // Has to be listed even though it gets no column, or the coverage check in tableFields would
  // fail.
  static constexpr F leftOut[] = {F::elementType};
};

/// The fields of a record with a table, each through `s` in the table's order.
template <class R, class Sink> void tableFields(const R& r, Sink& s) {
  using T = Table<R>;
  // A field added to a record stops the build here until its table lists it in `order` or
  // `leftOut`, so it cannot go missing from the file unnoticed.
  static_assert(recordfields::coversEveryField(T::order, T::leftOut),
                "the HDF5 table of a record names each of its fields once");
  recordfields::forEachField<T::order>([&](auto f) {
    constexpr const char* name = recordfields::valueFor(T::names, f.id, f.name);
    const auto& value = r.*f.member;
    // The vector is held through a pointer, so its bytes are passed on as a run of elements in one
    // column, not as a single value.
    if constexpr (std::is_same<typename decltype(f)::Type, boost::shared_ptr<CoreVectorData::Bytes_t>>::value) {
      s.values(value->data(), value->size(), name);
    } else if constexpr (recordfields::names(T::widened, f.id)) {
      s.value(widen(value), name);
    } else {
      s.value(value, name);
    }
  });
}

template <class R, class = void> constexpr bool hasTable = false;
// Table is only declared for types without a specialization, so naming its `order` is a
// substitution failure there and the general `false` remains.
template <class R> constexpr bool hasTable<R, std::void_t<decltype(Table<R>::order)>> = true;

/// A record whose table holds all it keeps.
template <class R, class Sink> std::enable_if_t<hasTable<R>> fields(const R& r, Sink& s) {
  tableFields(r, s);
}

template <class Sink> void fields(const std::string& r, Sink& s) {
  s.value(r, "value");
}

template <class Sink> void fields(const unsigned long& r, Sink& s) {
  // On some platforms unsigned long and uint64_t are distinct types of the same size; the
  // conversion puts the value in the uint64_t columns on all of them.
  s.value(uint64_t{r}, "value");
}

// Header fields add one value per record, bin fields one value per bin: a wave with 3 bins adds 1
// value to each header column and 3 to each bin column.
template <class Sink> void fields(const qvPwaWave& r, Sink& s) {
  recordfields::forEachField<allPwaFields>([&](auto f) { s.value(r.*f.member, f.name); });
  recordfields::forEachField<pwaBinFields>([&](auto f) {
    // The element type is given explicitly because `each` cannot deduce it from the items or the
    // getter.
    s.template each<typename decltype(f)::Type>(
        r.bins, [](const qvPwaBin& b) { return b.*decltype(f)::member; }, f.name);
  });
}

template <class Sink> void fields(const qvScopeWave& r, Sink& s) {
  recordfields::forEachField<allScopeFields>([&](auto f) {
    const auto& value = r.*f.member;
    if constexpr (std::is_array<typename decltype(f)::Type>::value) {
      s.values(value, std::size(value), f.name);
    } else if constexpr (recordfields::names(hdf5WidenedScopeFields, f.id)) {
      s.value(widen(value), f.name);
    } else {
      s.value(value, f.name);
    }
  });
  // All three calls are made for every record to keep the slots in step. The first record decides
  // which of them get a column: with only float samples the slots are a position, -1 and -1, and
  // later records add only their float samples.
  s.presentValues(r.waveFloat.data(), r.waveFloat.size(), "wave");
  s.presentValues(r.wave16.data(), r.wave16.size(), "wave");
  s.presentValues(r.wave32.data(), r.wave32.size(), "wave");
}

// Each entry pairs a name with its vector. As the appender matches by name, records may list their
// entries in a different order.
template <class Columns, class Sink> void namedColumns(const Columns& columns, Sink& s) {
  for (const auto& column : columns) {
    s.named(column.second, column.first);
  }
}

/// The column name of a result wave field: below "moduleheader/" unless
/// `Unprefixed` names it.
template <const auto& Unprefixed, class Field> const char* moduleHeaderName(Field f) {
  if constexpr (recordfields::names(Unprefixed, Field::id)) {
    return f.name;
  } else {
    // The static string is built once per field type and keeps the returned pointer valid after
    // the return. A field called "x" becomes "moduleheader/x".
    static const std::string name = std::string(hdf5ModuleHeaderPrefix) + f.name;
    return name.c_str();
  }
}

/// The fields of `Order` of a spectrum or advisor wave.
template <const auto& Order, const auto& Unprefixed, class Wave, class Sink>
void moduleHeaderFields(const Wave& r, Sink& s) {
  recordfields::forEachField<Order>([&](auto f) { s.value(r.*f.member, moduleHeaderName<Unprefixed>(f)); });
}

// The calls fix the order in which columns are added: named double vectors, then the scalar
// fields, then the named unsigned vectors.
template <class Sink> void fields(const CoreSweeperWave& r, Sink& s) {
  namedColumns(r.doubleColumns, s);
  recordfields::forEachField<hdf5SweeperColumnFields>([&](auto f) { s.value(r.*f.member, f.name); });
  namedColumns(r.unsignedColumns, s);
}

template <class Sink> void fields(const CoreSpectrumWave& r, Sink& s) {
  moduleHeaderFields<hdf5SpectrumFieldsBeforeColumns, hdf5SpectrumUnprefixed>(r, s);
  namedColumns(r.doubleColumns, s);
  moduleHeaderFields<hdf5SpectrumFieldsAfterColumns, hdf5SpectrumUnprefixed>(r, s);
}

template <class Sink> void fields(const CoreAdvisorWave& r, Sink& s) {
  namedColumns(r.columns, s);
  moduleHeaderFields<hdf5AdvisorFieldsAfterColumns, hdf5AdvisorUnprefixed>(r, s);
}

template <class Sink> void fields(const CoreVectorData& r, Sink& s) {
  tableFields(r, s);
  // The bytes of all records run together in one column, so the lengths are needed to split them
  // again: records of 3 and 5 bytes give 8 bytes and the lengths 3 and 5.
  s.value(uint64_t{r.vector->size()}, "vectorlength");
}

template <class R> struct NodeTypeName { static constexpr const char* text = ""; };
template <> struct NodeTypeName<qvDemodSample> { static constexpr const char* text = "qvDemodSample"; };
// The loader's nodeFactory compares the stored type name with "CoreDouble", "qvScopeWave" and
// "CoreSweeperWave", so these texts must stay equal to the ones there.
template <> struct NodeTypeName<CoreDouble> { static constexpr const char* text = "CoreDouble"; };
template <> struct NodeTypeName<qvPwaWave> { static constexpr const char* text = "qvPwaWave"; };
template <> struct NodeTypeName<qvScopeWave> { static constexpr const char* text = "qvScopeWave"; };
template <> struct NodeTypeName<CoreSweeperWave> { static constexpr const char* text = "CoreSweeperWave"; };

} // namespace

// Call it once per set: a second call would add further slots, which the appender never reaches.
template <class R> void appendColumnNames(const R& first, HDF5ColumnSet& set) {
  ColumnNamer namer(set);
  fields(first, namer);
}

template <class R> void appendSampleToColumns(const R& record, HDF5ColumnSet& set) {
  ColumnAppender appender(set);
  fields(record, appender);
}

template <class R> const char* hdf5NodeTypeName() {
  return NodeTypeName<R>::text;
}

#define QV_HDF5_RECORD_COLUMNS(R)                                                                            \
  template void appendColumnNames<R>(const R&, HDF5ColumnSet&);                                              \
  template void appendSampleToColumns<R>(const R&, HDF5ColumnSet&);                                          \
  template const char* hdf5NodeTypeName<R>();

// The templates are defined in this source file, so each element type is instantiated here. A type
// added to the list needs a table or a `fields` overload, or the build fails.
QV_NODE_ELEMENT_TYPES(QV_HDF5_RECORD_COLUMNS)

} // namespace vextro
