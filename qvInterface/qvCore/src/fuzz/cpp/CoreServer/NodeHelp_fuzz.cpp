// Node help replies as a rogue data server could send them: formatting
// ends in text or in one of the documented errors, in time and memory
// bounded by the reply.
//
// Input: the reply text.

#include "FuzzTarget.hpp"

#include "CoreServer/NodeHelp.hpp"
#include "QVException.hpp"

#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <cstdlib>

using namespace vextro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  try {
    const std::string text = formatNodeHelp(reply);
    // Each break adds at most 40 blanks; each node adds its fixed labels.
    if (text.size() > 64 * reply.size() + 64) {
      std::abort();
    }
  } catch (const QVException&) {
  } catch (const boost::property_tree::json_parser_error&) {
  } catch (const boost::property_tree::ptree_bad_path&) {
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  const std::string longText = "Sets the rate of the stream in samples per second; the device rounds it "
                               "to the nearest rate it supports and reports the value it set.";
  seeds.add(std::string("{}"));
  seeds.add(R"j({"/dev8/demods/0/rate": {"Node": "/DEV8/DEMODS/0/RATE", "Description": ")j" + longText +
            R"j(", "Properties": "Read, Write, Setting", "Type": "Double", "Unit": "1\/s"}})j");
  seeds.add(R"j({"/dev8/demods/0/enable": {"Description": "Enables the stream.", "Properties": "Read",
    "Type": "Integer (enumerated)", "Unit": "None", "Options": {"0": "Off", "1": ")j" + longText + R"j("}}})j");
  seeds.add(R"j({"/a": {"Description": "d", "Properties": "p", "Type": "t", "Unit": "u", "Options": {")j" +
            std::string(200, 'k') + R"j(": ")j" + longText + longText + R"j("}}})j");
  seeds.add(std::string(1000, '['));
}
