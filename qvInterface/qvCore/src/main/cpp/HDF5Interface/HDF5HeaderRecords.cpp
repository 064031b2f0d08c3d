/*
 * Stores chunk headers and sweeper headers as HDF5 datasets of one compound record each, and reads
 * them back. A member table per record gives names, byte offsets and types; it builds the HDF5
 * datatype and also tells RecordBytes where each value goes, so buffer and datatype agree. Writers
 * fill the buffer by name and pass it to writeRecord. Readers go through readRecord, which checks
 * the element count and the stored type before the library converts the record to the memory
 * layout.
 */
#include "HDF5Interface/HDF5HeaderRecords.hpp"

#include "CoreNode/ResultWaveFields.hpp"
#include "HDF5Interface/H5Dataset.hpp"
#include "HDF5Interface/H5Error.hpp"
#include "HDF5Interface/H5Links.hpp"
#include "HDF5Interface/H5Types.hpp"

#include <array>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace vextro {

namespace {

// The last member starts at 184 and is 8 bytes wide, which gives 192. A member added behind it
// needs a larger size here.
constexpr size_t chunkHeaderSize = 192;
constexpr size_t sweeperHeaderSize = 16;
constexpr char chunkHeaderName[] = "chunkheader";
constexpr char sweeperHeaderName[] = "sweeperheader";

// The types a record member can have; text is held in the buffer as a char pointer, not as
// characters.
enum class MemberType { uint32, uint64, float64, int8, text };

struct Member {
  const char* name;
  size_t offset;
  MemberType type;
};

// The members in ascending name order, at the offsets readers know.
constexpr Member chunkHeaderMembers[] = {
    {"activerow", 0, MemberType::uint32},
    {"bandwidth", 8, MemberType::float64},
    {"center", 24, MemberType::float64},
    {"changedtimestamp", 32, MemberType::uint64},
    {"chunksizebytes", 40, MemberType::uint64},
    {"color", 48, MemberType::uint32},
    {"createdtimestamp", 56, MemberType::uint64},
    {"dataloss", 64, MemberType::int8},
    {"flags", 68, MemberType::uint32},
    {"gridcoldelta", 72, MemberType::float64},
    {"gridcoloffset", 80, MemberType::float64},
    {"gridcols", 88, MemberType::uint32},
    {"griddirection", 92, MemberType::uint32},
    {"gridmode", 96, MemberType::uint32},
    {"gridoperation", 100, MemberType::uint32},
    {"gridrepetitions", 104, MemberType::uint32},
    {"gridrowdelta", 112, MemberType::float64},
    {"gridrowoffset", 120, MemberType::float64},
    {"gridrows", 128, MemberType::uint32},
    {"groupindex", 132, MemberType::uint32},
    {"moduleflags", 136, MemberType::uint32},
    {"name", 144, MemberType::text},
    {"nenbw", 152, MemberType::float64},
    {"ratechange", 160, MemberType::int8},
    {"status", 164, MemberType::uint32},
    {"systemtime", 168, MemberType::uint64},
    {"trigger", 176, MemberType::uint64},
    {"triggernumber", 184, MemberType::uint64},
};

/// The member type of a sweeper header field; its bytes are stored signed.
template <class T> constexpr MemberType sweeperMemberType() {
  if constexpr (std::is_same<T, uint8_t>::value) {
    return MemberType::int8;
  } else {
    static_assert(std::is_same<T, uint64_t>::value, "a sweeper header field without a member type");
    return MemberType::uint64;
  }
}

/// The header fields one after the other, each as wide as its type.
template <size_t... I> constexpr auto sweeperMembers(std::index_sequence<I...>) {
  using recordfields::FieldType;
  using recordfields::RecordField;
  // The fold runs from left to right, so each offset is the sum of the widths before it: an
  // eight-byte field followed by a one-byte field gives offsets 0 and 8, and a further field would
  // start at 9. There is no padding, which works because RecordBytes copies with memcpy and needs
  // no alignment.
  std::array<Member, sizeof...(I)> members{};
  size_t offset = 0;
  ((members[I] = {RecordField<hdf5SweeperHeaderFields[I]>::name, offset,
                  sweeperMemberType<FieldType<hdf5SweeperHeaderFields[I]>>()},
    offset += sizeof(FieldType<hdf5SweeperHeaderFields[I]>)),
   ...);
  return members;
}

// Derived from the field list at compile time, so the datatype and the buffer offsets follow a
// change to that list together.
constexpr auto sweeperHeaderMembers =
    sweeperMembers(std::make_index_sequence<std::size(hdf5SweeperHeaderFields)>{});
static_assert(sweeperHeaderMembers.back().offset < sweeperHeaderSize, "the sweeper header fits its record");

template <class Members> h5::H5Id compoundType(size_t size, const Members& members) {
  h5::H5Id type(h5::check(H5Tcreate(H5T_COMPOUND, size), "Unable to create a compound datatype"));
  // Created once for all text members and closed on return; H5Tinsert keeps its own copy of a
  // member type.
  const h5::H5Id text = h5::variableStringType(H5T_CSET_ASCII);
  for (const Member& member : members) {
    // Text is the starting value, so its case below has nothing to assign.
    hid_t memberType = text.get();
    switch (member.type) {
    case MemberType::uint32:
      memberType = H5T_NATIVE_UINT32;
      break;
    case MemberType::uint64:
      memberType = H5T_NATIVE_UINT64;
      break;
    case MemberType::float64:
      memberType = H5T_NATIVE_DOUBLE;
      break;
    case MemberType::int8:
      memberType = H5T_NATIVE_INT8;
      break;
    case MemberType::text:
      break;
    }
    h5::checkStatus(H5Tinsert(type.get(), member.name, member.offset, memberType),
                    std::string("Unable to insert the member ") + member.name);
  }
  return type;
}

// A record buffer with typed access to its members by name.
template <size_t Size, class Members> class RecordBytes {
public:
  explicit RecordBytes(const Members& members) : m_members(members) {}

  // Copies sizeof(V) bytes, so V must have the width of the member. A wider type would run into
  // the next member, which is why the chunk header calls name the type explicitly instead of
  // leaving it to deduction.
  template <class V> void put(const char* name, V value) {
    std::memcpy(bytes.data() + offset(name), &value, sizeof(V));
  }
  template <class V> V get(const char* name) const {
    V value;
    std::memcpy(&value, bytes.data() + offset(name), sizeof(V));
    return value;
  }

  // Zeroed at the start, so the gaps between members have a defined content, such as bytes 16 to
  // 23 between bandwidth and center.
  std::array<unsigned char, Size> bytes{};

private:
  size_t offset(const char* name) const {
    for (const Member& member : m_members) {
      if (std::strcmp(member.name, name) == 0) {
        return member.offset;
      }
    }
    // Reached only when a name in the code does not match the table, which is a programming error
    // and not a property of the file.
    throw std::logic_error(std::string("no record member ") + name);
  }

  // Held by reference, so the table must outlive the buffer; the tables used here are namespace
  // constants.
  const Members& m_members;
};

using ChunkHeaderBytes = RecordBytes<chunkHeaderSize, decltype(chunkHeaderMembers)>;
using SweeperHeaderBytes = RecordBytes<sweeperHeaderSize, decltype(sweeperHeaderMembers)>;

void writeRecord(hid_t group, const char* name, hid_t type, const void* record) {
  // The first record written to a group stays; later calls for the same group leave it unchanged.
  if (h5::linkExists(group, name)) {
    return;
  }
  // One dimension of length one, the element count that readRecord insists on.
  const hsize_t one = 1;
  const h5::H5Id space(
      h5::check(H5Screate_simple(1, &one, nullptr), std::string("Unable to create ") + name));
  const h5::H5Id dataset(
      h5::check(H5Dcreate2(group, name, type, space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                std::string("Unable to create the dataset \"") + name + "\""));
  // The dataset was created with this same type, so it describes both the file and the memory
  // side.
  h5::checkStatus(H5Dwrite(dataset.get(), type, H5S_ALL, H5S_ALL, H5P_DEFAULT, record),
                  std::string("Error during HDF5 Write of ") + name);
}

// The stored record type must be a compound whose members lie inside it:
// the library converts a damaged one by copying from the offsets it names.
void checkStoredRecordType(hid_t dataset, const char* name) {
  const std::string damaged = std::string("Cannot load file, the record type of \"") + name + "\" is damaged.";
  const h5::H5Id stored(h5::check(H5Dget_type(dataset), damaged));
  const size_t size = H5Tget_size(stored.get());
  const int members = H5Tget_nmembers(stored.get());
  // H5Tget_size reports failure as 0 and H5Tget_nmembers as a negative number, so these tests also
  // catch failed queries.
  if (H5Tget_class(stored.get()) != H5T_COMPOUND || size == 0 || members <= 0) {
    QV_THROW(HDF5Exception(damaged));
  }
  for (unsigned i = 0; i < static_cast<unsigned>(members); ++i) {
    const h5::H5Id member(h5::check(H5Tget_member_type(stored.get(), i), damaged));
    const size_t offset = H5Tget_member_offset(stored.get(), i);
    const size_t memberSize = H5Tget_size(member.get());
    // The offset is compared first so that the subtraction cannot wrap below zero. In a record of
    // 192 bytes, a member of 8 bytes at offset 184 just fits, while one at 188 has only 4 bytes
    // left and is refused.
    if (memberSize == 0 || offset > size || memberSize > size - offset) {
      QV_THROW(HDF5Exception(damaged));
    }
  }
}

// Reads the dataset's one record; the memory type decides the conversion.
void readRecord(hid_t dataset, const char* name, hid_t type, void* record) {
  // The buffer has room for one record, and H5S_ALL reads the whole dataset, so any other count
  // would not fit or would leave nothing to read.
  const hsize_t count = h5::datasetElementCount(dataset);
  if (count != 1) {
    QV_THROW(HDF5Exception(std::string("The dataset \"") + name + "\" holds " + std::to_string(count) +
                           " records instead of one."));
  }
  // Has to precede H5Dread, which does the conversion that relies on the stored offsets.
  checkStoredRecordType(dataset, name);
  h5::checkStatus(H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, record),
                  std::string("Error during HDF5 Read of ") + name);
}

} // namespace

// Builds a new datatype on each call; the returned handle owns it.
h5::H5Id chunkHeaderCompoundType() {
  return compoundType(chunkHeaderSize, chunkHeaderMembers);
}

h5::H5Id sweeperHeaderCompoundType() {
  return compoundType(sweeperHeaderSize, sweeperHeaderMembers);
}

// A creation timestamp of zero marks a header that was not filled in, and the node visitor then
// writes no header record.
bool isChunkHeaderSet(const ChunkHeader& header) {
  return header.createdtimestamp != 0;
}

// Fills the record from two sources: dataloss, ratechange and trigger come from the flags, the
// other members from the header.
void writeChunkHeaderRecord(hid_t group, const ChunkHeader& header, const ChunkRecordFlags& flags) {
  ChunkHeaderBytes r(chunkHeaderMembers);
  r.put<uint32_t>("activerow", header.activerow);
  r.put<double>("bandwidth", header.bandwidth);
  r.put<double>("center", header.center);
  r.put<uint64_t>("changedtimestamp", header.changedtimestamp);
  r.put<uint64_t>("chunksizebytes", header.chunksizebytes);
  r.put<uint32_t>("color", header.color);
  r.put<uint64_t>("createdtimestamp", header.createdtimestamp);
  r.put<int8_t>("dataloss", flags.dataLoss ? 1 : 0);
  r.put<uint32_t>("flags", header.flags);
  r.put<double>("gridcoldelta", header.gridcoldelta);
  r.put<double>("gridcoloffset", header.gridcoloffset);
  r.put<uint32_t>("gridcols", header.gridcols);
  r.put<uint32_t>("griddirection", header.griddirection);
  r.put<uint32_t>("gridmode", header.gridmode);
  r.put<uint32_t>("gridoperation", header.gridoperation);
  r.put<uint32_t>("gridrepetitions", header.gridrepetitions);
  r.put<double>("gridrowdelta", header.gridrowdelta);
  r.put<double>("gridrowoffset", header.gridrowoffset);
  r.put<uint32_t>("gridrows", header.gridrows);
  r.put<uint32_t>("groupindex", header.groupindex);
  r.put<uint32_t>("moduleflags", header.moduleflags);
  // Stores only the address of the text. The library follows it during the write, so header.name
  // must stay unchanged until writeRecord returns.
  r.put<const char*>("name", header.name.c_str());
  r.put<double>("nenbw", header.nenbw);
  r.put<int8_t>("ratechange", flags.rateChange ? 1 : 0);
  r.put<uint32_t>("status", header.status);
  r.put<uint64_t>("systemtime", header.systemtime);
  r.put<uint64_t>("trigger", flags.trigger);
  r.put<uint64_t>("triggernumber", header.triggernumber);
  // The temporary datatype handle lives until the end of this statement, so its id stays valid
  // throughout the write.
  writeRecord(group, chunkHeaderName, chunkHeaderCompoundType().get(), r.bytes.data());
}

void writeSweeperHeaderRecord(hid_t group, const CoreSweeperWave& wave) {
  SweeperHeaderBytes r(sweeperHeaderMembers);
  // Here the width is deduced from the wave's own field, the same field type that set the offsets
  // in sweeperMembers.
  recordfields::forEachField<hdf5SweeperHeaderFields>([&](auto f) { r.put(f.name, wave.*f.member); });
  writeRecord(group, sweeperHeaderName, sweeperHeaderCompoundType().get(), r.bytes.data());
}

// Returns the header part of the record. The members dataloss, ratechange and trigger are
// converted into the buffer too but have no counterpart in the result.
ChunkHeader readChunkHeaderRecord(hid_t dataset) {
  const h5::H5Id type = chunkHeaderCompoundType();
  ChunkHeaderBytes r(chunkHeaderMembers);
  readRecord(dataset, chunkHeaderName, type.get(), r.bytes.data());
  ChunkHeader header;
  char* name = r.get<char*>("name");
  // The text is copied before the library's memory is released; a null pointer becomes an empty
  // name.
  header.name = name != nullptr ? name : "";
  // The library allocated the text while converting the record.
  H5free_memory(name);
  header.activerow = r.get<uint32_t>("activerow");
  header.bandwidth = r.get<double>("bandwidth");
  header.center = r.get<double>("center");
  header.changedtimestamp = r.get<uint64_t>("changedtimestamp");
  header.chunksizebytes = r.get<uint64_t>("chunksizebytes");
  header.color = r.get<uint32_t>("color");
  header.createdtimestamp = r.get<uint64_t>("createdtimestamp");
  header.flags = r.get<uint32_t>("flags");
  header.gridcoldelta = r.get<double>("gridcoldelta");
  header.gridcoloffset = r.get<double>("gridcoloffset");
  header.gridcols = r.get<uint32_t>("gridcols");
  header.griddirection = r.get<uint32_t>("griddirection");
  header.gridmode = r.get<uint32_t>("gridmode");
  header.gridoperation = r.get<uint32_t>("gridoperation");
  header.gridrepetitions = r.get<uint32_t>("gridrepetitions");
  header.gridrowdelta = r.get<double>("gridrowdelta");
  header.gridrowoffset = r.get<double>("gridrowoffset");
  header.gridrows = r.get<uint32_t>("gridrows");
  header.groupindex = r.get<uint32_t>("groupindex");
  header.moduleflags = r.get<uint32_t>("moduleflags");
  header.nenbw = r.get<double>("nenbw");
  header.status = r.get<uint32_t>("status");
  header.systemtime = r.get<uint64_t>("systemtime");
  header.triggernumber = r.get<uint64_t>("triggernumber");
  return header;
}

// Sets only the listed header fields; the rest of the wave stays as its constructor leaves it.
CoreSweeperWave readSweeperHeaderRecord(hid_t dataset) {
  const h5::H5Id type = sweeperHeaderCompoundType();
  SweeperHeaderBytes r(sweeperHeaderMembers);
  readRecord(dataset, sweeperHeaderName, type.get(), r.bytes.data());
  CoreSweeperWave header;
  // The type is taken from the field description, so the number of bytes read matches the member's
  // width.
  recordfields::forEachField<hdf5SweeperHeaderFields>(
      [&](auto f) { header.*f.member = r.template get<typename decltype(f)::Type>(f.name); });
  return header;
}

} // namespace vextro
