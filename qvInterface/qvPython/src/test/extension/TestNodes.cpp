/*
 * Builds nodes from Python values along two routes. On the event route the payload's bytes are
 * copied into a QVEvent, which the node takes in through appendData. On the record route samples
 * are filled from dicts or raw buffers, and the finished vector goes straight into the single
 * chunk of a new node. A missing key leaves its field as it was, while a value that does not
 * convert ends the call with the Python error. Existing nodes are edited through a visitor that
 * hands the last chunk's fields to the same key-by-key helper.
 */
#include "TestNodes.hpp"

#include <boost/python/errors.hpp>
#include <boost/python/extract.hpp>
#include <boost/python/stl_iterator.hpp>
#include <boost/python/tuple.hpp>

#include "CoreNode/CoreNodeFactory.hpp"
#include "CoreNode/CoreNodeVisitor.hpp"
#include "CoreNode/qvData.hpp"
#include "CoreNode/qvNodeNone.hpp"
#include "QVEvent.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace vextro {
namespace pytest {

namespace bp = boost::python;

// Copies the bytes out, so the result does not depend on the Python object's lifetime. The memory
// must be C-contiguous: a view of every second element of an array makes PyObject_GetBuffer fail,
// and the throw passes on the Python error it has set.
std::string bufferBytes(const bp::object& buffer) {
  Py_buffer view;
  if (PyObject_GetBuffer(buffer.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) {
    bp::throw_error_already_set();
  }
  std::string bytes(static_cast<const char*>(view.buf), static_cast<size_t>(view.len));
  PyBuffer_Release(&view);
  return bytes;
}

namespace {

// V is deduced from the target, so the field's own type decides the conversion. A missing key
// leaves the target untouched; a key that is present must convert, so None for a number raises
// instead of counting as missing.
template <class V> void take(const bp::dict& d, const char* key, V& target) {
  if (d.has_key(key)) {
    target = bp::extract<V>(d[key]);
  }
}

// N comes from the array. A shorter sequence raises IndexError after its entries have been
// written, and entries past N are ignored: with N = 2, [5, 6, 7] stores 5 and 6.
template <class V, size_t N> void takeEach(const bp::dict& d, const char* key, V (&target)[N]) {
  if (d.has_key(key)) {
    for (size_t i = 0; i < N; ++i) {
      target[i] = bp::extract<V>(d[key][i]);
    }
  }
}

// Replaces the target with the raw bytes, read in the target's element type without conversion, so
// the caller must pass matching elements.
template <class Vector> void bytesInto(const bp::object& buffer, Vector& target) {
  const std::string bytes = bufferBytes(buffer);
  // The division rounds down: 20 bytes for 8-byte elements give two of them, and the memcpy below
  // copies 16 bytes.
  target.resize(bytes.size() / sizeof(typename Vector::value_type));
  std::memcpy(target.data(), bytes.data(), target.size() * sizeof(typename Vector::value_type));
}

template <class Vector> void takeVector(const bp::dict& d, const char* key, Vector& target) {
  if (d.has_key(key)) {
    bytesInto(d[key], target);
  }
}

// Calls make once per item, in list order. If one item fails, the exception discards the records
// made so far, so no partly filled node comes out.
template <class T>
std::vector<T> records(const bp::list& items, const std::function<T(const bp::object&)>& make) {
  std::vector<T> result;
  for (bp::stl_input_iterator<bp::object> it(items), end; it != end; ++it) {
    result.push_back(make(*it));
  }
  return result;
}

/// A node of element type T with one chunk holding `samples`.
template <class T> TestNode recordNode(std::vector<T> samples, bool timestamped) {
  auto node = std::make_shared<qvData<T>>(timestamped);
  // A new node gets its chunk here; back() below needs one to exist.
  node->grow(1);
  // The samples bypass appendData, so the header and the chunk flags stay as grow left them.
  node->chunks().back()->samples = std::move(samples);
  return TestNode{node};
}

/// Applies an action to the last chunk of a node of any element type.
class LastChunkAction : public CoreNodeVisitor {
public:
  // Either function may be empty: setHeader passes the first and setChunk the second, and apply
  // skips the one that is missing.
  explicit LastChunkAction(std::function<void(ChunkHeader&)> onHeader,
                           std::function<void(bool&, bool&, bool&, bool&, uint64_t&, uint64_t&)> onFlags)
      : m_onHeader(std::move(onHeader)), m_onFlags(std::move(onFlags)) {}

  // Nothing is applied here, so setHeader and setChunk leave a node from noneNode as it is,
  // without an error.
  void visit(qvNodeNone&) override {}
// Each element type is a separate class to the visitor, so the macro writes one override per type
// in the list. A node must have a chunk before it is visited; one from emptyNode gets its first
// from addChunk.
#define QV_TEST_VISIT(T)                                                                                     \
  void visit(qvData<T>& node) override {                                                                     \
    apply(*node.lastDataChunk());                                                                            \
  }
  QV_NODE_ELEMENT_TYPES(QV_TEST_VISIT)
#undef QV_TEST_VISIT

private:
  // A template because the chunk type differs with the element type, while the members used here
  // have the same names in each. References are passed on, so the functions write into the chunk
  // itself.
  template <class Chunk> void apply(Chunk& chunk) {
    if (m_onHeader) {
      m_onHeader(*chunk.header);
    }
    if (m_onFlags) {
      // The order must match the parameters of the lambda in setChunk. The four bools share a
      // type, as do the two integers, so a swap would compile and set the wrong field.
      m_onFlags(chunk.data_loss, chunk.block_loss, chunk.rate_change, chunk.invalid_delta, chunk.trigger,
                chunk.min_delta);
    }
  }

  std::function<void(ChunkHeader&)> m_onHeader;
  std::function<void(bool&, bool&, bool&, bool&, uint64_t&, uint64_t&)> m_onFlags;
};

// The event stays at one heap address, since value points to its own data and would still point at
// the first event after a copy.
std::unique_ptr<QVEvent> makeEvent(uint32_t valueType, const bp::object& payload, uint32_t count,
                                   const std::string& path) {
  auto event = std::make_unique<QVEvent>();
  const std::string bytes = bufferBytes(payload);
  // Checked before the copies into the event's storage; a payload or path of exactly the maximum
  // size still passes.
  if (bytes.size() > QVEvent::maxDataSize || path.size() > QVEvent::maxPathLength) {
    PyErr_SetString(PyExc_ValueError, "event too large");
    bp::throw_error_already_set();
  }
  event->valueType = valueType;
  // The count is stored as given, with no comparison to the payload, while the length below comes
  // from the bytes.
  event->count = count;
  std::copy(path.begin(), path.end(), event->path);
  std::memcpy(event->data, bytes.data(), bytes.size());
  event->value = event->data;
  event->length = bytes.size();
  return event;
}

} // namespace

void TestNode::appendEvent(uint32_t valueType, const bp::object& payload, uint32_t count,
                           const std::string& path) {
  node->appendData(*makeEvent(valueType, payload, count, path));
}

// Changes just the fields named in the dict: {"gridrows": 4} sets one and keeps the rest. Unknown
// names are ignored, so a misspelt key has no effect. If a value does not convert, the fields
// taken before it have already been written.
void TestNode::setHeader(const bp::dict& fields) {
  LastChunkAction action(
      [&](ChunkHeader& h) {
        take(fields, "systemtime", h.systemtime);
        take(fields, "createdtimestamp", h.createdtimestamp);
        take(fields, "changedtimestamp", h.changedtimestamp);
        take(fields, "flags", h.flags);
        take(fields, "moduleflags", h.moduleflags);
        take(fields, "chunksizebytes", h.chunksizebytes);
        take(fields, "name", h.name);
        take(fields, "status", h.status);
        take(fields, "groupindex", h.groupindex);
        take(fields, "color", h.color);
        take(fields, "activerow", h.activerow);
        take(fields, "triggernumber", h.triggernumber);
        take(fields, "gridrows", h.gridrows);
        take(fields, "gridcols", h.gridcols);
        take(fields, "gridreserved", h.gridreserved);
        take(fields, "gridmode", h.gridmode);
        take(fields, "gridoperation", h.gridoperation);
        take(fields, "griddirection", h.griddirection);
        take(fields, "gridrepetitions", h.gridrepetitions);
        take(fields, "gridcoldelta", h.gridcoldelta);
        take(fields, "gridcoloffset", h.gridcoloffset);
        take(fields, "gridrowdelta", h.gridrowdelta);
        take(fields, "gridrowoffset", h.gridrowoffset);
        take(fields, "bandwidth", h.bandwidth);
        take(fields, "center", h.center);
        take(fields, "nenbw", h.nenbw);
      },
      nullptr);
  node->accept(action);
}

void TestNode::setChunk(const bp::dict& fields) {
  LastChunkAction action(nullptr, [&](bool& dataLoss, bool& blockLoss, bool& rateChange, bool& invalidDelta,
                                      uint64_t& trigger, uint64_t& minDelta) {
    take(fields, "dataloss", dataLoss);
    take(fields, "blockloss", blockLoss);
    take(fields, "ratechange", rateChange);
    // Key and member differ in name: "invalidtimestamp" sets invalid_delta.
    take(fields, "invalidtimestamp", invalidDelta);
    take(fields, "trigger", trigger);
    take(fields, "mindelta", minDelta);
  });
  node->accept(action);
}

// The same event serves twice, first to create the node and then as its first data.
TestNode eventNode(uint32_t valueType, const bp::object& payload, uint32_t count, const std::string& path,
                   uint32_t apiLevel, bool detectLoss) {
  const auto event = makeEvent(valueType, payload, count, path);
  TestNode result{createNodeWithChunk(*event, static_cast<QVAPIVersion_enum>(apiLevel))};
  // Set ahead of appendData so that the first event is already handled under the chosen setting.
  result.node->setLossDetection(detectLoss);
  result.node->appendData(*event);
  return result;
}

// The API level is fixed here, unlike in eventNode. Call addChunk before setHeader or setChunk,
// which work on the last chunk.
TestNode emptyNode(uint32_t valueType) {
  return TestNode{createEmptyNode(static_cast<QVValueType_enum>(valueType), QV_API_LEVEL6)};
}

TestNode noneNode() {
  return TestNode{std::make_shared<qvNodeNone>()};
}

// The whole buffer is one run of samples: where unsigned long has 8 bytes, 24 bytes give three
// samples.
TestNode uint64Node(const bp::object& values) {
  std::vector<unsigned long> samples;
  bytesInto(values, samples);
  return recordNode(std::move(samples), false);
}

// Each item goes through bufferBytes, so zero bytes survive and a Python 3 str, which has no
// buffer, raises TypeError.
TestNode byteArrayNode(const bp::list& texts) {
  return recordNode(records<std::string>(texts, [](const bp::object& o) { return bufferBytes(o); }), false);
}

// The timestamped choice goes on to the qvData constructor; the other builders that read dicts
// pass true.
TestNode scopeNode(const bp::list& items, bool timestamped) {
  return recordNode(records<qvScopeWave>(items,
                                         [](const bp::object& o) {
                                           // The dict constructor makes a shallow copy, and an
                                           // item that cannot be turned into a dict raises.
                                           const bp::dict d(o);
                                           qvScopeWave w;
                                           take(d, "timestamp", w.timestamp);
                                           take(d, "triggertimestamp", w.triggertimestamp);
                                           take(d, "dt", w.dt);
                                           take(d, "enabledchannels", w.enabledchannels);
                                           takeEach(d, "channelenable", w.channelenable);
                                           takeEach(d, "channelinput", w.channelinput);
                                           take(d, "triggerenable", w.triggerenable);
                                           take(d, "triggerinput", w.triggerinput);
                                           takeEach(d, "channelbwlimit", w.channelbwlimit);
                                           takeEach(d, "channelmath", w.channelmath);
                                           takeEach(d, "channelscaling", w.channelscaling);
                                           takeEach(d, "channeloffset", w.channeloffset);
                                           take(d, "sequencenumber", w.sequencenumber);
                                           take(d, "segmentnumber", w.segmentnumber);
                                           take(d, "blocknumber", w.blocknumber);
                                           take(d, "totalsamples", w.totalsamples);
                                           take(d, "datatransfermode", w.datatransfermode);
                                           take(d, "blockmarker", w.blockmarker);
                                           take(d, "flags", w.flags);
                                           take(d, "sampleformat", w.sampleformat);
                                           take(d, "samplecount", w.samplecount);
                                           // The three waves are independent: none, one or several
                                           // can be filled, and neither sampleformat nor
                                           // samplecount is derived from them.
                                           takeVector(d, "wave16", w.wave16);
                                           takeVector(d, "wave32", w.wave32);
                                           takeVector(d, "wavefloat", w.waveFloat);
                                           return w;
                                         }),
                    timestamped);
}

TestNode pwaNode(const bp::list& items) {
  return recordNode(records<qvPwaWave>(items,
                                       [](const bp::object& o) {
                                         const bp::dict d(o);
                                         qvPwaWave w;
                                         take(d, "timestamp", w.timestamp);
                                         take(d, "samplecount", w.samplecount);
                                         take(d, "frequency", w.frequency);
                                         take(d, "inputselect", w.inputselect);
                                         take(d, "oscselect", w.oscselect);
                                         take(d, "harmonic", w.harmonic);
                                         take(d, "type", w.type);
                                         take(d, "mode", w.mode);
                                         take(d, "overflow", w.overflow);
                                         take(d, "commensurable", w.commensurable);
                                         if (d.has_key("bins")) {
                                           w.bins = records<qvPwaBin>(
                                               bp::list(d["bins"]), [](const bp::object& b) {
                                                 qvPwaBin bin;
                                                 // A bin is read by position, not by key: (0.5, 1, 2,
                                                 // 7) gives binphase 0.5, x 1, y 2 and countbin 7.
                                                 // Fewer than four entries raise.
                                                 bin.binphase = bp::extract<double>(b[0]);
                                                 bin.x = bp::extract<double>(b[1]);
                                                 bin.y = bp::extract<double>(b[2]);
                                                 bin.countbin = bp::extract<uint32_t>(b[3]);
                                                 return bin;
                                               });
                                         }
                                         return w;
                                       }),
                    true);
}

namespace {

template <class Wave> void takeWaveHeader(const bp::dict& d, Wave& w) {
  take(d, "timestamp", w.timestamp);
  take(d, "samplecount", w.samplecount);
  take(d, "flags", w.flags);
  take(d, "sampleformat", w.sampleformat);
}

// Expects a dict from column name to buffer. Without the key no column is touched, and columns not
// named in it stay as they were.
template <class Columns> void takeColumns(const bp::dict& d, const char* key, Columns& columns) {
  if (!d.has_key(key)) {
    return;
  }
  const bp::dict given(d[key]);
  const bp::list names = given.keys();
  for (bp::stl_input_iterator<std::string> it(names), end; it != end; ++it) {
    // The column's element type decides how the bytes are split: 16 bytes make two entries in a
    // column of doubles. The lengths of different columns are not compared.
    bytesInto(given[*it], columns[*it]);
  }
}

} // namespace

TestNode sweeperNode(const bp::list& items) {
  return recordNode(records<CoreSweeperWave>(items,
                                             [](const bp::object& o) {
                                               const bp::dict d(o);
                                               CoreSweeperWave w;
                                               takeWaveHeader(d, w);
                                               take(d, "sweepmode", w.sweepmode);
                                               take(d, "bandwidthmode", w.bandwidthmode);
                                               // Columns are grouped by element type because the
                                               // raw bytes carry none: a buffer under the wrong key
                                               // would be misread without an error.
                                               takeColumns(d, "doubles", w.doubleColumns);
                                               takeColumns(d, "unsigned", w.unsignedColumns);
                                               return w;
                                             }),
                    true);
}

TestNode spectrumNode(const bp::list& items) {
  return recordNode(records<CoreSpectrumWave>(items,
                                              [](const bp::object& o) {
                                                const bp::dict d(o);
                                                CoreSpectrumWave w;
                                                takeWaveHeader(d, w);
                                                take(d, "spectrummode", w.spectrummode);
                                                take(d, "window", w.window);
                                                take(d, "bandwidth", w.bandwidth);
                                                take(d, "rate", w.rate);
                                                // This and "nenbw" below are the wave's own fields,
                                                // separate from the chunk header fields of the same
                                                // names that setHeader writes.
                                                take(d, "center", w.center);
                                                take(d, "resolution", w.resolution);
                                                take(d, "aliasingreject", w.aliasingreject);
                                                take(d, "nenbw", w.nenbw);
                                                take(d, "overlap", w.overlap);
                                                takeColumns(d, "doubles", w.doubleColumns);
                                                takeColumns(d, "unsigned", w.unsignedColumns);
                                                return w;
                                              }),
                    true);
}

TestNode advisorNode(const bp::list& items) {
  return recordNode(records<CoreAdvisorWave>(items,
                                             [](const bp::object& o) {
                                               const bp::dict d(o);
                                               CoreAdvisorWave w;
                                               takeWaveHeader(d, w);
                                               // Advisor waves have one group of columns, so an
                                               // "unsigned" entry is ignored here.
                                               takeColumns(d, "doubles", w.columns);
                                               return w;
                                             }),
                    true);
}

TestNode vectorNode(const bp::list& items) {
  return recordNode(records<CoreVectorData>(items,
                                            [](const bp::object& o) {
                                              const bp::dict d(o);
                                              CoreVectorData v;
                                              take(d, "timestamp", v.timestamp);
                                              take(d, "flags", v.flags);
                                              take(d, "elementtype", v.elementType);
                                              if (d.has_key("bytes")) {
                                                const std::string bytes = bufferBytes(d["bytes"]);
                                                // Writes through the pointer, so a new
                                                // CoreVectorData must already hold a vector. One
                                                // entry is stored per byte, whatever elementtype
                                                // says.
                                                v.vector->assign(bytes.begin(), bytes.end());
                                              } else {
                                                // Without "bytes" the record has no vector at all,
                                                // unlike with an empty buffer, which leaves a vector
                                                // of size zero.
                                                v.vector.reset();
                                              }
                                              return v;
                                            }),
                    true);
}

TestNode treeChangedNode(const bp::list& items) {
  // The dicts become samples of one chunk: three dicts give a chunk with three entries, in list
  // order.
  return recordNode(records<qvTreeChanged>(items,
                                           [](const bp::object& o) {
                                             const bp::dict d(o);
                                             qvTreeChanged r;
                                             take(d, "timestamp", r.timestamp);
                                             take(d, "action", r.action);
                                             take(d, "name", r.name);
                                             return r;
                                           }),
                    true);
}

TestNode asyncReplyNode(const bp::list& items) {
  return recordNode(records<CoreAsyncReply>(items,
                                            [](const bp::object& o) {
                                              const bp::dict d(o);
                                              CoreAsyncReply r;
                                              take(d, "timestamp", r.timestamp);
                                              // The two timestamps are separate keys; neither is
                                              // filled in from the other.
                                              take(d, "sampletimestamp", r.sampletimestamp);
                                              take(d, "command", r.command);
                                              take(d, "resultcode", r.resultcode);
                                              take(d, "tag", r.tag);
                                              return r;
                                            }),
                    true);
}

} // namespace pytest
} // namespace vextro
