/*
 * Parses two different programs on two threads at once, over and over, and compares status,
 * messages and error flag with fixed expectations in every round. One program fails with a syntax
 * error and the other succeeds, so state crossing over would show as a wrong line, a missing
 * message or a wrong flag.
 */
#include "FrontEndTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace vextro;
using vextro::testing::FrontEndMessage;
using vextro::testing::parseProgram;

// Each thread's lines, comment state, error flag and receiver are its own:
// one thread's open block comment and line feeds must not leak into the
// other's messages.
TEST(SequenceParserThreads, ParsesOnTwoThreadsKeepTheirOwnState) {
  struct Expected {
    std::string program;
    int status;
    std::vector<FrontEndMessage> messages;
  };
  const std::vector<Expected> programs = {
      {"/*\n\n\n\n\n\n\n\n\n*/ x = 1;\n$\ny = (2;",
       1,
       {{11, "Unexpected character"}, {12, "syntax error, unexpected ';', expecting ')'"}}},
      {"a; // open\nb; $ c; /* never closed", 0, {{2, "Unexpected character"}}},
  };
  constexpr int rounds = 300;
  // Sized before the threads start, so that each writes to its own element without a lock. The
  // assertions wait until after the joins.
  std::vector<std::vector<std::string>> failures(programs.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < programs.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round) {
        const auto parsed = parseProgram(programs[t].program);
        if (parsed.status != programs[t].status || parsed.messages != programs[t].messages ||
            parsed.parseError != (programs[t].status != 0)) {
          failures[t].push_back("round " + std::to_string(round));
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (size_t t = 0; t < programs.size(); ++t) {
    EXPECT_TRUE(failures[t].empty()) << programs[t].program << ": " << failures[t].size() << " failed rounds";
  }
}
