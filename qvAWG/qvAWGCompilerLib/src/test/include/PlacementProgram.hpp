#pragma once
// Placement trees written as short texts, their nodes made by the
// instruction builders as the built-ins make them, so that the cases of the
// placement tests fit in tables. Statements are separated by ";":
//
//   play W [len=N] [idx=R] [rate=N] [now] [out=MASK] [second] [trig=N] [group=A,B]
//   pause [len=N]              a play without waveform
//   table K W [idx=R] [len=N] [out=MASK] [second]   entry K of the waveform table
//   dummy A,B                  a dummy play with the group's waveforms ("-": none)
//   prefetch W [idx=R] [len=N]
//   load W | lock W | unlock W
//   setvar R | rate N | precomp N | wtrig N | sync
//   loop { ... }               a loop and its body
//   branch { ... | ... }       one chain per alternative; an empty one is null
//
// A play names no output (inverse channel mask 0x3fff) and takes the rate in
// effect (-1) unless its options say otherwise; "second" repeats its channel
// mask in the play word.

#include "CodeGen/AsmCommands.hpp"
#include "CodeGen/Node.hpp"
#include "Waveform/Waveform.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

class PlacementProgram {
public:
  using Waves = std::map<std::string, std::shared_ptr<Waveform>>;

  PlacementProgram(AsmCommands& builders, const Waves& waves, const std::string& text)
      : m_builders(builders), m_waves(waves) {
    std::string spaced;
    for (const char c : text) {
      if (c == '{' || c == '}' || c == '|' || c == ';') {
        spaced += std::string(" ") + c + " ";
      } else {
        spaced += c;
      }
    }
    std::istringstream in(spaced);
    for (std::string token; in >> token;) {
      m_tokens.push_back(token);
    }
    head = chain();
    if (m_at != m_tokens.size()) {
      throw std::invalid_argument("unexpected '" + m_tokens[m_at] + "' in: " + text);
    }
  }

  /// The head of the program's chain; null for an empty program.
  NodePtr head;
  /// The builders' entries, in the order of the text.
  AsmList entries;
  /// The nodes of the entries, in the same order.
  std::vector<NodePtr> nodes;

private:
  bool at(const std::string& token) const { return m_at < m_tokens.size() && m_tokens[m_at] == token; }

  std::string take() {
    if (m_at == m_tokens.size()) {
      throw std::invalid_argument("program ends early");
    }
    return m_tokens[m_at++];
  }

  void expect(const std::string& token) {
    if (take() != token) {
      throw std::invalid_argument("expected '" + token + "'");
    }
  }

  std::shared_ptr<Waveform> wave(const std::string& name) const {
    if (name == "-") {
      return nullptr;
    }
    const auto found = m_waves.find(name);
    if (found == m_waves.end()) {
      throw std::invalid_argument("no waveform '" + name + "'");
    }
    return found->second;
  }

  std::vector<std::shared_ptr<Waveform>> waveList(const std::string& names) const {
    std::vector<std::shared_ptr<Waveform>> list;
    std::istringstream in(names);
    for (std::string name; std::getline(in, name, ',');) {
      list.push_back(wave(name));
    }
    return list;
  }

  NodePtr add(Asm entry) {
    NodePtr node = entry.node;
    entries.push_back(std::move(entry));
    nodes.push_back(node);
    return node;
  }

  // The key=value options after a play or table entry, up to the statement's end.
  std::map<std::string, std::string> options() {
    std::map<std::string, std::string> found;
    while (m_at < m_tokens.size() && !at(";") && !at("}") && !at("|")) {
      const std::string option = take();
      const auto equals = option.find('=');
      found[option.substr(0, equals)] = equals == std::string::npos ? "" : option.substr(equals + 1);
    }
    return found;
  }

  static int32_t number(const std::map<std::string, std::string>& found, const std::string& key,
                        int32_t fallback) {
    const auto it = found.find(key);
    return it == found.end() ? fallback : static_cast<int32_t>(std::stol(it->second, nullptr, 0));
  }

  NodePtr play(const std::shared_ptr<Waveform>& played) {
    const auto found = options();
    NodePtr node =
        add(m_builders.playNode(played, found.count("now") != 0, number(found, "rate", -1),
                                number(found, "out", 0x3fff), found.count("second") != 0,
                                number(found, "idx", -1), number(found, "len", 0), number(found, "trig", 0)));
    if (found.count("group") != 0) {
      node->groupWaves = waveList(found.at("group"));
    }
    return node;
  }

  NodePtr statement() {
    const std::string word = take();
    if (word == "play") {
      return play(wave(take()));
    }
    if (word == "pause") {
      return play(nullptr);
    }
    if (word == "table") {
      const int32_t index = std::stoi(take());
      const auto entry = wave(take());
      const auto found = options();
      return add(m_builders.tableNode(index, entry, false, -1, number(found, "out", 0x3fff),
                                      found.count("second") != 0, number(found, "idx", -1),
                                      number(found, "len", 0)));
    }
    if (word == "dummy") {
      NodePtr node = add(m_builders.dummyPlayNode());
      node->groupWaves = waveList(take());
      return node;
    }
    if (word == "load") {
      NodePtr node = add(m_builders.loadNode());
      node->wave = wave(take());
      return node;
    }
    if (word == "prefetch") {
      const auto fetched = wave(take());
      const auto found = options();
      return add(m_builders.prefetchNode(fetched, number(found, "idx", -1), number(found, "len", 0)));
    }
    if (word == "lock") {
      return add(m_builders.lockNode(wave(take())));
    }
    if (word == "unlock") {
      return add(m_builders.unlockNode(wave(take())));
    }
    if (word == "setvar") {
      return add(m_builders.setVarNode(std::stoi(take())));
    }
    if (word == "rate") {
      return add(m_builders.rateNode(std::stoi(take())));
    }
    if (word == "precomp") {
      return add(m_builders.setPrecompNode(std::stoi(take())));
    }
    if (word == "wtrig") {
      return add(m_builders.wtrigNode(std::stoi(take())));
    }
    if (word == "sync") {
      return add(m_builders.syncNode());
    }
    if (word == "loop") {
      NodePtr loop = add(m_builders.loopNode());
      expect("{");
      loop->body = chain();
      expect("}");
      if (loop->body) {
        loop->body->parent = loop;
      }
      return loop;
    }
    if (word == "branch") {
      NodePtr branch = add(m_builders.branchNode());
      expect("{");
      do {
        NodePtr alternative = chain();
        if (alternative) {
          alternative->parent = branch;
        }
        branch->branches.push_back(alternative);
      } while (at("|") && take() == "|");
      expect("}");
      return branch;
    }
    throw std::invalid_argument("unknown statement '" + word + "'");
  }

  // Statements up to the end of the enclosing braces or alternative.
  NodePtr chain() {
    NodePtr first;
    NodePtr last;
    while (m_at < m_tokens.size() && !at("}") && !at("|")) {
      if (at(";")) {
        ++m_at;
        continue;
      }
      const NodePtr node = statement();
      if (last) {
        last->next = node;
        node->parent = last;
      } else {
        first = node;
      }
      last = node;
    }
    return first;
  }

  AsmCommands& m_builders;
  const Waves& m_waves;
  std::vector<std::string> m_tokens;
  size_t m_at = 0;
};

} // namespace testing
} // namespace vextro
