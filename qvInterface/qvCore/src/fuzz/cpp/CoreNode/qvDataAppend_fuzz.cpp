// Data records as a hostile data server could send them, decoded into
// events and appended to the node of their value type and path, with the
// poll's loss switches: the decoding of every value type's items, scope
// records, equisampled appending and hole filling.
//
// Input: pieces (FuzzPieces) of a control byte and a data-record payload.
// Control bits 0-2: the switches FILL, THROW and DETECT; bit 3: equisampled
// double, integer and complex nodes; bits 4-5: the API level that chooses
// the string node.

#include "APIDeserializer.hpp"
#include "CoreNode/CoreNodeFactory.hpp"
#include "CoreNode/TestEvents.hpp"
#include "FuzzTarget.hpp"
#include "QVException.hpp"

#include <map>
#include <memory>
#include <utility>

using namespace vextro;
using vextro::testing::FuzzPieces;
using vextro::testing::Payload;

namespace {

// Enough nodes for every value type under a few paths.
constexpr size_t maxNodes = 64;

const QVAPIVersion_enum levels[] = {QV_API_LEVEL1, QV_API_LEVEL4, QV_API_LEVEL5, QV_API_LEVEL6};

void appendRecord(std::map<std::pair<uint32_t, std::string>, qvNode::Ptr_t>& nodes, uint8_t control,
                  const std::vector<uint8_t>& payload, QVEvent& event) {
  // The record's own allocation, so that reading past it is caught.
  const std::unique_ptr<uint8_t[]> bytes(new uint8_t[payload.size()]);
  std::copy(payload.begin(), payload.end(), bytes.get());
  SessionRawSeqRD_t record;
  record.messageType = 15;
  record.payload = payload.empty() ? nullptr : bytes.get();
  record.payloadLength = static_cast<uint32_t>(payload.size());
  APIDeserializer::fillEvent(record, event);

  const auto key = std::make_pair(event.valueType, std::string(event.path));
  auto found = nodes.find(key);
  if (found == nodes.end()) {
    if (nodes.size() == maxNodes) {
      return;
    }
    found = nodes.emplace(key, createNodeWithChunk(event, levels[(control >> 4) & 3])).first;
    found->second->setEquisampled((control & 0x8) != 0);
  }
  qvNode& node = *found->second;
  node.setFillHoles((control & 0x1) != 0);
  node.setLossDetection((control & 0x4) != 0);
  node.setThrowOnLoss((control & 0x2) != 0);
  node.appendData(event);
}

std::vector<uint8_t> dataRecord(uint32_t valueType, uint32_t count, const Payload& items) {
  Payload record;
  const std::string path = "/dev8/node/" + std::to_string(valueType);
  record.add<uint16_t>(static_cast<uint16_t>(valueType)).add<uint32_t>(count);
  record.add<uint16_t>(static_cast<uint16_t>(path.size())).addBytes(path.data(), path.size());
  record.addBytes(items.bytes().data(), items.size());
  return record.bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto event = std::make_unique<QVEvent>();
  std::map<std::pair<uint32_t, std::string>, qvNode::Ptr_t> nodes;
  FuzzPieces input(data, size);
  while (!input.empty()) {
    const uint8_t control = input.byte();
    const std::vector<uint8_t> payload = input.piece();
    try {
      appendRecord(nodes, control, payload, *event);
    } catch (const QVException&) {
      // Refused records and detected sample loss are reported this way.
    }
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  using namespace vextro::testing;
  const auto fixedRate = [](uint32_t valueType, size_t itemSize, const std::vector<tickType>& timestamps) {
    Payload items;
    for (const tickType t : timestamps) {
      const size_t at = items.size();
      items.put<uint64_t>(at, t).put<double>(at + 8, static_cast<double>(t)).resize(at + itemSize);
    }
    return dataRecord(valueType, static_cast<uint32_t>(timestamps.size()), items);
  };
  // Fixed-rate types: a regular event, then one after a hole.
  const std::pair<uint32_t, size_t> fixedRateTypes[] = {
      {VT_DEMOD_SAMPLE, 64}, {VT_AUXIN_SAMPLE, 24}, {VT_DIO_SAMPLE, 16},      {VT_DOUBLE_TS, 16},
      {VT_INTEGER_TS, 16},   {VT_COMPLEX, 24},      {VT_COUNTER_SAMPLE, 16}, {VT_IMPEDANCE_SAMPLE, 80}};
  for (const auto& type : fixedRateTypes) {
    for (const uint8_t control : {0x00, 0x09, 0x0F}) {
      std::vector<uint8_t> input;
      input.push_back(control);
      FuzzPieces::addPiece(input, fixedRate(type.first, type.second, ticks(0, 100, 4)));
      input.push_back(control);
      FuzzPieces::addPiece(input, fixedRate(type.first, type.second, {700, 800, 1100}));
      seeds.add(input);
    }
  }
  ScopeHeader scope;
  scope.samplecount = 8;
  Payload scope35 = scopeRecord(VT_SCOPE_WAVE, scope);
  addSamples(scope35, rampSamples<int16_t>(16));
  Payload scope36 = scopeRecord(VT_SCOPE_WAVE_EX, scope);
  addSamples(scope36, rampSamples<int16_t>(16));
  Payload scope4 = oldRecord(1e-8, 0, 1, 0, 8);
  addSamples(scope4, rampSamples<int16_t>(8));
  Payload asyncReply;
  asyncReply.put<uint64_t>(0, 0x10).put<uint64_t>(8, 5).put<uint16_t>(16, 3).put<uint32_t>(20, 9);
  Payload trigger;
  trigger.put<uint64_t>(0, 11).put<uint64_t>(8, 12).put<uint32_t>(16, 1).resize(40);
  const std::vector<std::vector<uint8_t>> others = {
      dataRecord(VT_DOUBLE, 2, Payload().add<double>(1.5).add<double>(-2.5)),
      dataRecord(VT_INTEGER, 1, Payload().add<int64_t>(-42)),
      dataRecord(VT_SCOPE_WAVE_OLD, 1, scope4),
      dataRecord(VT_BYTE_ARRAY, 1, byteArray(false, 0, "abc")),
      dataRecord(VT_BYTE_ARRAY_TS, 1, byteArray(true, 40, "xyz")),
      dataRecord(VT_PWA_WAVE, 1, pwaWave(50, 3)),
      dataRecord(VT_TREE_CHANGE_OLD, 1, treeChange(false, 0, 2, "/dev1/new")),
      dataRecord(VT_TREE_CHANGE, 1, treeChange(true, 77, 1, "/dev2")),
      dataRecord(VT_SCOPE_WAVE, 1, scope35),
      dataRecord(VT_SCOPE_WAVE_EX, 1, scope36),
      dataRecord(VT_TRIGGER_SAMPLE, 1, trigger),
      dataRecord(VT_ASYNC_REPLY, 1, asyncReply),
  };
  for (const auto& record : others) {
    for (const uint8_t control : {0x00, 0x30}) {
      std::vector<uint8_t> input{control};
      FuzzPieces::addPiece(input, record);
      seeds.add(input);
    }
  }
}
