/*
 * Writes a node tree as ZView files, keeping one ZViewFile per node path across saves. For each
 * entry, save calls startTree with the sequence number, then hands the node to a short-lived
 * visitor, whose overload for the element type writes the chunks' samples.
 */
#include "ZViewInterface/ZViewInterface.hpp"

#include "CoreNode/qvData.hpp"

namespace vextro {

ZViewInterface::ZViewInterface(std::string directory, std::string name, uint64_t sequence, bool append)
    : m_directory(std::move(directory)), m_name(std::move(name)), m_sequence(sequence), m_append(append) {}

void ZViewInterface::save(const CoreNodeTree& tree) {
  for (const auto& entry : tree) {
    // A path not met before yields a null pointer here, filled just below; later saves reuse that
    // file object.
    std::shared_ptr<ZViewFile>& file = m_files[entry.first];
    if (!file) {
      file = std::make_shared<ZViewFile>(entry.first, m_directory, m_name, m_append);
    }
    WriteNodeToZView writer(m_directory, file);
    file->startTree(m_sequence);
    writer.write(*entry.second);
  }
}

uint64_t ZViewInterface::bytesWritten() const {
  uint64_t bytes = 0;
  // Paths absent from the latest save still count, since entries are never removed.
  for (const auto& entry : m_files) {
    bytes += entry.second->totalBytes();
  }
  return bytes;
}

WriteNodeToZView::WriteNodeToZView(std::string directory, std::shared_ptr<ZViewFile> file)
    : m_directory(std::move(directory)), m_file(std::move(file)) {}

void WriteNodeToZView::write(qvNode& node) {
  m_file->setTimeBase(node.timeBase());
  m_file->setDirectory(m_directory);
  m_file->writeAndClose([&] { node.accept(*this); });
}

void WriteNodeToZView::visit(qvData<CoreSweeperWave>& node) {
  m_file->ensureSequenceDirectory();
  for (const auto& chunk : node.chunks()) {
    // Skipping before openFile means a node with only empty chunks opens no file here, though its
    // sequence directory is still ensured.
    if (chunk->samples.empty()) {
      continue;
    }
    m_file->openFile(false);
    for (const CoreSweeperWave& wave : chunk->samples) {
      m_file->writeSweeperWave(wave, chunk->header.get());
      m_file->updateSize();
    }
  }
}

void WriteNodeToZView::visit(qvData<CoreImpedanceSample>& node) {
  m_file->ensureSequenceDirectory();
  for (const auto& chunk : node.chunks()) {
    if (chunk->samples.empty()) {
      continue;
    }
    m_file->openFile(false);
    for (const CoreImpedanceSample& sample : chunk->samples) {
      // The header is lent as a raw pointer; the chunk keeps ownership.
      m_file->writeImpedanceSample(sample, chunk->header.get());
    }
  }
}

} // namespace vextro
