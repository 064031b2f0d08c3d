/*
 * Reads a Boost text archive while refusing a count or text length larger than the rest of the
 * stream. Both load overloads read the number first and pass it to refuseBeyondEnd before memory
 * is reserved for it.
 */
#include "Waveform/CacheIndexArchive.hpp"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/text_iarchive_impl.ipp>

#include <algorithm>

namespace boost::archive {
// Boost's compiled library covers only its own archive types, so its templates have to be
// instantiated here for this class.
template class detail::archive_serializer_map<vextro::CacheIndexArchive>;
template class basic_text_iarchive<vextro::CacheIndexArchive>;
template class text_iarchive_impl<vextro::CacheIndexArchive>;
} // namespace boost::archive

namespace vextro {

CacheIndexArchive::CacheIndexArchive(std::istream& in, uint64_t bytes)
    : boost::archive::text_iarchive_impl<CacheIndexArchive>(in, 0), m_in(in), m_bytes(bytes) {
  // Reading the header loads a string through the overload below, so it must wait until m_in and
  // m_bytes are set.
  init();
}

void CacheIndexArchive::refuseBeyondEnd(uint64_t count) const {
  const std::streamoff position = m_in.tellg();
  // With 100 bytes and position 90, a count of 10 passes and 11 throws. The min keeps the
  // subtraction from wrapping when the position lies past the end; a failed stream reports -1.
  if (position < 0 || count > m_bytes - std::min<uint64_t>(m_bytes, static_cast<uint64_t>(position))) {
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
  }
}

void CacheIndexArchive::load(boost::serialization::collection_size_type& count) {
  std::size_t value = 0;
  load(value);
  refuseBeyondEnd(value);
  count = boost::serialization::collection_size_type(value);
}

void CacheIndexArchive::load(std::string& text) {
  std::size_t length = 0;
  load(length);
  refuseBeyondEnd(length);
  // Skips the one separator after the length, which would otherwise become the first character of
  // the text.
  m_in.get();
  text.resize(length);
  if (length != 0) {
    m_in.read(&text[0], static_cast<std::streamsize>(length));
  }
}

} // namespace vextro
