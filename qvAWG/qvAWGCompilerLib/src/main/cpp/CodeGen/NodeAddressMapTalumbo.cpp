/*
 * Builds the table from Talumbo node paths to addresses and value types. Blocks of numbered
 * instances are described once, with a base, a stride and a field list, and fillTalumbo expands
 * them into full paths. Helpers generate the field lists that repeat inside a block, so an address
 * is the sum of instance base and field offset, plus the index step for nested entries. A last
 * pass adds direct register addresses to paths that already exist.
 */
#include "CodeGen/NodeAddressMap.hpp"

#include <vector>

namespace vextro {

namespace {

// One path below a block instance; its offset is relative to the start of that instance.
struct TalumboField {
  std::string name;
  uint32_t offset;
  // Table rows that name no type are 32-bit integers.
  NodeValueType type = eINT32;
};
using TalumboFields = std::vector<TalumboField>;

/// A block of count instances "<prefix><N>/<field>" at base + N * stride.
struct TalumboBlock {
  std::string prefix;
  int count;
  uint32_t base;
  // Distance between instances; it is 0 in the blocks that have just one.
  uint32_t stride;
  TalumboFields fields;
};

/// "<prefix><M>/<sub field>" (or "<prefix><M>" for a nameless sub field) for
/// M below count, at offset + M * step + the sub field's offset.
TalumboFields indexedFields(const std::string& prefix, int count, uint32_t offset, uint32_t step,
                            const TalumboFields& subFields) {
  // Sub fields are listed per index, so one call covers a small array of records. In the awg list,
  // hysteresis/mode of trigger 1 is at 0x200 + 1 * 0x40 + 0x0C = 0x24C.
  TalumboFields fields;
  for (int m = 0; m < count; ++m) {
    for (const TalumboField& sub : subFields) {
      // A nameless sub field leaves the index as the end of the path, as in userregs/3.
      const std::string name = prefix + std::to_string(m) + (sub.name.empty() ? "" : "/" + sub.name);
      fields.push_back({name, offset + static_cast<uint32_t>(m) * step + sub.offset, sub.type});
    }
  }
  return fields;
}

// Keeps the parts in the order given. Order matters only if a name occurs twice, because the map
// then holds the later one.
TalumboFields joined(std::initializer_list<TalumboFields> parts) {
  TalumboFields fields;
  for (const TalumboFields& part : parts) {
    fields.insert(fields.end(), part.begin(), part.end());
  }
  return fields;
}

/// The demodulator settings of a modulator exist for the carrier and its two
/// sidebands, 4 and 8 bytes above the carrier's.
TalumboFields modulatorFields() {
  // These offsets are the carrier's. They lie 0xC apart, which leaves room for three 4-byte slots:
  // the carrier and the two sidebands.
  const TalumboFields perSignal = {{"inputselect", 0x30}, {"order", 0x3C},    {"timeconstant", 0x48, eFLOAT},
                                   {"oscselect", 0x54},   {"harmonic", 0x60}, {"phaseshift", 0x6C, eFLOAT}};
  // The enables and gains are also stored in threes, but their names do not follow the carrier/
  // and sidebands/ pattern, so they are written out here.
  TalumboFields fields = {{"enable", 0x00},
                          {"output", 0x04},
                          {"mode", 0x08},
                          {"freqdevenable", 0x14},
                          {"freqdev", 0x18, eFLOAT},
                          {"index", 0x1C, eFLOAT},
                          {"sampleenable", 0x20},
                          {"operation", 0x24},
                          {"rate", 0x28, eFLOAT},
                          {"trigger", 0x2C},
                          {"carrier_enable", 0x78},
                          {"sidebands/0/enable", 0x7C},
                          {"sidebands/1/enable", 0x80},
                          {"carrier_gain", 0x84, eFLOAT},
                          {"sideband0_gain", 0x88, eFLOAT},
                          {"sideband1_gain", 0x8C, eFLOAT}};
  // Gives sidebands/0/mode at 0x0C and sidebands/1/mode at 0x10, directly after the modulator's
  // own mode at 0x08.
  const TalumboFields sidebandModes = indexedFields("sidebands/", 2, 0x0C, 0x4, {{"mode", 0x00}});
  fields.insert(fields.end(), sidebandModes.begin(), sidebandModes.end());
  // For timeconstant this gives 0x48, 0x4C and 0x50. With modulator 1 based at 0x2300, its second
  // sideband's time constant is at 0x2350.
  for (const TalumboField& field : perSignal) {
    fields.push_back({"carrier/" + field.name, field.offset, field.type});
    fields.push_back({"sidebands/0/" + field.name, field.offset + 4, field.type});
    fields.push_back({"sidebands/1/" + field.name, field.offset + 8, field.type});
  }
  return fields;
}

// Returns the whole device layout. A prefix may appear in more than one block when its fields lie
// in separate address ranges, as with sigouts/ and scopes/; the field names in those blocks must
// differ, or the later block would replace the earlier one's entries.
std::vector<TalumboBlock> talumboBlocks() {
  // The channel settings need two lists because they sit in two places with different steps: input
  // selection from 0x28 in steps of 0x8, and limits from 0xA0 in steps of 0xC.
  // channels/1/limitupper is therefore at 0xB0, or 0x1AB0 with the base.
  const TalumboFields scopeFields = joined({
      {{"enable", 0x00},
       {"time", 0x04},
       {"trigenable", 0x08},
       {"trigrising", 0x0C},
       {"trigfalling", 0x10},
       {"triglevel", 0x14, eFLOAT},
       {"length", 0x18},
       {"trigholdoff", 0x1C, eFLOAT},
       {"trigchannel", 0x24},
       {"segments/count", 0x38},
       {"channel", 0x3C},
       {"single", 0x40},
       {"trighysteresis/absolute", 0x50, eFLOAT},
       {"cont", 0x54},
       {"trighysteresis/relative", 0x5C, eFLOAT},
       {"trighysteresis/mode", 0x60},
       {"trigforce", 0x64},
       {"segments/counts/enable", 0x6C},
       {"trigstate", 0x78},
       {"triggate/enable", 0x80},
       {"triggate/inputselect", 0x84},
       {"trigreference", 0x88, eFLOAT},
       {"trigdelay", 0x8C, eFLOAT},
       {"trigholdofftriggerenable", 0x90},
       {"trigholdofftrigger", 0x94}},
      indexedFields("channels/", 2, 0x28, 0x8, {{"inputselect", 0x00}, {"bwlimit", 0x04}}),
      indexedFields("channels/", 2, 0xA0, 0xC, {{"limitlower", 0x00, eFLOAT}, {"limitupper", 0x04, eFLOAT}}),
  });
  // Offsets for the single awg instance at 0x5000. The 16 user registers are consecutive 4-byte
  // words, so userregs/15 is at 0x60 + 15 * 4 = 0x9C, giving the address 0x509C.
  const TalumboFields awgFields = joined({
      {{"enable", 0x00}, {"single", 0x04}, {"time", 0x08}},
      indexedFields("userregs/", 16, 0x60, 0x4, {{"", 0x00}}),
      indexedFields("triggers/", 2, 0x200, 0x40,
                    {{"level", 0x00, eFLOAT},
                     {"hysteresis/absolute", 0x04, eFLOAT},
                     {"hysteresis/relative", 0x08, eFLOAT},
                     {"hysteresis/mode", 0x0C},
                     {"rising", 0x10},
                     {"falling", 0x14},
                     {"channel", 0x18},
                     {"force", 0x1C},
                     {"state", 0x20},
                     {"gate/enable", 0x24},
                     {"gate/inputselect", 0x28}}),
      indexedFields("auxtriggers/", 2, 0x300, 0x10,
                    {{"channel", 0x00}, {"rising", 0x04}, {"falling", 0x08}, {"state", 0x0C}}),
      indexedFields("outputs/", 2, 0x500, 0x40, {{"amplitude", 0x00, eFLOAT}, {"mode", 0x04}}),
  });
  // Shared by both arithmetic unit blocks, so a change here moves the operands of both. The last
  // one, ops/1/scale, is at 0x2C, below the flags field that one of the blocks adds at 0x34.
  const TalumboFields arithmeticUnitOperands =
      indexedFields("ops/", 2, 0x10, 0x10,
                    {{"demodselect", 0x00}, {"value", 0x04}, {"coeff", 0x08}, {"scale", 0x0C, eFLOAT}});
  // Common to the output and input analyzers; the output block adds progress and status.
  // samplecount is 64 bits wide, which is why the next field starts 8 bytes later.
  const TalumboFields pulseAnalyzerFields = {
      {"enable", 0x00},         {"single", 0x04},      {"oscselect", 0x08},
      {"insel", 0x0C},          {"mode", 0x10},        {"harmonic", 0x14},
      {"shift", 0x18, eFLOAT},  {"termination", 0x1C}, {"samplecount", 0x20, eINT64},
      {"holdoff", 0x28, eFLOAT}};
  // Each row gives prefix, count, base, stride and fields. For example, sigouts/1/amplitudes/3
  // comes to 0x2000 + 0x100 + 0x04 + 3 * 0x8 = 0x211C.
  return {
      {"oscs/", 8, 0x1400, 0x8, {{"freq", 0x00, eFREQUENCY}}},
      {"demods/",
       8,
       0x1500,
       0x80,
       {{"adcselect", 0x00},
        {"order", 0x04},
        {"rate", 0x0C, eFLOAT},
        {"oscselect", 0x10},
        {"harmonic", 0x14},
        {"phaseshift", 0x18},
        {"sinc", 0x1C},
        {"bypass", 0x20},
        {"timeconstant", 0x24, eFLOAT},
        {"enable", 0x28}}},
      {"scopes/", 1, 0x1A00, 0, scopeFields},
      {"sigins/",
       2,
       0x1D00,
       0x80,
       {{"ac", 0x04},
        {"imp50", 0x08},
        {"bw", 0x20},
        {"on", 0x24},
        {"range", 0x28},
        {"diff", 0x3C},
        {"autorange", 0x40},
        {"scaling", 0x44, eFLOAT}}},
      {"sigouts/",
       2,
       0x1E00,
       0x40,
       {{"on", 0x00},
        {"range", 0x04, eFLOAT},
        {"imp50", 0x14},
        {"autorange", 0x20},
        {"offset", 0x30, eFLOAT}}},
      {"sigouts/", 2, 0x2000, 0x100,
       joined({indexedFields("enables/", 8, 0x00, 0x8, {{"", 0x00}}),
               indexedFields("amplitudes/", 8, 0x04, 0x8, {{"", 0x00, eFLOAT}})})},
      {"mods/", 2, 0x2200, 0x100, modulatorFields()},
      {"boxcars/",
       2,
       0x4200,
       0x80,
       {{"enable", 0x00},
        {"periods", 0x04},
        {"windowstart", 0x08, eFLOAT},
        {"insel", 0x18},
        {"oscsel", 0x1C},
        {"limitrate", 0x2C, eFLOAT},
        {"baseline/enable", 0x30},
        {"baseline/windowstart", 0x34, eFLOAT},
        {"windowsize", 0x3C, eFLOAT}}},
      {"outputpwas/", 2, 0x4300, 0x80,
       joined({pulseAnalyzerFields, {{"progress", 0x2C, eFLOAT}, {"status", 0x30}}})},
      {"inputpwas/", 2, 0x4400, 0x80, pulseAnalyzerFields},
      {"pids/",
       4,
       0x4800,
       0x100,
       {{"enable", 0x00},
        {"demod/adcselect", 0x04},
        {"demod/order", 0x08},
        {"demod/timeconstant", 0x0C, eFLOAT},
        {"setpoint", 0x10, eFLOAT},
        {"dlimittimeconstant", 0x14, eFLOAT},
        {"limitupper", 0x18, eFLOAT},
        {"limitlower", 0x1C, eFLOAT},
        {"p", 0x20, eFLOAT},
        {"i", 0x24, eFLOAT},
        {"d", 0x28, eFLOAT},
        {"demod/harmonic", 0x2C},
        {"outputchannel", 0x34},
        {"output", 0x38},
        {"phaseunwrap", 0x48},
        {"stream/rate", 0x5C, eFLOAT},
        {"rate", 0x64, eFLOAT},
        {"mode", 0x68},
        {"inputsource", 0x6C},
        {"inputchannel", 0x70},
        {"center", 0x74, eDOUBLE},
        {"pll/automode", 0x94}}},
      {"awgs/", 1, 0x5000, 0, awgFields},
      // offset is listed twice for this block; the later entry (0x28, a
      // 32-bit integer) is the one that stays.
      {"auxouts/",
       4,
       0xD700,
       0x40,
       {{"preoffset", 0x00, eDOUBLE},
        {"scale", 0x10, eFLOAT},
        {"offset", 0x08, eFLOAT},
        {"limitlower", 0x20, eFLOAT},
        {"limitupper", 0x24, eFLOAT},
        {"offset", 0x28},
        {"outputselect", 0x34},
        {"demodselect", 0x38}}},
      {"triggers/in/", 4, 0xD900, 0x20, {{"imp50", 0x00}, {"level", 0x04}, {"dcc_fedge", 0x10}}},
      {"triggers/out/",
       4,
       0xDA00,
       0x20,
       {{"srcsel", 0x00}, {"dir", 0x04}, {"static_value", 0x08}, {"hold", 0x10}, {"delay", 0x14, eFLOAT}}},
      {"aucarts/", 2, 0xE800, 0x40,
       joined({{{"mode", 0x00}, {"enable", 0x04}, {"rate", 0x08, eFLOAT}}, arithmeticUnitOperands})},
      {"aupolars/", 2, 0xEA00, 0x40,
       joined({{{"mode", 0x00}, {"enable", 0x04}, {"rate", 0x08, eFLOAT}, {"reserved1", 0x0C}},
               arithmeticUnitOperands,
               {{"flags", 0x34}}})},
      {"scopes/", 1, 0xEC00, 0,
       joined({indexedFields("stream/enables/", 2, 0x00, 0x4, {{"", 0x00}}), {{"stream/rate", 0x08}}})},
  };
}

} // namespace

NodeAddressMap NodeAddressMap::fillTalumbo() {
  NodeAddressMap map;
  for (const TalumboBlock& block : talumboBlocks()) {
    for (int n = 0; n < block.count; ++n) {
      // The prefixes already end in a slash, so only the number and the slash after it are added.
      const std::string instance = block.prefix + std::to_string(n) + "/";
      // demods/2 starts at 0x1500 + 2 * 0x80 = 0x1600, which puts its rate at 0x160C.
      const uint32_t instanceBase = block.base + static_cast<uint32_t>(n) * block.stride;
      for (const TalumboField& field : block.fields) {
        // A repeated path overwrites the earlier entry, so the order of rows and fields decides
        // which one remains.
        map.set(instance + field.name, instanceBase + field.offset, field.type);
      }
    }
  }
  // Written straight to device registers rather than by node-write request.
  for (uint32_t n = 0; n < 8; ++n) {
    // The direct address is kept beside the ordinary one, and the value type stays as set.
    // Oscillator 7 gets 0x38.
    map.setDirect("oscs/" + std::to_string(n) + "/freq", 0x8 * n);
    map.setDirect("demods/" + std::to_string(n) + "/oscselect", 0x30000040 + 0x4 * n);
    // Phase shifts are 0x40 apart, unlike the oscillator selections, which are consecutive words.
    // For demodulator 3 this gives 0x3000014C, against 0x3000004C for its oscselect.
    map.setDirect("demods/" + std::to_string(n) + "/phaseshift", 0x3000008C + 0x40 * n);
  }
  return map;
}

} // namespace vextro
