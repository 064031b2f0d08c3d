/*
 * Checks how ids are handed out to Asm entries and Element objects. Entry ids come from a counter
 * that each thread has for itself and that can be reset to 0. Element ids come from one sequence
 * shared between threads, so the tests compare them with each other and not with fixed numbers.
 */
#include "CodeGen/Asm.hpp"
#include "CodeGen/AsmIdCounter.hpp"
#include "CodeGen/Element.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using namespace vextro;

TEST(AsmIds, EntriesTakeConsecutiveIdsThatCopiesKeep) {
  AsmIdCounter::reset();
  Asm first;
  Asm second(Assembler{}, 3);
  EXPECT_EQ(first.asmId, 0);
  EXPECT_EQ(second.asmId, 1);

  Asm copy(second);
  Asm moved(std::move(copy));
  // The default constructor draws id 2, which the assignment below replaces with 0. That number is
  // lost, so the next new entry gets 3; copying and moving draw nothing.
  Asm assigned;
  EXPECT_EQ(assigned.asmId, 2);
  assigned = first;
  EXPECT_EQ(moved.asmId, 1);
  EXPECT_EQ(assigned.asmId, 0);
  EXPECT_EQ(Asm().asmId, 3);

  AsmIdCounter::reset();
  EXPECT_EQ(Asm().asmId, 0);
}

TEST(AsmIds, DefaultEntryIsEmpty) {
  const Asm entry;
  EXPECT_EQ(entry.instruction.command, COMMAND_EMPTY);
  EXPECT_EQ(entry.instruction.srcReg, -1);
  EXPECT_EQ(entry.instruction.dstReg, -1);
  EXPECT_EQ(entry.instruction.accReg, -1);
  EXPECT_TRUE(entry.instruction.values.empty());
  EXPECT_TRUE(entry.instruction.label.empty());
  EXPECT_TRUE(entry.instruction.comment.empty());
  EXPECT_EQ(entry.line, 0);
  EXPECT_FALSE(entry.node);
  EXPECT_FALSE(entry.keep);
  EXPECT_EQ(entry.elementId, -1);
}

TEST(AsmIds, ThreadsCountTheirOwnIds) {
  constexpr int count = 1000;
  const auto compile = [](std::vector<int32_t>& ids) {
    AsmIdCounter::reset();
    for (int i = 0; i < count; ++i) {
      ids.push_back(Asm().asmId);
    }
  };
  std::vector<int32_t> a, b;
  std::thread first(compile, std::ref(a));
  std::thread second(compile, std::ref(b));
  first.join();
  second.join();
  std::vector<int32_t> expected(count);
  for (int i = 0; i < count; ++i) {
    expected[i] = i;
  }
  EXPECT_EQ(a, expected);
  EXPECT_EQ(b, expected);
}

TEST(AsmIds, ElementIdsStayUniqueAcrossThreads) {
  constexpr int threads = 8;
  constexpr int perThread = 2000;
  std::vector<std::vector<int32_t>> ids(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // Each worker appends only to its own inner list, and the outer vector is not resized
    // meanwhile, so no lock is needed.
    workers.emplace_back([&ids, t] {
      for (int i = 0; i < perThread; ++i) {
        ids[t].push_back(Element(ELEMENT_INST, "x", "global", 1).id);
      }
    });
  }
  for (auto& worker : workers) {
    worker.join();
  }
  std::set<int32_t> all;
  for (const auto& list : ids) {
    // Ids must rise within a thread. The set drops duplicates, so its size reaches 8 * 2000 =
    // 16000 only if no id repeats.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    all.insert(list.begin(), list.end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(threads * perThread));
}

TEST(AsmIds, ElementKeepsItsFields) {
  const Element first(ELEMENT_COND, "if (a)", "if", 12);
  const Element second(ELEMENT_JOIN, "", "global", 0);
  EXPECT_EQ(second.id, first.id + 1);
  EXPECT_EQ(first.type, ELEMENT_COND);
  EXPECT_EQ(first.code, "if (a)");
  EXPECT_EQ(first.scope, "if");
  EXPECT_EQ(first.lineNr, 12);
}
