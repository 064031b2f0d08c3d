// Discovery answers as anyone on the local network could send them: a
// datagram is parsed and its header, devices and servers read as the
// discovery does, ending in records or in a datagram ignored, never in a
// crash or an escaping exception.
//
// Input: one datagram's payload.

#include "FuzzTarget.hpp"

#include "DiscoveryJson.hpp"

using namespace vextro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto tree = parseDiscoveryDatagram(std::string(reinterpret_cast<const char*>(data), size));
  if (!tree) {
    return 0;
  }
  readDiscoveryHeader(*tree);
  for (const char* list : {"devices", "servers"}) {
    if (const auto children = tree->get_child_optional(list)) {
      for (const auto& child : *children) {
        readDiscoveryDevice(child.second);
        readDiscoveryServer(child.second);
      }
    }
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  DiscoveryDevice device("DEV8", "OndraLI", "1GbE", true, "", "", 0, "PID IA", 70000, 60000, 12);
  device.addInterface("USB");
  ptree deviceTree;
  writeDiscoveryDevice(device, deviceTree);
  DiscoveryIdentify identify;
  identify.header.request = "answer";
  identify.header.version = 3;
  identify.header.id = "1234";
  identify.devices = {jsonText(deviceTree, false)};
  seeds.add(discoveryIdentifyText(identify));
  seeds.add(std::string("{\"request\":\"answer\",\"version\":\"3\",\"id\":\"1\",\"servers\":[{\"port\":\"8004\"}]}"));
  seeds.add(std::string("{\"options\":\"PID\nIA\"}"));
}
