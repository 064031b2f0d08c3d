#include "HDF5Interface/HDF5RecordColumns.hpp"

#include "CoreNode/PwaWaveFields.hpp"
#include "CoreNode/ResultWaveFields.hpp"
#include "CoreNode/ScopeWaveFields.hpp"
#include "CoreNode/qvDataElementTypes.hpp"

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

  template <class E> void value(const E&, const char* name) { m_set.slots.push_back(add<E>(name)); }
  template <class E> void values(const E*, size_t, const char* name) { value(E{}, name); }
  /// A column only when the first record has values for it.
  template <class E> void presentValues(const E*, size_t count, const char* name) {
    m_set.slots.push_back(count > 0 ? add<E>(name) : -1);
  }
  template <class E, class Items, class Get> void each(const Items&, Get, const char* name) {
    value(E{}, name);
  }
  template <class E, class A> void named(const std::vector<E, A>&, const std::string& name) { add<E>(name); }

private:
  template <class E> int add(const std::string& name) { return m_set.columns<E>().add(name); }

  HDF5ColumnSet& m_set;
};

class ColumnAppender {
public:
  explicit ColumnAppender(HDF5ColumnSet& set) : m_set(set) {}

  template <class E> void value(const E& v, const char*) { column<E>().push_back(v); }
  template <class E> void values(const E* first, size_t count, const char*) {
    auto& target = column<E>();
    target.insert(target.end(), first, first + count);
  }
  template <class E> void presentValues(const E* first, size_t count, const char*) {
    const int slot = m_set.slots[m_slot++];
    if (slot >= 0) {
      auto& target = m_set.columns<E>().values[static_cast<size_t>(slot)];
      target.insert(target.end(), first, first + count);
    }
  }
  template <class E, class Items, class Get> void each(const Items& items, Get get, const char*) {
    auto& target = column<E>();
    for (const auto& item : items) {
      target.push_back(get(item));
    }
  }
  template <class E, class A> void named(const std::vector<E, A>& source, const std::string& name) {
    auto& group = m_set.columns<E>();
    const int position = group.find(name);
    if (position >= 0) {
      auto& target = group.values[static_cast<size_t>(position)];
      target.insert(target.end(), source.begin(), source.end());
    }
  }

private:
  template <class E> std::vector<E>& column() {
    return m_set.columns<E>().values[static_cast<size_t>(m_set.slots[m_slot++])];
  }

  HDF5ColumnSet& m_set;
  size_t m_slot = 0;
};

uint64_t widen(uint32_t v) {
  return v;
}

template <class Sink> void fields(const CoreString& r, Sink& s) {
  s.value(uint64_t{r.timestamp}, "timestamp");
  s.value(r.value, "value");
}

template <class Sink> void fields(const std::string& r, Sink& s) {
  s.value(r, "value");
}

template <class Sink> void fields(const CoreInteger& r, Sink& s) {
  s.value(uint64_t{r.timestamp}, "timestamp");
  s.value(int64_t{r.value}, "value");
}

template <class Sink> void fields(const unsigned long& r, Sink& s) {
  s.value(uint64_t{r}, "value");
}

template <class Sink> void fields(const qvDemodSample& r, Sink& s) {
  s.value(r.x, "x");
  s.value(r.y, "y");
  s.value(r.frequency, "frequency");
  s.value(r.phase, "phase");
  s.value(r.auxin0, "auxin0");
  s.value(r.auxin1, "auxin1");
  s.value(uint64_t{r.timestamp}, "timestamp");
  s.value(widen(r.dio), "dio");
  s.value(widen(r.trigger), "trigger");
}

template <class Sink> void fields(const qvAuxInSample& r, Sink& s) {
  s.value(r.ch0, "auxin0");
  s.value(r.ch1, "auxin1");
  s.value(uint64_t{r.timestamp}, "timestamp");
}

template <class Sink> void fields(const qvDioSample& r, Sink& s) {
  s.value(uint64_t{r.timestamp}, "timestamp");
  s.value(widen(r.dio), "dio");
}

template <class Sink> void fields(const CoreDouble& r, Sink& s) {
  s.value(r.value, "value");
  s.value(uint64_t{r.timestamp}, "timestamp");
}

template <class Sink> void fields(const CoreComplex& r, Sink& s) {
  s.value(r.real, "real");
  s.value(r.imag, "imag");
  s.value(uint64_t{r.timestamp}, "timestamp");
}

template <class Sink> void fields(const qvPwaWave& r, Sink& s) {
  recordfields::forEachField<allPwaFields>([&](auto f) { s.value(r.*f.member, f.name); });
  recordfields::forEachField<pwaBinFields>([&](auto f) {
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
  s.presentValues(r.waveFloat.data(), r.waveFloat.size(), "wave");
  s.presentValues(r.wave16.data(), r.wave16.size(), "wave");
  s.presentValues(r.wave32.data(), r.wave32.size(), "wave");
}

template <class Sink> void fields(const qvTreeChanged& r, Sink& s) {
  s.value(uint64_t{r.timestamp}, "timestamp");
  s.value(widen(r.action), "action");
  s.value(r.name, "name");
}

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
    static const std::string name = std::string(hdf5ModuleHeaderPrefix) + f.name;
    return name.c_str();
  }
}

/// The fields of `Order` of a spectrum or advisor wave.
template <const auto& Order, const auto& Unprefixed, class Wave, class Sink>
void moduleHeaderFields(const Wave& r, Sink& s) {
  recordfields::forEachField<Order>([&](auto f) { s.value(r.*f.member, moduleHeaderName<Unprefixed>(f)); });
}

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

template <class Sink> void fields(const CoreAsyncReply& r, Sink& s) {
  s.value(r.command, "command");
  s.value(r.resultcode, "resultcode");
  s.value(r.tag, "tag");
  s.value(uint64_t{r.timestamp}, "timestamp");
  s.value(uint64_t{r.sampletimestamp}, "sampletimestamp");
}

template <class Sink> void fields(const CoreVectorData& r, Sink& s) {
  const CoreVectorData::Bytes_t& bytes = *r.vector;
  s.value(r.flags, "flags");
  s.values(bytes.data(), bytes.size(), "vector");
  s.value(uint64_t{r.timestamp}, "timestamp");
  s.value(uint64_t{bytes.size()}, "vectorlength");
}

template <class Sink> void fields(const CoreImpedanceSample& r, Sink& s) {
  s.value(r.realz, "real");
  s.value(r.imagz, "imag");
  s.value(r.frequency, "frequency");
  s.value(r.phase, "phase");
  s.value(r.param0, "param0");
  s.value(r.param1, "param1");
  s.value(r.drive, "drive");
  s.value(r.bias, "bias");
  s.value(r.flags, "flags");
  s.value(r.trigger, "trigger");
  s.value(uint64_t{r.timestamp}, "timestamp");
}

template <class Sink> void fields(const CoreCounterSample& r, Sink& s) {
  s.value(r.trigger, "trigger");
  s.value(uint64_t{r.timestamp}, "timestamp");
  s.value(r.counter, "counter");
}

template <class Sink> void fields(const CoreTriggerSample& r, Sink& s) {
  s.value(uint64_t{r.timestamp}, "timestamp");
  s.value(uint64_t{r.sampletick}, "sampletick");
  s.value(widen(r.trigger), "trigger");
  s.value(widen(r.missedtriggers), "missedtriggers");
  s.value(widen(r.awgtrigger), "awgtrigger");
  s.value(widen(r.dio), "dio");
  s.value(widen(r.sequenceindex), "sequenceindex");
}

template <class R> struct NodeTypeName { static constexpr const char* text = ""; };
template <> struct NodeTypeName<qvDemodSample> { static constexpr const char* text = "qvDemodSample"; };
template <> struct NodeTypeName<CoreDouble> { static constexpr const char* text = "CoreDouble"; };
template <> struct NodeTypeName<qvPwaWave> { static constexpr const char* text = "qvPwaWave"; };
template <> struct NodeTypeName<qvScopeWave> { static constexpr const char* text = "qvScopeWave"; };
template <> struct NodeTypeName<CoreSweeperWave> { static constexpr const char* text = "CoreSweeperWave"; };

} // namespace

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

QV_NODE_ELEMENT_TYPES(QV_HDF5_RECORD_COLUMNS)

} // namespace vextro
