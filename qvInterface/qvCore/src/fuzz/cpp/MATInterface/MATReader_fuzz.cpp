// MAT data elements as a crafted file could hold them, compressed or not:
// reading ends in an element or in the reader's QVException, never in a
// crash or an allocation beyond the input and the inflate limit.
//
// Input: the bytes of one element (what follows a file's 128-byte header).

#include "FuzzTarget.hpp"

#include "MATInterface/MATArray.hpp"
#include "MATInterface/MATCell.hpp"
#include "MATInterface/MATReader.hpp"
#include "MATInterface/MATString.hpp"
#include "MATInterface/MATStruct.hpp"
#include "MATInterface/MATTypes.hpp"
#include "QVException.hpp"

#include <zlib.h>

#include <cstring>
#include <sstream>

using namespace vextro;

namespace {

/// Far below the fuzzer's memory limit, far above any seed.
constexpr uint64_t matFuzzInflateLimit = uint64_t(64) << 20;

std::string matSerialized(MATBase& element) {
  element.updateSizes();
  std::ostringstream out;
  element.serialize(out);
  return out.str();
}

std::string matCompressed(const std::string& inner) {
  uLongf size = compressBound(inner.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(inner.data()),
           inner.size());
  packed.resize(size);
  const uint32_t tag[2] = {miCOMPRESSED, static_cast<uint32_t>(packed.size())};
  std::string element(reinterpret_cast<const char*>(tag), sizeof tag);
  return element + packed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    while (in.peek() != std::char_traits<char>::eof()) {
      readElement(in, matFuzzInflateLimit);
    }
  } catch (const QVException&) {
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  MATArray<double> doubles("d", 2, 2, mxDOUBLE_CLASS, {1.0, -2.0, 0.5, 4.0}, {0.0, 1.0, 0.0, -1.0});
  MATArray<uint8_t> bytes("u", 1, 64, mxUINT8_CLASS, HugePageVector<uint8_t>(64, 7));
  MATString text("s", "some text");
  MATStruct record("st", 1, 1, std::vector<std::string>{"a", "bb"});
  record.elements.back() =
      std::make_shared<MATArray<int32_t>>("", 1, 2, mxINT32_CLASS, HugePageVector<int32_t>{3, 4});
  MATCell cell("c", 1, 2);
  const std::string plain[] = {matSerialized(doubles), matSerialized(bytes), matSerialized(text),
                               matSerialized(record), matSerialized(cell)};
  for (const std::string& element : plain) {
    seeds.add(element);
    seeds.add(matCompressed(element));
  }
  seeds.add(matCompressed(matCompressed(matSerialized(bytes))));
}
