#pragma once
// What a placement-tree node stands for; exactly one bit is set on a node.

#include <cstdint>
#include <string>

namespace vextro {

struct NodeKind {
  enum Value : int32_t {
    Load = 1,
    Play = 2,
    Branch = 4,
    Loop = 8,
    SetVar = 16,
    Rate = 32,
    Lock = 64,
    Unlock = 128,
    Sync = 256,
    Table = 512,
    Wtrig = 1024,
    DummyPlay = 2048,
    SetPrecomp = 4096,
    /// Made by the preload pass after the preloads of a channel group.
    PlainSync = 8192,
    /// An explicit prefetch written in the program.
    Prefetch = 16384,
  };
};

/// The name of a kind in instruction listings: "load" ... "setprecomp";
/// "unknown" for PlainSync, Prefetch and any other value.
std::string nodeKindName(int32_t kind);

} // namespace vextro
