#pragma once
// SxmInterface: one SXM save. Writes every grid chunk of the demodulator,
// double, scope and impedance nodes of a tree as a scan-image file
// (SxmFile) in the sequence directory; nodes of other types give no file.
//
// Channels: demodulator samples auxin0, auxin1, freq, phase, phi, r, x, y;
// doubles and scope waves (every float sample of every wave) val;
// impedance samples freq, phase, real, image, abs, phi, param0, param1,
// drive, bias.

#include "CoreNode/CoreNodeTree.hpp"
#include "CoreNode/CoreNodeVisitor.hpp"
#include "Save/SxmFile.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vextro {

class SxmInterface {
public:
  SxmInterface(std::string directory, std::string name, uint64_t sequence);

  /// Writes every node of `tree` in path order; failures of the files
  /// propagate and leave the nodes after them unwritten.
  void save(const CoreNodeTree& tree);

private:
  std::string m_directory;
  std::string m_name;
  uint64_t m_sequence;
  std::map<std::string, std::shared_ptr<SxmFile>> m_files;
};

/// Writes the grid chunks of one node into its SxmFile.
class WriteNodeToSxm : public CoreNodeVisitor {
public:
  WriteNodeToSxm(std::string directory, std::shared_ptr<SxmFile> file);

  /// Writes `node`; the file is closed on leaving, also by an exception.
  void write(qvNode& node);

  void visit(qvNodeNone&) override {}
  void visit(qvData<CoreString>&) override {}
  void visit(qvData<std::string>&) override {}
  void visit(qvData<CoreInteger>&) override {}
  void visit(qvData<unsigned long>&) override {}
  void visit(qvData<qvDemodSample>& node) override;
  void visit(qvData<qvAuxInSample>&) override {}
  void visit(qvData<qvDioSample>&) override {}
  void visit(qvData<CoreDouble>& node) override;
  void visit(qvData<CoreComplex>&) override {}
  void visit(qvData<qvPwaWave>&) override {}
  void visit(qvData<qvScopeWave>& node) override;
  void visit(qvData<qvTreeChanged>&) override {}
  void visit(qvData<CoreSweeperWave>&) override {}
  void visit(qvData<CoreSpectrumWave>&) override {}
  void visit(qvData<CoreAdvisorWave>&) override {}
  void visit(qvData<CoreAsyncReply>&) override {}
  void visit(qvData<CoreVectorData>&) override {}
  void visit(qvData<CoreImpedanceSample>& node) override;
  void visit(qvData<CoreCounterSample>&) override {}
  void visit(qvData<CoreTriggerSample>&) override {}

private:
  std::string m_directory;
  std::shared_ptr<SxmFile> m_file;
};

} // namespace vextro
