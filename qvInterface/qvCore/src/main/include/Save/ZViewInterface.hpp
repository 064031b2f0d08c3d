#pragma once
// ZViewInterface: the ZView saves of one owner. Writes every impedance and
// sweeper node of a tree into its ZViewFile in the sequence directory;
// nodes of other types give no file. The save dispatcher makes one per save
// (files written anew); the save engine keeps one for its whole life and
// appends batch after batch.

#include "CoreNode/CoreNodeTree.hpp"
#include "CoreNode/CoreNodeVisitor.hpp"
#include "Save/ZViewFile.hpp"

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
class WriteNodeToZView : public CoreNodeVisitor {
public:
  WriteNodeToZView(std::string directory, std::shared_ptr<ZViewFile> file);

  /// Writes `node`; the file is closed on leaving, also by an exception.
  void write(qvNode& node);

  void visit(qvNodeNone&) override {}
  void visit(qvData<CoreString>&) override {}
  void visit(qvData<std::string>&) override {}
  void visit(qvData<CoreInteger>&) override {}
  void visit(qvData<unsigned long>&) override {}
  void visit(qvData<qvDemodSample>&) override {}
  void visit(qvData<qvAuxInSample>&) override {}
  void visit(qvData<qvDioSample>&) override {}
  void visit(qvData<CoreDouble>&) override {}
  void visit(qvData<CoreComplex>&) override {}
  void visit(qvData<qvPwaWave>&) override {}
  void visit(qvData<qvScopeWave>&) override {}
  void visit(qvData<qvTreeChanged>&) override {}
  void visit(qvData<CoreSweeperWave>& node) override;
  void visit(qvData<CoreSpectrumWave>&) override {}
  void visit(qvData<CoreAdvisorWave>&) override {}
  void visit(qvData<CoreAsyncReply>&) override {}
  void visit(qvData<CoreVectorData>&) override {}
  void visit(qvData<CoreImpedanceSample>& node) override;
  void visit(qvData<CoreCounterSample>&) override {}
  void visit(qvData<CoreTriggerSample>&) override {}

private:
  std::string m_directory;
  std::shared_ptr<ZViewFile> m_file;
};

} // namespace vextro
