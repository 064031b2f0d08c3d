/*
 * Builds advisor result waves, which keep their samples in columns found by name, and wraps such a
 * wave in a node. Both ways of construction leave the columns grid, x and y with samplecount
 * entries each, filled with NaN or taken from the caller. To publish a wave, advisorWaveNode
 * copies it into the single chunk of a new node and marks that chunk's header.
 */
#include "CoreNode/CoreAdvisorWave.hpp"

#include "CoreNode/ResultWaveColumns.hpp"
#include "CoreNode/qvData.hpp"
#include "QVException.hpp"

#include <utility>

namespace vextro {

namespace {

// Marks a chunk that holds a module parameter's advisor wave.
constexpr uint32_t advisorParameterFlag = 0x10;

// Field by field, so that the columns take copiedColumn's storage.
CoreAdvisorWave waveCopy(const CoreAdvisorWave& wave) {
  CoreAdvisorWave copy;
  copy.spareDouble = wave.spareDouble;
  copy.spareUnsigned = wave.spareUnsigned;
  copy.timestamp = wave.timestamp;
  copy.samplecount = wave.samplecount;
  copy.flags = wave.flags;
  copy.sampleformat = wave.sampleformat;
  // The default constructor has already put in empty grid, x and y columns, and emplace keeps an
  // existing key, so without this clear the source's columns of those names would be lost.
  copy.columns.clear();
  for (const auto& [name, column] : wave.columns) {
    copy.columns.emplace(name, copiedColumn(column));
  }
  return copy;
}

} // namespace

CoreAdvisorWave::CoreAdvisorWave() : CoreAdvisorWave(ADVISOR_RESULT_FREQUENCY, 0, 0) {}

CoreAdvisorWave::CoreAdvisorWave(AdvisorResultType_enum type, size_t sampleCount, uint8_t flags_)
    : samplecount(sampleCount), flags(flags_), sampleformat(type) {
  for (const char* name : {"grid", "x", "y"}) {
    columns.emplace(name, AdvisorColumn(sampleCount, qvNaN));
  }
}

CoreAdvisorWave::CoreAdvisorWave(AdvisorResultType_enum type, uint8_t flags_, AdvisorColumn grid,
                                 AdvisorColumn x, AdvisorColumn y)
    : samplecount(grid.size()), flags(flags_), sampleformat(type) {
  // samplecount was taken from grid before the vectors are moved below, so lengths such as 3, 3
  // and 2 must be refused here.
  if (x.size() != grid.size() || y.size() != x.size()) {
    QV_THROW(QVAPIException("Illegal size of vectors in CoreAdvisorWave."));
  }
  columns.emplace("grid", std::move(grid));
  columns.emplace("x", std::move(x));
  columns.emplace("y", std::move(y));
}

const AdvisorColumn& CoreAdvisorWave::getVector(const std::string& name) const {
  return detail::findColumn(columns, spareDouble, samplecount, name);
}

// The column is either this wave's own or its mutable spare vector.
AdvisorColumn& CoreAdvisorWave::getVector(const std::string& name) {
  return const_cast<AdvisorColumn&>(static_cast<const CoreAdvisorWave&>(*this).getVector(name));
}

AdvisorColumn zeroColumn(size_t length) {
  return AdvisorColumn(length, 0.0);
}

std::shared_ptr<qvNode> advisorWaveNode(const CoreAdvisorWave& wave) {
  auto node = std::make_shared<qvData<CoreAdvisorWave>>(true);
  auto chunk = qvDataChunk<CoreAdvisorWave>::create();
  chunk->samples.push_back(waveCopy(wave));
  // The bit is added with OR, so flags already set in the new header stay.
  chunk->header->flags |= advisorParameterFlag;
  node->chunks().push_back(chunk);
  return node;
}

} // namespace vextro
