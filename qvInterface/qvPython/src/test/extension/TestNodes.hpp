#pragma once
// Nodes built from Python values for the conversion tests: from data-event
// payloads, as the poll builds them, or record by record from dicts.

#include <boost/python/dict.hpp>
#include <boost/python/list.hpp>
#include <boost/python/object.hpp>

#include "CoreNode/qvNode.hpp"

#include <cstdint>
#include <string>

namespace vextro {
namespace pytest {

/// The bytes behind an object with a buffer (bytes, numpy arrays, ...).
std::string bufferBytes(const boost::python::object& buffer);

/// A node as Python sees it in the tests.
struct TestNode {
  qvNode::Ptr_t node;

  /// Appends one data event (the poll's way) to the last chunk.
  void appendEvent(uint32_t valueType, const boost::python::object& payload, uint32_t count,
                   const std::string& path);
  void addChunk() { node->grow(1); }
  /// Header fields of the last chunk by name ("gridrows", "flags", "name", ...).
  void setHeader(const boost::python::dict& fields);
  /// Chunk flags of the last chunk by name ("dataloss", "trigger", ...).
  void setChunk(const boost::python::dict& fields);
  bool multiChunk() const { return node->multiChunk(); }
  void setMultiChunk(bool multi) { node->setMultiChunk(multi); }
  void setOrigin(const std::string& path) { node->setOrigin(path); }
};

/// A node of `valueType` with one chunk holding the event's records.
TestNode eventNode(uint32_t valueType, const boost::python::object& payload, uint32_t count,
                   const std::string& path, uint32_t apiLevel, bool detectLoss);
/// A node of `valueType` without chunks.
TestNode emptyNode(uint32_t valueType);
TestNode noneNode();

// Nodes of one chunk for element types without a convenient event. Numeric
// arrays arrive as objects with a buffer (bytes, numpy arrays) in host
// order; records as dicts of their fields.
TestNode uint64Node(const boost::python::object& values);
TestNode byteArrayNode(const boost::python::list& texts);
TestNode scopeNode(const boost::python::list& records, bool timestamped);
TestNode pwaNode(const boost::python::list& waves);
TestNode sweeperNode(const boost::python::list& waves);
TestNode spectrumNode(const boost::python::list& waves);
TestNode advisorNode(const boost::python::list& waves);
TestNode vectorNode(const boost::python::list& records);
TestNode treeChangedNode(const boost::python::list& records);
TestNode asyncReplyNode(const boost::python::list& records);

} // namespace pytest
} // namespace vextro
