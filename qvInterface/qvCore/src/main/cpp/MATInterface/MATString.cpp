/*
 * Holds text as 16-bit units, whatever form it was read in. Reading takes dimensions and name,
 * then the raw bytes, widens or converts them by their stored type, and finally rebuilds the data
 * tag, size and padding as UINT16, so that serialize writes a single form.
 */
#include "MATInterface/MATString.hpp"

#include "Logger.hpp"
#include "MATArrayParts.hpp"

#include <boost/locale/encoding_utf.hpp>

namespace vextro {

MATString::MATString() : dataTag(miUINT16, 0) {
  tag = MATTag(miMATRIX, 0);
  elements.push_back(std::make_shared<MATFlags>(mxCHAR_CLASS, 0));
}

MATString::MATString(const std::string& name, const std::string& text) : chars(text.begin(), text.end()) {
  tag = MATTag(miMATRIX, 0);
  matio::appendArrayHeader(elements, mxCHAR_CLASS, 0, 1, text.size(), name);
  for (size_t i = 0; i < text.size(); ++i) {
    // Overwrites the units copied from plain char, which may be signed: byte 0xE9 would become
    // 0xFFE9 instead of 0x00E9.
    chars[i] = static_cast<unsigned char>(text[i]);
  }
  byteCount = 2 * chars.size();
  dataTag = MATTag(miUINT16, static_cast<uint32_t>(byteCount));
  // For "abc" the data take 6 bytes and the padding 2, which fills up to a multiple of 8.
  padding = matPadding(byteCount);
}

uint64_t MATString::dataSize() const {
  return matio::partSize(dataTag, byteCount, padding);
}

void MATString::serialize(std::ostream& os) const {
  tag.serialize(os);
  serializeChildren(os);
  matio::writePart(os, dataTag, chars, padding);
}

void MATString::deserialize(std::istream& is) {
  QV_LOG(status) << "Deserializing MATString.";
  const uint64_t count = matio::readDimensionsAndName(is, elements).count();
  MATTag stored;
  stored.deserialize(is);
  std::vector<char> bytes;
  // Short text lies within the tag's own data field, and the stream has no further bytes or
  // padding for it.
  if (stored.compressed) {
    bytes.assign(reinterpret_cast<const char*>(&stored.data),
                 reinterpret_cast<const char*>(&stored.data) + stored.bytes);
  } else {
    matio::readValues(is, bytes, stored.bytes);
    matio::skipPadding(is, stored.bytes);
  }
  switch (stored.type) {
  case miUINT16:
  case miUTF16:
    if (bytes.size() % 2 != 0) {
      matio::throwMalformed("MAT characters of " + std::to_string(bytes.size()) + " bytes of " +
                            matio::typeName(stored.type) + ".");
    }
    chars.resize(bytes.size() / 2);
    if (!chars.empty()) {
      std::memcpy(chars.data(), bytes.data(), bytes.size());
    }
    break;
  case miUTF8: {
    // One UTF-8 character may give one unit or, beyond the 16-bit range, a surrogate pair; the
    // count check below compares units, not bytes.
    const std::u16string units =
        boost::locale::conv::utf_to_utf<char16_t>(bytes.data(), bytes.data() + bytes.size());
    chars.assign(units.begin(), units.end());
    break;
  }
  case miINT8:
  case miUINT8:
    // Going through unsigned char keeps bytes from 0x80 up positive when they are widened.
    chars.assign(reinterpret_cast<const unsigned char*>(bytes.data()),
                 reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size());
    break;
  default:
    matio::throwMalformed("MAT characters stored as " + matio::typeName(stored.type) + " are not supported.");
  }
  if (chars.size() != count) {
    matio::throwMalformed("MAT character array of " + std::to_string(count) + " characters holds " +
                          std::to_string(chars.size()) + ".");
  }
  // Must come before the cast to uint32_t below, since two bytes per unit can double the size that
  // was stored.
  checkElementBytes(2 * chars.size());
  byteCount = 2 * chars.size();
  dataTag = MATTag(miUINT16, static_cast<uint32_t>(byteCount));
  padding = matPadding(byteCount);
}

void MATString::updateName(const std::string& name) {
  matio::renameArray(elements, name);
}

} // namespace vextro
