#pragma once
// Writes one node into its CSVFile: every chunk with samples gives its rows
// and, on multi-chunk nodes, its chunk-header row; a value node whose chunk
// is empty gives one row with the node's last value, once per file.

#include "CSVInterface/CSVDescriptions.hpp"
#include "CSVInterface/CSVFile.hpp"
#include "CoreNode/CoreNodeVisitor.hpp"
#include "CoreNode/qvDataElementTypes.hpp"

#include <memory>
#include <string>

namespace vextro {

class CSVNodeVisitor : public NodeVisitorOf<CSVNodeVisitor> {
public:
  CSVNodeVisitor(std::string directory, std::shared_ptr<CSVFile> file);

  /// Writes `node` below `directory`; both files of the node are closed on
  /// leaving, also by an exception.
  void write(qvNode& node);
  /// How structure.xml describes the node written last; null for types
  /// without a description.
  const CSVNodeDescription* description() const { return m_description; }

private:
  friend class NodeVisitorOf<CSVNodeVisitor>;
  void visitNode(qvNodeNone&) {}
  template <class T> void visitNode(qvData<T>& node);

  std::string m_directory;
  std::shared_ptr<CSVFile> m_file;
  const CSVNodeDescription* m_description = nullptr;
};

} // namespace vextro
