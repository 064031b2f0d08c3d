#include "CSVInterface/CSVDescriptions.hpp"

#include "CoreNode/ScopeWaveFields.hpp"
#include "CoreNode/qvDataElementTypes.hpp"

#include <initializer_list>
#include <tuple>
#include <type_traits>

namespace vextro {

namespace {

using Columns = std::vector<CSVColumnDescription>;

CSVColumnDescription column(int number, std::string name, std::string datatype, std::string signal) {
  return {"col" + std::to_string(number), std::move(name), std::move(datatype), std::move(signal)};
}

/// col1 (the chunk number), col2 (the timestamp) and the given columns from col3 on.
CSVNodeDescription
timestamped(std::string type,
            std::initializer_list<std::tuple<const char*, const char*, const char*>> columns) {
  CSVNodeDescription description{std::move(type),
                                 {column(1, "chunk", "uint64", "-"), column(2, "timestamp", "uint64", "ts")}};
  int number = 3;
  for (const auto& c : columns) {
    description.columns.push_back(column(number++, std::get<0>(c), std::get<1>(c), std::get<2>(c)));
  }
  return description;
}

CSVNodeDescription untimed(std::string type, const char* name, const char* datatype) {
  return {std::move(type), {column(1, "chunk", "uint64", "-"), column(2, name, datatype, "-")}};
}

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
  } else if constexpr (std::is_same<V, uint64_t>::value) {
    return "uint64";
  } else if constexpr (std::is_same<V, float>::value) {
    return "float";
  } else {
    static_assert(std::is_same<V, double>::value, "no CSV datatype for this field type");
    return "double";
  }
}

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
  columns.push_back({"col" + std::to_string(number) + "-n", "scope wave data", "int16/int32/float", "wave"});
  return description;
}

CSVNodeDescription scopeUntimed() {
  CSVNodeDescription description{"qvScopeWave", {column(1, "chunk", "uint64", "-")}};
  int number = 2;
  recordfields::forEachField<csvOldScopeFields>([&](auto f) {
    using recordfields::valueFor;
    const char* datatype =
        recordfields::names(csvOldScopeWidened, f.id) ? "uint32" : datatypeOf<typename decltype(f)::Type>();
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

const CSVNodeDescription& triggerSample() {
  static const CSVNodeDescription d =
      timestamped("trigger sample", {{"sample tick", "uint64", "tick"},
                                     {"trigger", "uint32", "trigger"},
                                     {"missed triggers", "uint32", "missedtriggers"},
                                     {"awg trigger", "uint32", "awgtrigger"},
                                     {"dio", "uint32", "dio"},
                                     {"sequence index", "uint32", "sequenceindex"}});
  return d;
}
const CSVNodeDescription& counterSample() {
  static const CSVNodeDescription d =
      timestamped("counter sample", {{"counter", "int32", "counter"}, {"trigger", "uint32", "trigger"}});
  return d;
}
const CSVNodeDescription& impedanceSample() {
  static const CSVNodeDescription d =
      timestamped("impedance sample", {{"in-phase value", "double", "realz"},
                                       {"out-of-phase value", "double", "imagz"},
                                       {"frequency", "double", "freq"},
                                       {"oscillator phase", "double", "phase"},
                                       {"flags", "uint32", "flags"},
                                       {"trigger", "uint32", "trigger"},
                                       {"parameter 1", "double", "param0"},
                                       {"parameter 2", "double", "param1"},
                                       {"drive", "double", "drive"},
                                       {"bias", "double", "bias"}});
  return d;
}
const CSVNodeDescription& asyncReply() {
  static const CSVNodeDescription d =
      timestamped("CoreAsyncReply", {{"sampletimestamp", "uint64", "samplets"},
                                     {"command", "uint32", "command"},
                                     {"resultcode", "uint32", "resultcode"},
                                     {"tag", "uint32", "tag"}});
  return d;
}
const CSVNodeDescription& treeChanged() {
  static const CSVNodeDescription d =
      timestamped("qvTreeChanged", {{"action", "uint32", "action"}, {"name", "string", "name"}});
  return d;
}
const CSVNodeDescription& dioSample() {
  static const CSVNodeDescription d = timestamped("qvDio sample", {{"value", "uint32", "bits"}});
  return d;
}
const CSVNodeDescription& auxInSample() {
  static const CSVNodeDescription d =
      timestamped("qvAuxInSample", {{"aux input 1", "double", "ch0"}, {"aux input 2", "double", "ch1"}});
  return d;
}
const CSVNodeDescription& unsignedValue() {
  static const CSVNodeDescription d = untimed("qvData uint64_t", "value", "uint64");
  return d;
}
const CSVNodeDescription& integerValue() {
  static const CSVNodeDescription d = timestamped("qvData CoreInteger", {{"value", "int64", "-"}});
  return d;
}
const CSVNodeDescription& complexValue() {
  static const CSVNodeDescription d =
      timestamped("qvData CoreComplex", {{"double", "double", "-"}, {"double", "double", "-"}});
  return d;
}
const CSVNodeDescription& doubleValue() {
  static const CSVNodeDescription d = timestamped("qvData CoreDouble", {{"double", "double", "-"}});
  return d;
}
const CSVNodeDescription& stringValue() {
  static const CSVNodeDescription d = untimed("qvData string", "string", "string");
  return d;
}
const CSVNodeDescription& coreString() {
  static const CSVNodeDescription d = timestamped("qvData CoreString", {{"string", "string", "-"}});
  return d;
}
const CSVNodeDescription& demodSample() {
  static const CSVNodeDescription d = timestamped("demod sample", {{"in-phase value", "double", "x"},
                                                                   {"out-of-phase value", "double", "y"},
                                                                   {"frequency", "double", "freq"},
                                                                   {"oscillator phase", "double", "phase"},
                                                                   {"digital", "uint32", "bits"},
                                                                   {"trigger", "uint32", "trigger"},
                                                                   {"aux input 1", "double", "auxin0"},
                                                                   {"aux input 2", "double", "auxin1"}});
  return d;
}
const CSVNodeDescription& scope(bool withTimestamps) {
  static const CSVNodeDescription withStamps = scopeTimestamped();
  static const CSVNodeDescription withoutStamps = scopeUntimed();
  return withTimestamps ? withStamps : withoutStamps;
}

} // namespace

template <class T> const CSVNodeDescription* csvNodeDescription(bool timestamped) {
  if constexpr (std::is_same<T, CoreTriggerSample>::value) {
    return &triggerSample();
  } else if constexpr (std::is_same<T, CoreCounterSample>::value) {
    return &counterSample();
  } else if constexpr (std::is_same<T, CoreImpedanceSample>::value) {
    return &impedanceSample();
  } else if constexpr (std::is_same<T, CoreAsyncReply>::value) {
    return &asyncReply();
  } else if constexpr (std::is_same<T, qvTreeChanged>::value) {
    return &treeChanged();
  } else if constexpr (std::is_same<T, qvDioSample>::value) {
    return &dioSample();
  } else if constexpr (std::is_same<T, qvAuxInSample>::value) {
    return &auxInSample();
  } else if constexpr (std::is_same<T, unsigned long>::value) {
    return &unsignedValue();
  } else if constexpr (std::is_same<T, CoreInteger>::value) {
    return &integerValue();
  } else if constexpr (std::is_same<T, CoreComplex>::value) {
    return &complexValue();
  } else if constexpr (std::is_same<T, CoreDouble>::value) {
    return &doubleValue();
  } else if constexpr (std::is_same<T, std::string>::value) {
    return &stringValue();
  } else if constexpr (std::is_same<T, CoreString>::value) {
    return &coreString();
  } else if constexpr (std::is_same<T, qvDemodSample>::value) {
    return &demodSample();
  } else if constexpr (std::is_same<T, qvScopeWave>::value) {
    return &scope(timestamped);
  } else {
    return nullptr;
  }
}

#define QV_CSV_DESCRIPTION(T) template const CSVNodeDescription* csvNodeDescription<T>(bool);
QV_NODE_ELEMENT_TYPES(QV_CSV_DESCRIPTION)
#undef QV_CSV_DESCRIPTION

} // namespace vextro
