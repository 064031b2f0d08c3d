// Chunks that become lists with one entry per record: texts, tree changes,
// asynchronous replies and vector values. Numbers are Python scalars.

#include "ChunkConversions.hpp"

#include "PythonChunkDict.hpp"
#include "PythonValues.hpp"
#include "RecordDictList.hpp"

namespace vextro {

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
  return recordDictList(chunk, [](boost::python::dict& d, const qvTreeChanged& record) {
    d["action"] = record.action;
    d["name"] = stringToPython(record.name);
  });
}

boost::python::object asyncReplyChunkToPython(const qvDataChunk<CoreAsyncReply>& chunk, bool) {
  return recordDictList(chunk, [](boost::python::dict& d, const CoreAsyncReply& record) {
    d["timestamp"] = record.timestamp;
    d["sampletimestamp"] = record.sampletimestamp;
    d["command"] = record.command;
    d["resultcode"] = record.resultcode;
    d["tag"] = record.tag;
  });
}

boost::python::object vectorDataChunkToPython(const qvDataChunk<CoreVectorData>& chunk, bool) {
  return recordDictList(chunk, [](boost::python::dict& d, const CoreVectorData& record) {
    d["timestamp"] = record.timestamp;
    d["flags"] = unsigned{record.flags};
    const bool hasBytes = record.vector != nullptr;
    d["vector"] = vectorDataToPython(hasBytes ? record.vector->data() : nullptr,
                                     hasBytes ? record.vector->size() : 0, record.elementType);
  });
}

} // namespace vextro
