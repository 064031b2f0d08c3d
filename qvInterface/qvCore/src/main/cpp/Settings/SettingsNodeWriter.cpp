/*
 * Turns a device's nodes into the property tree that the settings loader reads back.
 * writeDeviceHeader stores the type, serial and options, and writeDeviceNodes stores one element
 * per node of the tree that belongs to the device. nodeKey decides where a node goes, and the
 * node's data type decides how it is written: vectors and complex values get an attribute naming
 * their kind, and everything else becomes a plain number. Keys, attributes and number formats have
 * to stay in step with SettingsLoader.cpp.
 */
#include "Settings/SettingsNodeWriter.hpp"

#include "CoreNode/SampleRecords.hpp"
#include "CoreNode/CoreVectorData.hpp"
#include "CoreNode/qvData.hpp"
#include "Logger.hpp"
#include "Settings/VectorElementTypeText.hpp"
#include "VectorTransferItem.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>
#include <type_traits>
#include <vector>

namespace vextro {

namespace pt = boost::property_tree;

namespace {

// Bit of CoreVectorData::flags set by a failed transfer.
constexpr uint8_t vectorTransferError = 2;

// Seventeen significant digits are enough to read back the identical double, so 0.1 is written as
// 0.10000000000000001. The classic locale keeps the decimal point a point whatever the global
// locale is.
std::string fullPrecision(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::setprecision(17) << value;
  return text.str();
}

// Looks at the last chunk only; when that one is empty, or there are no chunks, the node's stored
// last sample is used. The result is a reference to data the node holds, so it must not outlive
// the node.
template <class T> const T& newestSample(const qvData<T>& node) {
  const auto& chunks = node.chunks();
  if (!chunks.empty() && !chunks.back()->samples.empty()) {
    return chunks.back()->samples.back();
  }
  return node.lastSample();
}

/// "nodes" and the path's pieces after the device, digits led by "ch";
/// empty when the node belongs to another device.
std::string nodeKey(const std::string& path, const std::string& device) {
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, path, boost::algorithm::is_any_of("/"));
  if (pieces.size() >= 2 && pieces[1] != device) {
    return std::string();
  }
  std::string key = "nodes";
  bool appended = false;
  for (const std::string& piece : pieces) {
    // Empty pieces and the device name are dropped only ahead of the first real component; later
    // ones are kept.
    if (!appended && (piece.empty() || piece == device)) {
      continue;
    }
    key += '.';
    if (!piece.empty() && std::isdigit(static_cast<unsigned char>(piece[0]))) {
      key += "ch";
    }
    key += piece;
    appended = true;
  }
  return key;
}

template <class T>
void writeVectorNode(const std::string& key, const std::vector<T>& elements, uint32_t elementType,
                     pt::ptree& entry) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) {
      text << ',';
    }
    // A uint8_t would be streamed as a character, so integers are widened first: 65 is written as
    // "65" and not as "A".
    if (std::is_integral<T>::value) {
      text << static_cast<uint64_t>(elements[i]);
    } else {
      text << elements[i];
    }
  }
  pt::ptree& element = putString(entry, key, text.str());
  putString(element, "<xmlattr>.vectortype", vectorElementTypeToString(elementType));
}

// The byte count is divided by the element size, so 10 bytes of uint32_t give 2 elements and the 2
// spare bytes are ignored. memcpy avoids reading the byte buffer through a pointer of another type
// and is skipped when there is nothing to copy.
template <class T>
void writeElements(const std::string& key, const CoreVectorData::Bytes_t& bytes, uint32_t elementType,
                   pt::ptree& entry) {
  std::vector<T> elements(bytes.size() / sizeof(T));
  if (!elements.empty()) {
    std::memcpy(elements.data(), bytes.data(), elements.size() * sizeof(T));
  }
  writeVectorNode(key, elements, elementType, entry);
}

// A flagged transfer error is logged, but the bytes are still written. The sample's vector pointer
// must not be null.
void writeVector(const std::string& key, const CoreVectorData& sample, pt::ptree& entry) {
  if ((sample.flags & vectorTransferError) != 0) {
    QV_LOG(error) << "Vector transfer error while saving settings. Path: " << key;
  }
  const CoreVectorData::Bytes_t& bytes = *sample.vector;
  switch (sample.elementType) {
  case VECTOR_ELEMENT_UINT8:
    return writeElements<uint8_t>(key, bytes, sample.elementType, entry);
  case VECTOR_ELEMENT_UINT16:
    return writeElements<uint16_t>(key, bytes, sample.elementType, entry);
  case VECTOR_ELEMENT_UINT32:
    return writeElements<uint32_t>(key, bytes, sample.elementType, entry);
  case VECTOR_ELEMENT_UINT64:
    return writeElements<uint64_t>(key, bytes, sample.elementType, entry);
  case VECTOR_ELEMENT_FLOAT:
    return writeElements<float>(key, bytes, sample.elementType, entry);
  case VECTOR_ELEMENT_DOUBLE:
    return writeElements<double>(key, bytes, sample.elementType, entry);
  case VECTOR_ELEMENT_ASCIIZ: {
    if (!bytes.empty() && bytes.back() != 0) {
      QV_LOG(error) << "Ascii vector data is not null-terminated. Setting will not be saved";
      return;
    }
    // The text ends at the first NUL; the loader adds the terminator again when it sends the
    // string. An empty buffer gives an empty string.
    const std::string text(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t(0)));
    putString(entry, key, text).put("<xmlattr>.vectortype", static_cast<int>(VECTOR_ELEMENT_ASCIIZ));
    return;
  }
  default:
    QV_LOG(error) << "Unsupported CoreVectorData type " << sample.elementType << " found while saving settings "
                  << key;
  }
}

void writeComplex(const std::string& key, const CoreComplex& sample, pt::ptree& entry) {
  pt::ptree element;
  element.put("real", fullPrecision(sample.real));
  element.put("imag", fullPrecision(sample.imag));
  // The loader tests only whether complextype is present, not its value. The attribute is added
  // after put_child, on the copy that is now in the tree.
  entry.put_child(key, element).put("<xmlattr>.complextype", std::string("double"));
}

} // namespace

void writeDeviceHeader(pt::ptree& entry, const std::set<std::string>& options, const std::string& deviceType,
                       const std::string& device) {
  entry.put("<xmlattr>.deviceType", deviceType);
  entry.put("<xmlattr>.deviceSerial", device);
  // put keeps the children of an existing "options" element, so the element is then reset;
  // otherwise a second call would list each option twice. It also exists when there are no
  // options, which the loader relies on.
  pt::ptree& list = entry.put("options", std::string());
  list = pt::ptree();
  for (const std::string& option : options) {
    // add appends a new "option" child each time, where put would overwrite the first one.
    list.add("option", option);
  }
}

void writeDeviceNodes(pt::ptree& entry, const CoreNodeTree& tree, const std::string& device) {
  for (const auto& item : tree) {
    const std::string key = nodeKey(item.first, device);
    if (key.empty()) {
      continue;
    }
    if (const auto vector = qvData<CoreVectorData>::sameType(item.second)) {
      writeVector(key, newestSample(*vector), entry);
    } else if (const auto complex = qvData<CoreComplex>::sameType(item.second)) {
      writeComplex(key, newestSample(*complex), entry);
    } else {
      putString(entry, key, fullPrecision(item.second->lastValue()));
    }
  }
}

// Dots in the key separate levels, and missing levels are created. An existing value is replaced,
// and the returned element lets the caller attach attributes to it.
pt::ptree& putString(pt::ptree& element, const std::string& key, const std::string& text) {
  return element.put(key, text);
}

} // namespace vextro
