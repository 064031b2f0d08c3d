/*
 * Turns placed nodes into assembler code: loads and prefetches fetch a waveform, plays and table
 * entries use it. A load and its play share a contract through the load's position: what loadCode
 * leaves unfetched, the play code has to fetch itself. With wide addressing a play reads from the
 * address register, otherwise from the cache register. Waveforms held in several parts go through
 * segmentedPlay, which streams them in a loop. Positions must therefore be assigned before this
 * code runs, and a play whose load has none yields no waveform play.
 */
#include "CodeGen/NodeTree.hpp"

#include "CodeGen/AsmCommands.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "DeviceConstants.hpp"
#include "FrontEnd/Resources.hpp"
#include "Messages/ErrorMessages.hpp"
#include "QVException.hpp"
#include "Waveform/Waveform.hpp"

#include <algorithm>
#include <iterator>

namespace vextro {

namespace {

// The longest play or prefetch one immediate can give.
constexpr uint32_t playCodeLimit = 0xfffff;
// Up to this many bytes an indexed slot is filled by one prefetch.
constexpr uint32_t playCodeSmallSlot = 0xfff;
// Table addresses of a waveform table entry's play word and length; the
// waveform address goes to the entry's index itself.
constexpr int32_t playCodeTableWord = 0x400;
constexpr int32_t playCodeTableLength = 0x800;

void playCodeAppend(AsmList& code, AsmList more) {
  code.insert(code.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

uint32_t playCodeLimited(uint32_t bytes) {
  return std::min(bytes, playCodeLimit);
}

// Bytes of the played length of an indexed play, or of the whole waveform.
uint32_t playCodeLengthBytes(const Node& node) {
  return node.wave->channels * 2u * static_cast<uint32_t>(node.length);
}

// Register 0 stands for the value zero in the code below, so it can't carry an index; 0 and
// negative numbers both mean a play without one.
bool playCodeIndexed(const Node& node) {
  return node.valueRegister > 0;
}

} // namespace

// Copies the index register before scaling it, so the program's own variable stays intact. One ssl
// is emitted per channel, two for a two-channel waveform. With intoTarget the sum lands in target
// and the returned register holds the bare offset; without it target is preserved and the returned
// register holds the sum, which is what the plays need.
int32_t NodeTree::indexOffset(AsmList& code, const Node& node, int32_t target, bool intoTarget) {
  const int32_t reg = Resources::nextRegister();
  playCodeAppend(code, asmCommands->addi(reg, node.valueRegister, 0));
  for (uint16_t i = 0; i < node.wave->channels; ++i) {
    code.push_back(asmCommands->ssl(reg));
  }
  code.push_back(intoTarget ? asmCommands->addr(target, reg) : asmCommands->addr(reg, target));
  return reg;
}

AsmList NodeTree::emitPlay(int32_t reg, int32_t size, bool now) {
  const auto play = [this, now](int32_t a, int32_t b, int32_t value) {
    return now ? asmCommands->wvfi(a, b, value) : asmCommands->wvf(a, b, value);
  };
  AsmList code;
  // A size of 0xfffff still fits the immediate; 0x100000 has to go through a register, and the
  // immediate is then 0.
  if (size > static_cast<int32_t>(playCodeLimit)) {
    const int32_t sizeReg = Resources::nextRegister();
    code = asmCommands->addi(sizeReg, 0, size);
    code.push_back(play(reg, sizeReg, 0));
  } else {
    code.push_back(play(reg, 0, size));
  }
  return code;
}

AsmList NodeTree::emitLabeledPlay(const std::string& label, int32_t reg, int32_t size, bool now,
                                  uint32_t toggleMask) {
  AsmList code;
  code.push_back(asmCommands->label(label));
  playCodeAppend(code, emitPlay(reg, size, now));
  // Without wide addressing the mask moves the register to the other half of the slot, ready for
  // the next piece. With it there is no slot to alternate in, and the register is left alone.
  if (!config.wideAddressing) {
    playCodeAppend(code, asmCommands->xnori(reg, reg, toggleMask));
  }
  return code;
}

AsmList NodeTree::prefetchCode(const NodePtr& prefetch) {
  AsmList code;
  Node& n = *prefetch;
  if (!n.wave) {
    return code;
  }
  if (n.addressRegister < 0) {
    n.addressRegister = Resources::nextRegister();
  }
  playCodeAppend(code, asmCommands->addi(n.addressRegister, 0, n.wave->address));
  uint32_t size = waveformBytes(*n.wave);
  // An indexed prefetch covers the played length only and starts at the index, which is added to
  // the address register itself. That register no longer holds the waveform's start afterwards.
  if (playCodeIndexed(n)) {
    size = playCodeLengthBytes(n);
    indexOffset(code, n, n.addressRegister, true);
  }
  const uint32_t residentLimit = 4 * deviceConstants.directLoadLimit;
  const uint32_t limited =
      config.wideAddressing ? std::min(playCodeLimited(size), residentLimit) : playCodeLimited(size);
  code.push_back(asmCommands->prf(n.addressRegister, 0, static_cast<int32_t>(limited)));
  return code;
}

AsmList NodeTree::loadCode(const NodePtr& load) {
  AsmList code;
  Node& n = *load;
  // The position is dereferenced unchecked, so the load must have been placed. A slot of size 0
  // yields no code at all, not even the register setup.
  const Cache::Pointer& place = *n.position;
  const uint32_t slot = place.size;
  if (slot == 0) {
    return code;
  }
  const bool resident = config.wideAddressing;
  const uint32_t residentLimit = 4 * deviceConstants.directLoadLimit;
  const auto limited = [&](uint32_t bytes) {
    return static_cast<int32_t>(resident ? std::min(playCodeLimited(bytes), residentLimit)
                                         : playCodeLimited(bytes));
  };
  if (n.addressRegister < 0) {
    n.addressRegister = Resources::nextRegister();
  }
  const int32_t aR = n.addressRegister;
  const int32_t cR = n.cacheRegister;
  playCodeAppend(code, asmCommands->addi(aR, 0, n.wave->address));
  if (!resident && n.next) {
    // A load at the end of its chain finds the register as the load it
    // was copied from left it.
    playCodeAppend(code, asmCommands->addi(cR, 0, place.start));
  }
  if (playCodeIndexed(n)) {
    if (place.parts > 1) {
      code.push_back(asmCommands->wwvf());
    }
    indexOffset(code, n, aR, true);
    // A small slot is filled in one go. A larger one gets its first half here, and the indexed
    // play fetches the second: a slot of 8192 bytes is above 0xfff, so 4096 are prefetched now.
    if (slot <= playCodeSmallSlot) {
      code.push_back(asmCommands->wwvf());
      code.push_back(asmCommands->prf(aR, cR, limited(slot)));
    } else {
      code.push_back(asmCommands->prf(aR, cR, limited(slot / 2)));
    }
  } else if (resident) {
    code.push_back(asmCommands->prf(aR, 0, limited(slot)));
  } else if (place.parts > 1) {
    // Only the first half of the slot is filled; the loop of segmentedPlay fetches each later
    // piece into the half that is not due next from its copy of these registers.
    code.push_back(asmCommands->prf(aR, cR, static_cast<int32_t>(slot / 2)));
  } else if (slot == deviceConstants.waveformMemorySize) {
    // One prefetch cannot fill the whole memory: the second half follows
    // once the first has arrived.
    const int32_t half = static_cast<int32_t>(slot / 2);
    code.push_back(asmCommands->prf(aR, cR, half));
    const int32_t cacheHalf = Resources::nextRegister();
    const int32_t sourceHalf = Resources::nextRegister();
    playCodeAppend(code, asmCommands->addi(cacheHalf, cR, half));
    playCodeAppend(code, asmCommands->addi(sourceHalf, aR, half));
    code.push_back(asmCommands->wprf());
    code.push_back(asmCommands->prf(sourceHalf, cacheHalf, half));
  } else {
    code.push_back(asmCommands->prf(aR, cR, static_cast<int32_t>(slot)));
  }
  // The code that follows may play from the slot at once, so it has to wait for the prefetch
  // first.
  if (!resident) {
    code.push_back(asmCommands->wprf());
  }
  return code;
}

// Emits sync, settings and play in that order, so the settings are in effect when the play starts.
// The settings word is left out when all plays share one configuration, as recordPlay found, or
// when it did not change in front of this play.
AsmList NodeTree::playCode(const NodePtr& play) {
  AsmList code;
  Node& n = *play;
  const NodePtr load = n.load.lock();
  const bool placed = load && load->position;
  if (!placed && !n.playConfig.noWave) {
    return code;
  }
  if (groupSyncs()) {
    code.push_back(asmCommands->sync());
  }
  if (!uniformPlayConfig && configChanged(play)) {
    tableConfigs.push_back(n.playConfig);
    playCodeAppend(code, configWord(n.playConfig, n));
  }
  const bool now = n.playConfig.now;
  if (!placed || load->position->size == 0 || !n.wave) {
    if (n.playConfig.noWave) {
      // A play without a waveform has no address, so register 0 is passed, and its size is two
      // bytes per unit of length: length 100 gives 200.
      playCodeAppend(code, emitPlay(0, n.length * 2, now));
    }
    return code;
  }
  const Cache::Pointer& place = *load->position;
  const bool resident = config.wideAddressing;
  const bool indexed = playCodeIndexed(n);
  int32_t reg = -1;
  uint32_t size = 0;
  if (!resident && place.parts > 1) {
    playCodeAppend(code, segmentedPlay(play));
    return code;
  }
  if (!indexed) {
    reg = resident ? n.addressRegister : n.cacheRegister;
    size = resident ? waveformBytes(*n.wave) : waveformBytes(*n.wave) / n.segments;
  } else if (allFit) {
    size = playCodeLengthBytes(n);
    reg = indexOffset(code, n, resident ? n.addressRegister : n.cacheRegister, false);
  } else {
    reg = n.cacheRegister;
    // For a large slot this is half the played length, matching the half that loadCode fetched:
    // one channel and length 4096 give 4096 of 8192 bytes.
    size = place.size > playCodeSmallSlot ? n.wave->channels * static_cast<uint32_t>(n.length)
                                          : playCodeLengthBytes(n);
  }
  // A play as large as the whole memory is split in two, as its load is.
  if (size == deviceConstants.waveformMemorySize) {
    const int32_t half = static_cast<int32_t>(size / 2);
    playCodeAppend(code, emitPlay(reg, half, now));
    const int32_t secondHalf = Resources::nextRegister();
    playCodeAppend(code, asmCommands->addi(secondHalf, reg, half));
    playCodeAppend(code, emitPlay(secondHalf, half, now));
  } else {
    playCodeAppend(code, emitPlay(reg, static_cast<int32_t>(size), now));
  }
  if (indexed && !allFit && place.size > playCodeSmallSlot) {
    // The slot holds half of the indexed play: the second half is fetched
    // behind the first and played from where it arrived.
    const int32_t source = Resources::nextRegister();
    playCodeAppend(code, asmCommands->addi(source, load->addressRegister, size));
    int32_t target = 0;
    if (!resident) {
      target = Resources::nextRegister();
      playCodeAppend(code, asmCommands->addi(target, n.cacheRegister, size));
    }
    code.push_back(asmCommands->prf(source, target, static_cast<int32_t>(size)));
    code.push_back(asmCommands->wprf());
    playCodeAppend(code, emitPlay(resident ? source : target, static_cast<int32_t>(size), now));
  }
  return code;
}

// Writes a table entry instead of playing: for table index 5 the play word goes to 0x405, the
// address to 0x005 and the length to 0x805. valueReg serves twice, so the word must be mapped
// before the length overwrites it. An empty slot leaves an entry with its play word only.
AsmList NodeTree::tableCode(const NodePtr& entry) {
  AsmList code;
  Node& n = *entry;
  const NodePtr load = n.load.lock();
  if (!load || !load->position) {
    return code;
  }
  tableConfigs.push_back(n.playConfig);
  const int32_t tableReg = Resources::nextRegister();
  const int32_t valueReg = Resources::nextRegister();
  if (groupSyncs()) {
    code.push_back(asmCommands->sync());
  }
  const uint32_t word = PlayConfig::wordFor(n.playConfig, n);
  playCodeAppend(code, asmCommands->addi(valueReg, 0, static_cast<int32_t>(word)));
  playCodeAppend(code, asmCommands->smap(tableReg, valueReg, n.tableIndex + playCodeTableWord));
  const Cache::Pointer& place = *load->position;
  if (place.size == 0) {
    return code;
  }
  const bool resident = config.wideAddressing;
  int32_t reg = -1;
  uint32_t size = 0;
  if (!resident && place.parts > 1) {
    playCodeAppend(code, segmentedPlay(entry));
    return code;
  }
  if (!playCodeIndexed(n)) {
    reg = resident ? n.addressRegister : n.cacheRegister;
    size = resident ? waveformBytes(*n.wave) : waveformBytes(*n.wave) / n.segments;
  } else if (resident || allFit) {
    size = playCodeLengthBytes(n);
    reg = indexOffset(code, n, resident ? n.addressRegister : n.cacheRegister, false);
  } else {
    reg = n.cacheRegister;
    size = place.size > playCodeSmallSlot ? n.wave->channels * static_cast<uint32_t>(n.length)
                                          : playCodeLengthBytes(n);
  }
  playCodeAppend(code, asmCommands->smap(tableReg, reg, n.tableIndex));
  playCodeAppend(code, asmCommands->addi(valueReg, 0, size));
  playCodeAppend(code, asmCommands->smap(tableReg, valueReg, n.tableIndex + playCodeTableLength));
  return code;
}

// Streams a waveform that is larger than its slot by playing one half of the slot while the other
// is refilled. The load and its position must exist, as both callers check beforehand. The end
// address in endReg decides when the loop stops.
AsmList NodeTree::segmentedPlay(const NodePtr& play) {
  AsmList code;
  const Node& n = *play;
  const NodePtr load = n.load.lock();
  const Cache::Pointer& place = *load->position;
  const bool resident = config.wideAddressing;
  const int64_t part = place.size;
  const int64_t total = n.length != 0 ? int64_t(n.wave->channels) * n.length * 2 : waveformBytes(*n.wave);
  int64_t offset = total;
  int64_t remainder = 0;
  // The loop plays whole halves, and a shorter rest is played after it. With a slot of 8192, 3
  // parts and 10000 bytes, offset is 8192 and remainder 1808: two rounds of 4096, then the rest.
  // If the total fills the parts, offset is the total and nothing remains.
  if (total < part * place.parts / 2) {
    offset = (part * place.parts - part) / 2;
    remainder = total - offset;
  }
  if (remainder < 0) {
    // Without a last piece the loop would have no way out.
    throw QVAWGCompilerException(ErrorMessages::format(137, "the streamed play of waveform '" + n.wave->name +
                                                                "' is shorter than its memory allocation"));
  }
  const int32_t endReg = Resources::nextRegister();
  playCodeAppend(code, asmCommands->addi(endReg, 0, static_cast<double>(offset + n.wave->address)));
  // The load has moved its source address by the same index, so the end must move along or the
  // loop would run for the wrong number of rounds.
  if (playCodeIndexed(n)) {
    indexOffset(code, n, endReg, true);
  }
  int32_t cacheReg = 0;
  if (!resident) {
    cacheReg = Resources::nextRegister();
    // The loop changes both addresses, so it works on copies; the load's and the play's own
    // registers keep their start for the next time this code is reached.
    playCodeAppend(code, asmCommands->addi(cacheReg, n.cacheRegister, 0));
  }
  const int32_t sourceReg = Resources::nextRegister();
  playCodeAppend(code, asmCommands->addi(sourceReg, load->addressRegister, 0));
  const std::string playLabel = Resources::newLabel("play");
  const std::string lastLabel = Resources::newLabel("last");
  const std::string doneLabel = Resources::newLabel("done");
  const int32_t playReg = resident ? sourceReg : cacheReg;
  const auto half = static_cast<int32_t>(part / 2);
  playCodeAppend(code, emitLabeledPlay(playLabel, playReg, half, n.playConfig.now, place.toggleMask));
  playCodeAppend(code, asmCommands->addi(sourceReg, sourceReg, half));
  const int32_t testReg = Resources::nextRegister();
  // The added 1 makes the test catch equality: when the source has just reached the end, the
  // difference is 1 and brgz leaves the loop.
  playCodeAppend(code, asmCommands->addi(testReg, sourceReg, 1));
  code.push_back(asmCommands->subr(testReg, endReg));
  const auto prefetchNext = [&]() {
    if (!resident) {
      code.push_back(asmCommands->prf(sourceReg, cacheReg, half));
      code.push_back(asmCommands->wprf());
    }
  };
  // Without a rest the test comes first, since nothing is left to fetch once the end is reached.
  // With a rest the prefetch must come first, because the last round still has to bring in the
  // piece played at lastLabel.
  if (remainder == 0) {
    code.push_back(asmCommands->brgz(testReg, doneLabel));
    prefetchNext();
  } else {
    prefetchNext();
    code.push_back(asmCommands->brgz(testReg, lastLabel));
  }
  // Register 0 holds zero, so this branch is taken each time and closes the loop.
  code.push_back(asmCommands->brz(0, playLabel));
  if (remainder > 0) {
    playCodeAppend(code, emitLabeledPlay(lastLabel, playReg, static_cast<int32_t>(remainder),
                                         n.playConfig.now, place.toggleMask));
  }
  code.push_back(asmCommands->label(doneLabel));
  return code;
}

} // namespace vextro
