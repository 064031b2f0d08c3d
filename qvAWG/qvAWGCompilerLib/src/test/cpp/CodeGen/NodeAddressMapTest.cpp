/*
 * Checks the two tables that map node paths such as oscs/0/freq to an address, a value type and,
 * for some nodes, a second direct address. Each test builds its table through the static fill
 * functions and looks paths up with find, which gives a null pointer for a path it lacks. Counts
 * and sampled entries pin the contents, near misses pin the exact matching, and a second build
 * must equal the first.
 */
#include "CodeGen/NodeAddressMap.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace vextro;

namespace {

// One sampled entry. directAddress is compared even when direct is false, so such cases must give
// 0.
struct NodeMapCase {
  std::string key;
  uint32_t address;
  NodeValueType type;
  bool direct;
  uint32_t directAddress;
};

void expectNodeEntries(const NodeAddressMap& map, const std::vector<NodeMapCase>& cases) {
  for (const auto& c : cases) {
    const NodeAddress* entry = map.find(c.key);
    // A missing key leaves this helper, not the calling test: the remaining cases are skipped
    // while the caller goes on. The check also guards the pointer read below.
    ASSERT_NE(entry, nullptr) << c.key;
    EXPECT_EQ(entry->address, c.address) << c.key;
    EXPECT_EQ(entry->type, c.type) << c.key;
    EXPECT_EQ(entry->direct, c.direct) << c.key;
    EXPECT_EQ(entry->directAddress, c.directAddress) << c.key;
  }
}

} // namespace

TEST(NodeAddressMap, TalumboEntries) {
  const NodeAddressMap map = NodeAddressMap::fillTalumbo();
  EXPECT_EQ(map.size(), 565u);
  // The sample pins the spacing of numbered nodes: oscs lie 8 apart (0x1400 + 3 * 8 = 0x1418),
  // demods 0x80 apart (0x1510 + 7 * 0x80 = 0x1890). Direct addresses have their own spacing, 4 for
  // oscselect: 0x30000040 + 7 * 4 = 0x3000005C. oscs/0/freq is direct with address 0, so a 0 alone
  // does not mean that an entry has no direct address.
  expectNodeEntries(map, {
                             {"demods/7/enable", 0x18A8, eINT32, false, 0},
                             {"oscs/0/freq", 0x1400, eFREQUENCY, true, 0},
                             {"oscs/3/freq", 0x1418, eFREQUENCY, true, 24},
                             {"oscs/7/freq", 0x1438, eFREQUENCY, true, 56},
                             {"demods/2/phaseshift", 0x1618, eINT32, true, 0x3000010C},
                             {"demods/0/oscselect", 0x1510, eINT32, true, 0x30000040},
                             {"demods/7/oscselect", 0x1890, eINT32, true, 0x3000005C},
                             {"demods/1/rate", 0x158C, eFLOAT, false, 0},
                             {"outputpwas/1/samplecount", 0x43A0, eINT64, false, 0},
                             {"inputpwas/0/samplecount", 0x4420, eINT64, false, 0},
                             {"outputpwas/0/status", 0x4330, eINT32, false, 0},
                             {"pids/3/center", 0x4B74, eDOUBLE, false, 0},
                             {"pids/0/pll/automode", 0x4894, eINT32, false, 0},
                             {"auxouts/2/preoffset", 0xD780, eDOUBLE, false, 0},
                             {"auxouts/0/offset", 0xD728, eINT32, false, 0},
                             {"auxouts/3/offset", 0xD7E8, eINT32, false, 0},
                             {"sigins/1/range", 0x1DA8, eINT32, false, 0},
                             {"sigouts/1/range", 0x1E44, eFLOAT, false, 0},
                             {"sigouts/1/amplitudes/7", 0x213C, eFLOAT, false, 0},
                             {"sigouts/0/enables/3", 0x2018, eINT32, false, 0},
                             {"awgs/0/userregs/15", 0x509C, eINT32, false, 0},
                             {"awgs/0/triggers/1/gate/inputselect", 0x5268, eINT32, false, 0},
                             {"awgs/0/triggers/0/level", 0x5200, eFLOAT, false, 0},
                             {"awgs/0/auxtriggers/1/state", 0x531C, eINT32, false, 0},
                             {"awgs/0/outputs/1/mode", 0x5544, eINT32, false, 0},
                             {"mods/1/sidebands/1/phaseshift", 0x2374, eFLOAT, false, 0},
                             {"mods/0/carrier/harmonic", 0x2260, eINT32, false, 0},
                             {"mods/0/sidebands/1/mode", 0x2210, eINT32, false, 0},
                             {"mods/0/sideband1_gain", 0x228C, eFLOAT, false, 0},
                             {"scopes/0/channels/1/limitupper", 0x1AB0, eFLOAT, false, 0},
                             {"scopes/0/channels/1/bwlimit", 0x1A34, eINT32, false, 0},
                             {"scopes/0/trigholdofftrigger", 0x1A94, eINT32, false, 0},
                             {"scopes/0/stream/rate", 0xEC08, eINT32, false, 0},
                             {"scopes/0/stream/enables/1", 0xEC04, eINT32, false, 0},
                             {"boxcars/1/windowsize", 0x42BC, eFLOAT, false, 0},
                             {"triggers/in/3/dcc_fedge", 0xD970, eINT32, false, 0},
                             {"triggers/out/2/delay", 0xDA54, eFLOAT, false, 0},
                             {"aucarts/1/ops/1/scale", 0xE86C, eFLOAT, false, 0},
                             {"aupolars/0/flags", 0xEA34, eINT32, false, 0},
                         });
}

TEST(NodeAddressMap, VosketEntries) {
  const NodeAddressMap map = NodeAddressMap::fillVosket();
  EXPECT_EQ(map.size(), 300u);
  // The two tables are not interchangeable: oscs/0/freq sits at 0x1400 in both, yet here it is a
  // double without a direct address. The indices also reach further, with oscs/15 at 0x1400 + 15 *
  // 8 = 0x1478.
  expectNodeEntries(map, {
                             {"oscs/0/freq", 0x1400, eDOUBLE, false, 0},
                             {"oscs/15/freq", 0x1478, eDOUBLE, false, 0},
                             {"sines/0/phaseshift", 0x1514, eINT32, false, 0},
                             {"sines/7/harmonic", 0x16D8, eINT32, false, 0},
                             {"sines/1/amplitudes/1", 0x154C, eFLOAT, false, 0},
                             {"sigouts/3/direct", 0x1C9C, eINT32, false, 0},
                             {"sigouts/3/offset", 0x1CB0, eFLOAT, false, 0},
                             {"sigouts/7/delay", 0x1ECC, eFLOAT, false, 0},
                             {"awgs/0/userregs/15", 0x509C, eINT32, false, 0},
                             {"awgs/3/time", 0x5608, eINT32, false, 0},
                             {"awgs/3/modulation/1/mode", 0x91C8, eINT32, false, 0},
                             {"awgs/0/outputs/0/modulation/0/phaseshift", 0x43004, eFLOAT, false, 0},
                             {"awgs/3/outputs/1/modulation/3/harmonic", 0x433E8, eINT32, false, 0},
                         });
  // A sample cannot show what is absent, so this goes over the whole table: no entry is direct,
  // and neither eINT64 nor eFREQUENCY occurs.
  for (const auto& [key, entry] : map.entries()) {
    EXPECT_FALSE(entry.direct) << key;
    EXPECT_TRUE(entry.type == eINT32 || entry.type == eFLOAT || entry.type == eDOUBLE) << key;
  }
}

TEST(NodeAddressMap, OnlyExactKeys) {
  const NodeAddressMap talumbo = NodeAddressMap::fillTalumbo();
  const NodeAddressMap vosket = NodeAddressMap::fillVosket();
  // Lookup takes the path literally: an index past the last, another letter case, a leading slash
  // and a path that stops before its last part all miss.
  for (const std::string key :
       {"demods/8/enable", "demods/0/Enable", "/demods/0/enable", "DEMODS/0/ADCSELECT", "oscs/8/freq",
        "scopes/1/enable", "awgs/1/enable", "sigins/0/", "demods/0"}) {
    EXPECT_EQ(talumbo.find(key), nullptr) << key;
  }
  // Indices are compared as text, so 00 does not find 0. Index 16 of userregs and index 2 of
  // outputs lie one past the highest index sampled above.
  for (const std::string key :
       {"oscs/16/freq", "oscs/00/freq", "OSCS/0/FREQ", "/oscs/0/freq", "sines/8/harmonic", "awgs/4/enable",
        "awgs/0/userregs/16", "awgs/0/outputs/2/modulation/0/oscselect", "demods/0/enable"}) {
    EXPECT_EQ(vosket.find(key), nullptr) << key;
  }
}

TEST(NodeAddressMap, DirectEntriesAndRebuilds) {
  const NodeAddressMap map = NodeAddressMap::fillTalumbo();
  std::set<std::string> direct;
  for (const auto& [key, entry] : map.entries()) {
    if (entry.direct) {
      // Keeps the first and last part of the path, so demods/7/oscselect becomes demods/oscselect
      // and the set folds the indices of a node into one entry. The test thus pins which kinds of
      // node are direct, not how many.
      direct.insert(key.substr(0, key.find('/')) + "/" + key.substr(key.rfind('/') + 1));
    } else {
      EXPECT_EQ(entry.directAddress, 0u) << key;
    }
  }
  EXPECT_EQ(direct, (std::set<std::string>{"demods/oscselect", "demods/phaseshift", "oscs/freq"}));
  EXPECT_EQ(map.entries(), NodeAddressMap::fillTalumbo().entries());
  EXPECT_EQ(NodeAddressMap::fillVosket().entries(), NodeAddressMap::fillVosket().entries());
}
