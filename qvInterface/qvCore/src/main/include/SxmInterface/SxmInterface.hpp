#pragma once
// SxmInterface: one SXM save. Writes every grid chunk of the demodulator,
// double, scope and impedance nodes of a tree as a scan-image file
// (SxmFile) in the sequence directory; nodes of other types give no file,
// and a save of nothing but such nodes is refused.
//
// Channels: demodulator samples auxin0, auxin1, freq, phase, phi, r, x, y;
// doubles and scope waves (every float sample of every wave) val;
// impedance samples freq, phase, real, image, abs, phi, param0, param1,
// drive, bias.

#include "CoreNode/CoreNodeTree.hpp"
#include "CoreNode/PartialNodeVisitor.hpp"
#include "SxmInterface/SxmFile.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vextro {

class SxmInterface {
public:
  SxmInterface(std::string directory, std::string name, uint64_t sequence);

  /// Writes every node of `tree` in path order; failures of the files
  /// propagate and leave the nodes after them unwritten. A tree holding
  /// samples of which no file could be made raises QVAPIException
  /// "Nothing could be saved as SXM: ...", naming the nodes with samples.
  void save(const CoreNodeTree& tree);

private:
  std::string m_directory;
  std::string m_name;
  uint64_t m_sequence;
  std::map<std::string, std::shared_ptr<SxmFile>> m_files;
};

/// Writes the grid chunks of one node into its SxmFile.
class WriteNodeToSxm : public PartialNodeVisitor {
public:
  WriteNodeToSxm(std::string directory, std::shared_ptr<SxmFile> file);

  /// Writes `node`; the file is closed on leaving, also by an exception.
  void write(qvNode& node);

  using PartialNodeVisitor::visit;
  void visit(qvData<qvDemodSample>& node) override;
  void visit(qvData<CoreDouble>& node) override;
  void visit(qvData<qvScopeWave>& node) override;
  void visit(qvData<CoreImpedanceSample>& node) override;

private:
  std::string m_directory;
  std::shared_ptr<SxmFile> m_file;
};

} // namespace vextro
