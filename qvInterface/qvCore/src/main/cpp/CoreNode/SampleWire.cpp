/*
 * Turns the raw bytes of event items into records that own their data. Fixed-size parts are first
 * copied into a wire struct and then moved field by field into the record. The byte array and PWA
 * decoders also compare the announced length with the bytes at hand, log a mismatch and keep what
 * fits. The other decoders take no size, so their caller must ensure that a whole item is present.
 */
#include "CoreNode/SampleWire.hpp"

#include "CoreNode/qvPwaWave.hpp"
#include "Logger.hpp"

#include <algorithm>
#include <cstring>

namespace vextro {

namespace {

// Event payloads give no alignment guarantee for an item inside them.
template <class W> W readWire(const uint8_t* bytes) {
  W wire;
  std::memcpy(&wire, bytes, sizeof(W));
  return wire;
}

// A name that fills all 32 bytes has no terminator; find then returns the end of the field and the
// whole field is taken.
std::string nameField(const char (&field)[32]) {
  return std::string(field, std::find(field, field + sizeof(field), '\0'));
}

} // namespace

CoreAsyncReply decodeAsyncReply(const uint8_t* item) {
  const auto wire = readWire<CoreAsyncReplyWire>(item);
  CoreAsyncReply reply;
  reply.timestamp = wire.timestamp;
  reply.sampletimestamp = wire.sampletimestamp;
  reply.command = wire.command;
  reply.resultcode = wire.resultcode;
  reply.tag = wire.tag;
  return reply;
}

// The two layouts differ in the timestamp; without one, change.timestamp keeps the value its
// constructor gave it.
qvTreeChanged decodeTreeChanged(const uint8_t* item, bool withTimestamp) {
  qvTreeChanged change;
  if (withTimestamp) {
    const auto wire = readWire<TreeChangedWire>(item);
    change.timestamp = wire.timestamp;
    change.action = wire.action;
    change.name = nameField(wire.name);
  } else {
    const auto wire = readWire<TreeChangedWireOld>(item);
    change.action = wire.action;
    change.name = nameField(wire.name);
  }
  return change;
}

CoreString decodeByteArray(const uint8_t* item, size_t available, bool withTimestamp) {
  CoreString result;
  const size_t headerSize = withTimestamp ? byteArrayTsHeaderSize : byteArrayHeaderSize;
  // Besides guarding the header reads, this keeps available - headerSize below from wrapping
  // around.
  if (available < headerSize) {
    QV_LOG(error) << "Byte array item of " << available << " bytes is shorter than its " << headerSize
                  << "-byte header.";
    return result;
  }
  uint32_t length = 0;
  if (withTimestamp) {
    std::memcpy(&result.timestamp, item, sizeof(result.timestamp));
    std::memcpy(&length, item + sizeof(result.timestamp), sizeof(length));
  } else {
    std::memcpy(&length, item, sizeof(length));
  }
  size_t size = length;
  // With 10 bytes behind the header and an announced length of 50, the value gets 10 bytes.
  if (size > available - headerSize) {
    size = available - headerSize;
    QV_LOG(error) << "Byte array announces " << length << " bytes, but the event holds only " << size << ".";
  }
  result.value.assign(reinterpret_cast<const char*>(item + headerSize), size);
  return result;
}

// A record too short for its header leaves the wave as default-initialized, without bins; a record
// short of bins keeps its header and the bins that fit.
qvPwaWave::qvPwaWave(const uint8_t* record, size_t size) {
  if (size < sizeof(PwaWaveWireHeader)) {
    QV_LOG(error) << "PWA record of " << size << " bytes is shorter than its " << sizeof(PwaWaveWireHeader)
                  << "-byte header.";
    return;
  }
  const auto header = readWire<PwaWaveWireHeader>(record);
  timestamp = header.timestamp;
  samplecount = header.samplecount;
  frequency = header.frequency;
  inputselect = header.inputselect;
  oscselect = header.oscselect;
  harmonic = header.harmonic;
  type = header.type;
  mode = header.mode;
  overflow = header.overflow;
  commensurable = header.commensurable;

  size_t count = header.bincount;
  // The division rounds down, so a bin that is only partly present at the end is not read.
  const size_t fitting = (size - sizeof(PwaWaveWireHeader)) / sizeof(PwaWaveWireBin);
  if (count > fitting) {
    QV_LOG(error) << "PWA record announces " << count << " bins, but the event holds only " << fitting << ".";
    count = fitting;
  }
  // Reserving after the clamp ties the allocation to the bytes received, not to the announced bin
  // count.
  bins.reserve(count);
  const uint8_t* binBytes = record + sizeof(PwaWaveWireHeader);
  for (size_t i = 0; i < count; ++i) {
    const auto wire = readWire<PwaWaveWireBin>(binBytes + i * sizeof(PwaWaveWireBin));
    qvPwaBin bin;
    bin.binphase = wire.binphase;
    bin.x = wire.x;
    bin.y = wire.y;
    bin.countbin = wire.countbin;
    bins.push_back(bin);
  }
}

} // namespace vextro
