#pragma once
// Chunks of records and waves become a list with one dict per record.

#include <boost/python/dict.hpp>
#include <boost/python/list.hpp>

#include "PythonChunkDict.hpp"
#include "PythonValues.hpp"

#include <cstdint>
#include <string>
#include <type_traits>

namespace vextro {

/// A list with one dict per record of the chunk, in order, each a chunk dict
/// for one sample (so it carries "header" when the chunk's header asks for
/// it), then filled by `fill(dict, record)`.
template <class T, class Fill> boost::python::list recordDictList(const qvDataChunk<T>& chunk, Fill fill) {
  boost::python::list list;
  for (const T& record : chunk.samples) {
    PythonChunkDict d(chunk.header, 1);
    fill(d.dict, record);
    list.append(d.dict);
  }
  return list;
}

/// A scalar field of a record as a Python scalar, a byte as int, a text as str.
template <class T> boost::python::object scalarFieldValue(const T& value) {
  if constexpr (std::is_same<T, uint8_t>::value) {
    return boost::python::object(unsigned{value});
  } else if constexpr (std::is_same<T, std::string>::value) {
    return stringToPython(value);
  } else {
    return boost::python::object(value);
  }
}

} // namespace vextro
