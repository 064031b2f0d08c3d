#pragma once
// Boost's text archive for reading the waveform cache's index, with every
// collection count and text length checked against the bytes left in the
// file before anything is allocated for it: a damaged index that claims 10^9
// entries fails at once instead of reserving gigabytes.

#include <boost/archive/text_iarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>

#include <cstdint>
#include <istream>
#include <string>

namespace vextro {

class CacheIndexArchive : public boost::archive::text_iarchive_impl<CacheIndexArchive> {
public:
  /// Reads the archive header; bytes is the length of the stream.
  CacheIndexArchive(std::istream& in, uint64_t bytes);

private:
  friend class boost::archive::detail::interface_iarchive<CacheIndexArchive>;
  friend class boost::archive::basic_text_iarchive<CacheIndexArchive>;
  friend class boost::archive::load_access;

  using boost::archive::text_iarchive_impl<CacheIndexArchive>::load;
  void load(boost::serialization::collection_size_type& count);
  void load(std::string& text);
  /// Every element or character takes at least one byte of the file.
  void refuseBeyondEnd(uint64_t count) const;

  std::istream& m_in;
  uint64_t m_bytes;
};

} // namespace vextro
