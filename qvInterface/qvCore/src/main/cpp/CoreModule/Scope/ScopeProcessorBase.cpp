// The processors' common part: records under the history limit, and the
// segment sequencing of the in-place processors.

#include "CoreModule/Scope/ScopeProcessor.hpp"

#include "CoreModule/ModuleSupport.hpp"
#include "Logger.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <iterator>
#include <new>

namespace vextro {

namespace scope_processor {

constexpr std::chrono::seconds resultUpdateInterval{10};
/// Record wave flags: bit 0 out of sequence, bit 3 totalsamples per channel.
constexpr uint8_t outOfSequenceFlag = 1;
constexpr uint8_t processedRecordFlag = 8;
constexpr uint32_t floatSamples = 2;

uint32_t segmentsOf(const qvScopeWave& wave) {
  return std::max<uint32_t>(1, wave.totalsegments);
}

/// An averaging or FFT record of `values` float values per channel.
uint64_t recordBytes(uint64_t channels, uint64_t values) {
  return sizeof(qvScopeWave) + channels * values * sizeof(float);
}

/// The share of the address-space limit one history may take: half, so
/// that reads and the rest of the process keep room.
uint64_t addressSpaceShare() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return UINT64_MAX;
  }
  return limit.rlim_cur / 2;
}

} // namespace scope_processor

uint64_t scopeChunkSizeBytes(const ScopeNode::Chunk_t& chunk) {
  uint64_t bytes = 0;
  for (const qvScopeWave& wave : chunk.samples) {
    bytes += sizeof(qvScopeWave) + wave.wave16.capacity() * sizeof(int16_t) +
             wave.wave32.capacity() * sizeof(int32_t) + wave.waveFloat.capacity() * sizeof(float);
  }
  return bytes;
}

ScopeProcessorBase::ScopeProcessorBase(ScopeModuleValues& values, std::shared_ptr<ScopeNode> node,
                                       boost::shared_ptr<TimeTracker> tracker, ChunkNameGenerator& names)
    : m_values(values), m_node(std::move(node)), m_tracker(std::move(tracker)),
      m_updateTimeout(*m_tracker, scope_processor::resultUpdateInterval, 0), m_names(names),
      m_throttle(m_tracker) {}

void ScopeProcessorBase::segmentUpdate(const ScopeChunkPtr&) {}

ScopeChunkPtr ScopeProcessorBase::appendRecordChunk(const ChunkHeader::Ptr_t& header) {
  dropForNewRecord();
  ScopeNode::ChunkList_t& chunks = m_node->chunks();
  // The newest record becomes an older one.
  HistoryBytes older = olderRecordBytes();
  if (!chunks.empty()) {
    const HistoryBytes newest = bytesOf(*chunks.back());
    older.held += newest.held;
    older.mapped += newest.mapped;
  }
  m_node->grow(1);
  m_olderBytes = older;
  m_countedChunks = chunks.size();
  ScopeChunkPtr chunk = chunks.back();
  chunk->header = header;
  boundHistoryBytes();
  return chunk;
}

boost::optional<ScopeBuffer<float>> ScopeProcessorBase::mapNewRecord(size_t n) {
  dropForNewRecord();
  for (;;) {
    try {
      return zeroScopeBuffer<float>(n);
    } catch (const std::bad_alloc&) {
      if (m_node->chunks().empty()) {
        return boost::none;
      }
      dropOldestRecord();
    }
  }
}

void ScopeProcessorBase::mapBesideNewestRecord(const std::function<void()>& map) {
  for (;;) {
    try {
      map();
      return;
    } catch (const std::bad_alloc&) {
      if (m_node->chunks().size() <= 1) {
        throw;
      }
      dropOldestRecord();
    }
  }
}

void ScopeProcessorBase::newestRecordResized(ScopeNode::Chunk_t& chunk) {
  chunk.header->chunksizebytes = scopeChunkSizeBytes(chunk);
  boundHistoryBytes();
}

void ScopeProcessorBase::boundHistoryBytes() {
  const ScopeNode::ChunkList_t& chunks = m_node->chunks();
  if (chunks.empty()) {
    return;
  }
  const HistoryBytes newest = bytesOf(*chunks.back());
  while (chunks.size() > 1 && beyondBounds(olderRecordBytes(), newest)) {
    dropOldestRecord();
  }
}

ScopeProcessorBase::HistoryBytes ScopeProcessorBase::bytesOf(const ScopeNode::Chunk_t& chunk) {
  const uint64_t mapped = scopeChunkSizeBytes(chunk);
  return HistoryBytes{chunk.header ? chunk.header->chunksizebytes : mapped, mapped};
}

bool ScopeProcessorBase::beyondBounds(const HistoryBytes& older, const HistoryBytes& newest) const {
  const uint64_t mappedBound = std::min(m_values.historyMappedBytes, scope_processor::addressSpaceShare());
  return older.held + newest.held > m_values.historyBytes || older.mapped + newest.mapped > mappedBound;
}

void ScopeProcessorBase::dropForNewRecord() {
  // A history length of 0 keeps one record, as 1 does.
  const uint64_t h = std::max<uint64_t>(1, m_values.historyLength);
  while (!m_node->chunks().empty() && m_node->chunks().size() >= h) {
    dropOldestRecord();
  }
}

void ScopeProcessorBase::dropOldestRecord() {
  ScopeNode::ChunkList_t& chunks = m_node->chunks();
  HistoryBytes older = olderRecordBytes();
  if (chunks.size() > 1) {
    const HistoryBytes oldest = bytesOf(*chunks.front());
    older.held -= oldest.held;
    older.mapped -= oldest.mapped;
  }
  chunks.pop_front();
  m_olderBytes = older;
  m_countedChunks = chunks.size();
}

ScopeProcessorBase::HistoryBytes ScopeProcessorBase::olderRecordBytes() {
  const ScopeNode::ChunkList_t& chunks = m_node->chunks();
  if (chunks.size() != m_countedChunks) {
    m_olderBytes = HistoryBytes{};
    for (auto it = chunks.begin(); it != chunks.end() && std::next(it) != chunks.end(); ++it) {
      const HistoryBytes bytes = bytesOf(**it);
      m_olderBytes.held += bytes.held;
      m_olderBytes.mapped += bytes.mapped;
    }
    m_countedChunks = chunks.size();
  }
  return m_olderBytes;
}

void ScopeProcessorBase::markResultUpdate(tickType timestamp) {
  m_updateTimeout.restart();
  m_node->setLastTimestamp(timestamp);
}

ScopeProcessorInPlace::ScopeProcessorInPlace(ScopeModuleValues& values, std::shared_ptr<ScopeNode> node,
                                             boost::shared_ptr<TimeTracker> tracker,
                                             ChunkNameGenerator& names)
    : ScopeProcessorBase(values, std::move(node), std::move(tracker), names),
      m_working(boost::make_shared<ScopeNode::Chunk_t>()) {}

void ScopeProcessorInPlace::reset() {
  m_newRecord = true;
  m_expectedSegment = 0;
  m_skipping = false;
  m_recordCount = 0;
  m_firstSegment = true;
}

ScopeChunkPtr ScopeProcessorInPlace::beginSegment(const qvScopeWave& block) {
  m_working->header = createChunkHeader(block.firstsampletimestamp, "");
  if (m_working->samples.size() != 1) {
    m_working->samples.resize(1);
  }
  qvScopeWave& wave = m_working->samples.front();
  wave.copyMetadata(block);
  // Standard frames carry no segment count: one segment per shot.
  wave.totalsegments = scope_processor::segmentsOf(block);
  return m_working;
}

qvScopeWave& ScopeProcessorInPlace::recordWave() {
  return m_node->chunks().back()->samples.back();
}

ScopeSegmentVerdict ScopeProcessorInPlace::acceptSegment(const ScopeChunkPtr& chunk, uint64_t w) {
  using namespace scope_processor;
  qvScopeWave& segment = chunk->samples.back();
  const uint32_t total = segmentsOf(segment);
  const uint32_t s = segment.segmentnumber;
  const uint32_t next = s + 1 >= total ? 0 : s + 1;
  if (w > maxScopeSamplesPerChannel / total) {
    // The record would hold more than any shot; its size comes from the
    // header alone.
    QV_LOG(warning) << "Scope record of " << total << " segments of " << w
                    << " samples exceeds the maximum of " << maxScopeSamplesPerChannel
                    << " samples per channel, skipping until next record.";
    m_expectedSegment = 0;
    m_skipping = true;
    return ScopeSegmentVerdict{};
  }
  bool accepted = true;
  bool inSequence = true;
  if (s == m_expectedSegment) {
    m_skipping = false;
    m_expectedSegment = next;
  } else if (m_skipping) {
    accepted = false;
    inSequence = false;
  } else {
    QV_LOG(warning) << "Segments lost: received segment " << s << ", expected " << m_expectedSegment;
    m_expectedSegment = next;
    inSequence = false;
  }
  if (s >= total) {
    QV_LOG(warning) << "Scope segment number higher than configured segments - skipping until next record. "
                    << "Using API level larger than 4 may resolve this issue.";
    m_expectedSegment = 0;
    m_skipping = true;
    accepted = false;
  }
  if (segment.flags != 0) {
    m_throttle.site(__LINE__, __FILE__).write("Invalid scope segment - skipping");
    m_values.error = segment.flags;
    m_values.errorChanged = true;
    accepted = false;
    inSequence = false;
  }

  applyDefaultScaling(segment, m_values.externalScaling);

  if (!m_values.lastReplace && s == 0) {
    m_newRecord = true;
  }
  if (!m_values.lastReplace && accepted && s != 0 && lastRecordClosed()) {
    // The shot's first segments were lost: the segment opens a record of
    // its own instead of overwriting a complete one or being dropped.
    m_newRecord = true;
  }
  if (m_newRecord) {
    // Zeros past the segments received are pages never written; a record
    // that cannot be mapped even in place of the whole history is refused
    // like a record beyond the maximum.
    boost::optional<ScopeBuffer<float>> samples =
        mapNewRecord(static_cast<size_t>(uint64_t{segment.enabledchannels} * total * w));
    if (!samples) {
      QV_LOG(warning) << "Scope record of " << total << " segments of " << w
                      << " samples does not fit in memory, skipping until next record.";
      m_expectedSegment = 0;
      m_skipping = true;
      return ScopeSegmentVerdict{};
    }
    // A record opened after its first segment misses segments.
    inSequence = inSequence && s == 0;
    ScopeChunkPtr record = appendRecordChunk(chunk->header);
    record->header->name = m_names.generate(record->header->createdtimestamp);
    record->samples.emplace_back();
    qvScopeWave& wave = record->samples.back();
    wave.copyMetadata(segment);
    wave.flags |= processedRecordFlag;
    wave.sampleformat = floatSamples;
    wave.waveFloat.swap(*samples);
    wave.totalsamples = uint64_t{total} * w;
    wave.samplecount = 0;
    m_carried = 0;
    record->header->gridrows = total;
    record->header->gridcols = static_cast<uint32_t>(w);
    record->header->chunksizebytes = recordBytes(wave.enabledchannels, 0);
    // Its address space counts from now on.
    boundHistoryBytes();
    m_newRecord = false;
    m_values.error = segment.flags;
    m_values.errorChanged = true;
  } else if (m_node->empty() || m_node->chunks().back()->samples.empty()) {
    // The records were read while this shot's first segment was lost, and
    // the segment is not one to open a record with.
    QV_LOG(warning) << "No scope record for segment " << s << ", skipping until next record.";
    m_skipping = true;
    m_expectedSegment = 0;
    return ScopeSegmentVerdict{};
  } else if (s == 0) {
    recordWave().flags = processedRecordFlag;
    m_values.error = segment.flags;
    m_values.errorChanged = true;
    m_node->lastChunkHeader()->flags &= ~ChunkHeader::flagFinished;
  }

  qvScopeWave& wave = recordWave();
  wave.timestamp = segment.timestamp;
  wave.firstsampletimestamp = segment.firstsampletimestamp;
  wave.triggertimestamp = segment.triggertimestamp;
  wave.segmentnumber = segment.segmentnumber;
  wave.sequencenumber = segment.sequencenumber;
  wave.flags |= segment.flags | (inSequence ? 0 : outOfSequenceFlag);
  if (accepted) {
    // What the segment writes becomes resident; a reopened record
    // (lastreplace) writes where it wrote before.
    m_carried = std::min(m_carried + w, wave.totalsamples);
    m_node->lastChunkHeader()->chunksizebytes = recordBytes(wave.enabledchannels, m_carried);
    boundHistoryBytes();
  }

  ScopeSegmentVerdict verdict;
  verdict.accepted = accepted;
  verdict.progress = m_recordCount > 0 ? 1.0 : static_cast<double>(s + 1) / segmentsOf(wave);
  m_progress = verdict.progress;
  return verdict;
}

bool ScopeProcessorInPlace::lastRecordClosed() const {
  return m_node->empty() || m_node->chunks().back()->samples.empty() ||
         (m_node->lastChunkHeader()->flags & ChunkHeader::flagFinished) != 0;
}

void ScopeProcessorInPlace::prepareAveragers(const qvScopeWave& segment, size_t length) {
  for (unsigned i = 0; i < 4; ++i) {
    if (segment.channelenable[i] == 0) {
      continue;
    }
    ScopeChannelAverager& averager = m_averagers[i];
    averager.updateWeight(m_values.averagerWeight);
    averager.restartIfNeeded(length, m_values.averagerRestart || m_firstSegment);
    // A restart that gives the average a longer record finds its room as a
    // new record does.
    mapBesideNewestRecord([&averager] { averager.mapBuffer(); });
  }
}

void ScopeProcessorInPlace::finishSegment(const qvScopeWave& segment) {
  m_firstSegment = false;
  markResultUpdate(segment.timestamp);
  const qvScopeWave& wave = recordWave();
  if (uint64_t{wave.segmentnumber} + 1 < scope_processor::segmentsOf(wave)) {
    return;
  }
  m_node->lastChunkHeader()->flags |= ChunkHeader::flagFinished;
  ++m_recordCount;
  m_progress = 1.0;
}

} // namespace vextro
