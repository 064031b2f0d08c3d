// Chunks that become lists with one entry per record: texts, tree changes,
// asynchronous replies and vector values. Numbers are Python scalars.

#include "ChunkConversions.hpp"

#include "PythonChunkDict.hpp"
#include "PythonValues.hpp"
#include "RecordDictList.hpp"

#include "CoreNode/SampleRecordFields.hpp"

#include <array>
#include <string>
#include <type_traits>

namespace vextro {

namespace {

/// The table of `T`: `order`, the fields that become keys of each record's
/// dict, in their order; `leftOut`, the others.
template <class T> struct Table;

template <> struct Table<qvTreeChanged> {
  using F = TreeChangeField;
  static constexpr F order[] = {F::action, F::name};
  static constexpr F leftOut[] = {F::timestamp};
};

template <> struct Table<CoreAsyncReply> {
  static constexpr auto& order = recordfields::FieldList<AsyncReplyField>::all;
  static constexpr std::array<AsyncReplyField, 0> leftOut{};
};

// The element type says how to read the bytes.
template <> struct Table<CoreVectorData> {
  using F = VectorDataField;
  static constexpr F order[] = {F::timestamp, F::flags, F::vector};
  static constexpr F leftOut[] = {F::elementType};
};

/// A list with one dict per record, a key per field `T`'s table keeps.
template <class T> boost::python::list tableDictList(const qvDataChunk<T>& chunk) {
  static_assert(recordfields::coversEveryField(Table<T>::order, Table<T>::leftOut),
                "the Python table of a record names each of its fields once");
  return recordDictList(chunk, [](boost::python::dict& d, const T& record) {
    recordfields::forEachField<Table<T>::order>([&](auto f) {
      const auto& value = record.*f.member;
      if constexpr (std::is_same<typename decltype(f)::Type, boost::shared_ptr<CoreVectorData::Bytes_t>>::value) {
        d[f.name] = vectorDataToPython(value ? value->data() : nullptr, value ? value->size() : 0,
                                       record.elementType);
      } else {
        d[f.name] = scalarFieldValue(value);
      }
    });
  });
}

} // namespace

boost::python::object byteArrayChunkToPython(const qvDataChunk<std::string>& chunk, bool) {
  boost::python::list list;
  const bool withHeader = (chunk.header->flags & headerToPythonFlag) != 0;
  for (const std::string& text : chunk.samples) {
    if (withHeader) {
      PythonChunkDict d(chunk.header, chunk.samples.size());
      d.dict["value"] = stringToPython(text);
      list.append(d.dict);
    } else {
      list.append(stringToPython(text));
    }
  }
  return list;
}

boost::python::object treeChangedChunkToPython(const qvDataChunk<qvTreeChanged>& chunk, bool) {
  return tableDictList(chunk);
}

boost::python::object asyncReplyChunkToPython(const qvDataChunk<CoreAsyncReply>& chunk, bool) {
  return tableDictList(chunk);
}

boost::python::object vectorDataChunkToPython(const qvDataChunk<CoreVectorData>& chunk, bool) {
  return tableDictList(chunk);
}

} // namespace vextro
