/*
 * Writes the chunks of one node to CSV files. write points the shared CSVFile at the visitor's
 * directory and has the node dispatch to visitNode for its element type, which writes the samples
 * chunk by chunk and then sets m_description; that stays null when the visit throws.
 */
#include "CSVInterface/CSVNodeVisitor.hpp"

#include "CoreNode/qvData.hpp"

#include <type_traits>

namespace vextro {

namespace {

/// Types whose empty chunk stands for the node's last value.
template <class T>
constexpr bool writesLastValue =
    std::is_same<T, CoreString>::value || std::is_same<T, std::string>::value ||
    std::is_same<T, CoreInteger>::value || std::is_same<T, unsigned long>::value ||
    std::is_same<T, CoreDouble>::value || std::is_same<T, CoreComplex>::value;

} // namespace

CSVNodeVisitor::CSVNodeVisitor(std::string directory, std::shared_ptr<CSVFile> file)
    : m_directory(std::move(directory)), m_file(std::move(file)) {}

void CSVNodeVisitor::write(qvNode& node) {
  m_file->setDirectory(m_directory);
  m_description = nullptr;
  m_file->writeAndClose([&] {
    try {
      node.accept(*this);
    } catch (...) {
      // Closes the header file first, then lets the exception that ended the visit go on to
      // writeAndClose.
      m_file->closeHeaderFileQuietly();
      throw;
    }
    m_file->closeHeaderFile();
  });
}

template <class T> void CSVNodeVisitor::visitNode(qvData<T>& node) {
  CSVFile& file = *m_file;
  file.ensureSequenceDirectory();
  for (const auto& chunk : node.chunks()) {
    if (!chunk->samples.empty()) {
      file.openFile(false);
      for (const T& sample : chunk->samples) {
        file.writeSample(sample, node.timestamped());
      }
      if (node.multiChunk()) {
        file.writeChunkHeader(chunk->samples.size(), *chunk);
      }
      file.endChunk(chunk->samples.size());
    } else if constexpr (writesLastValue<T>) {
      // Further empty chunks add no row once the flag is set; the row counts as a chunk of one
      // sample. Empty chunks of other types write nothing.
      if (!file.lastValueWritten()) {
        file.openFile(false);
        file.writeSample(node.lastSample(), node.timestamped());
        file.setLastValueWritten();
        file.endChunk(1);
      }
    }
  }
  m_description = csvNodeDescription<T>(node.timestamped());
}

#define QV_CSV_VISIT(T) template void CSVNodeVisitor::visitNode(qvData<T>&);
QV_NODE_ELEMENT_TYPES(QV_CSV_VISIT)
#undef QV_CSV_VISIT

} // namespace vextro
