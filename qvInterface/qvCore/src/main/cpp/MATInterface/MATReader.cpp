#include "MATInterface/MATReader.hpp"

#include "Logger.hpp"
#include "MATInterface/MATElementFactory.hpp"
#include "MATInterface/MATHeaderElements.hpp"
#include "MATInflate.hpp"
#include "MATStreamIO.hpp"
#include "QVException.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace vextro {

namespace {

/// Deeper nesting than any writer produces; it keeps the recursion of a
/// hostile file off the end of the stack.
constexpr unsigned maxNesting = 128;
/// Deflate never expands data by more than this factor; compressed
/// elements nested in compressed elements share the budget of the
/// outermost one, so nesting cannot multiply it.
constexpr uint64_t maxInflateRatio = 1032;

thread_local unsigned nesting = 0;
thread_local uint64_t* inflateBudget = nullptr;

class NestingGuard {
public:
  NestingGuard() {
    if (nesting >= maxNesting) {
      matio::throwMalformed("MAT elements nested deeper than " + std::to_string(maxNesting) + " levels.");
    }
    ++nesting;
  }
  ~NestingGuard() { --nesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

/// Compressed elements of some writers are followed by padding, of others
/// not; padding is zero and no tag starts with a zero byte, so zero bytes
/// up to the next multiple of 8 are padding.
void skipOptionalPadding(std::istream& is, uint64_t bytes) {
  for (uint64_t i = 0; i < matPadding(bytes) && is.peek() == 0; ++i) {
    is.get();
  }
  is.clear(is.rdstate() & ~std::ios::eofbit);
}

MATBase::Ptr_t readCompressed(std::istream& is, const MATTag& tag, uint64_t inflateLimit) {
  std::vector<char> packed;
  matio::readValues(is, packed, tag.bytes);
  skipOptionalPadding(is, tag.bytes);

  uint64_t ownBudget = std::min(packed.size() * maxInflateRatio + 1024, inflateLimit);
  const bool outermost = inflateBudget == nullptr;
  if (outermost) {
    inflateBudget = &ownBudget;
  }
  struct BudgetRelease {
    bool active;
    ~BudgetRelease() {
      if (active) {
        inflateBudget = nullptr;
      }
    }
  } release{outermost};

  matio::InflatingBuffer inflating(packed, *inflateBudget);
  std::istream in(&inflating);
  // Errors of the inflation reach the caller as thrown, not as a bad stream.
  in.exceptions(std::ios::badbit);
  MATBase::Ptr_t result;
  while (in.peek() != std::char_traits<char>::eof()) {
    result = readElement(in, inflateLimit);
  }
  QV_LOG(status) << "Decompressed data from size " << tag.bytes << " to " << inflating.inflated();
  return result;
}

} // namespace

MATBase::Ptr_t readElement(std::istream& is, uint64_t inflateLimit) {
  NestingGuard guard;
  MATTag tag(miDOUBLE, 0);
  tag.deserialize(is);
  if (tag.compressed) {
    return MATBase::Ptr_t();
  }
  if (tag.type == miCOMPRESSED) {
    return readCompressed(is, tag, inflateLimit);
  }
  if (tag.type == miMATRIX) {
    if (tag.bytes == 0) {
      // An empty array written as a bare tag.
      return createEmptyArray();
    }
    MATFlags flags;
    flags.deserialize(is);
    MATBase::Ptr_t element = createElement(flags);
    element->tag = tag;
    element->deserialize(is);
    return element;
  }
  MATBase::Ptr_t element = createElement(tag);
  element->tag = tag;
  element->deserialize(is);
  return element;
}

void decompressVector(const std::vector<char>& in, std::vector<char>& out, uint64_t limit) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    QV_THROW(QVAPIException("InflateInit failed while decompressing."));
  }
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  const size_t base = out.size();
  // One byte beyond the limit tells a stream that ends at it from one that goes on.
  const uint64_t room = limit == UINT64_MAX ? limit : limit + 1;
  // The first 8 bytes are the tag of the element inside, which tells the
  // size to expect; the buffer grows geometrically from there.
  uint64_t capacity = std::min<uint64_t>(room, 8);
  int result = Z_OK;
  std::string message;
  try {
    matio::resizeLarge(out, base + capacity);
    while (true) {
      if (zs.total_out == capacity) {
        if (capacity == room) {
          QV_THROW(QVAPIException("Decompressed MAT data exceed " + std::to_string(limit) + " bytes."));
        }
        uint64_t next = std::max<uint64_t>(capacity * 2, 1u << 16);
        if (zs.total_out == 8) {
          uint32_t tag[2];
          std::memcpy(tag, out.data() + base, sizeof(tag));
          if ((tag[0] >> 16) == 0) {
            next = std::max<uint64_t>(next, 8 + uint64_t(tag[1]) + matPadding(tag[1]));
          }
        }
        capacity = std::min(room, next);
        matio::resizeLarge(out, base + capacity);
      }
      zs.next_out = reinterpret_cast<Bytef*>(out.data() + base + zs.total_out);
      zs.avail_out = static_cast<uInt>(std::min<uint64_t>(capacity - zs.total_out, UINT32_MAX));
      result = inflate(&zs, Z_NO_FLUSH);
      if (result != Z_OK) {
        break;
      }
    }
  } catch (...) {
    inflateEnd(&zs);
    out.resize(base);
    throw;
  }
  if (zs.msg != nullptr) {
    message = zs.msg;
  }
  out.resize(base + zs.total_out);
  inflateEnd(&zs);
  if (result != Z_STREAM_END) {
    out.resize(base);
    QV_THROW(QVAPIException("Error during zlib decompression: (" + std::to_string(result) + ") " + message));
  }
}

} // namespace vextro
