#pragma once
// ZViewInterface: the ZView saves of one owner. Writes every impedance and
// sweeper node of a tree into its ZViewFile in the sequence directory;
// nodes of other types give no file. The save dispatcher makes one per save
// (files written anew); the save engine keeps one for its whole life and
// appends batch after batch.

#include "CoreNode/CoreNodeTree.hpp"
#include "CoreNode/PartialNodeVisitor.hpp"
#include "ZViewInterface/ZViewFile.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vextro {

class ZViewInterface {
public:
  /// With `append` the files continue from save to save.
  ZViewInterface(std::string directory, std::string name, uint64_t sequence, bool append = false);

  /// Writes every node of `tree` in path order; failures propagate and
  /// leave the nodes after them unwritten.
  void save(const CoreNodeTree& tree);
  /// Bytes of the closed files plus the last measured size of the current
  /// file, over every node path.
  uint64_t bytesWritten() const;

private:
  std::string m_directory;
  std::string m_name;
  uint64_t m_sequence;
  bool m_append;
  std::map<std::string, std::shared_ptr<ZViewFile>> m_files;
};

/// Writes the impedance samples or sweeper waves of one node into its ZViewFile.
class WriteNodeToZView : public PartialNodeVisitor {
public:
  WriteNodeToZView(std::string directory, std::shared_ptr<ZViewFile> file);

  /// Writes `node`; the file is closed on leaving, also by an exception.
  void write(qvNode& node);

  using PartialNodeVisitor::visit;
  void visit(qvData<CoreSweeperWave>& node) override;
  void visit(qvData<CoreImpedanceSample>& node) override;

private:
  std::string m_directory;
  std::shared_ptr<ZViewFile> m_file;
};

} // namespace vextro
