// Settings files as a user hands them to the device settings module's load,
// against a simulated instrument: a file is read, its entry for the
// instrument's type found and loaded, or it fails as the load command
// expects: the library's exception, Property Tree's, or the number
// conversion's for a vector piece; nothing else escapes and nothing crashes.
//
// Input: the file's bytes.

#include "FuzzTarget.hpp"
#include "SimulatorProcess.hpp"
#include "TempDir.hpp"

#include "CoreConnection/CoreConnection.hpp"
#include "FilesystemUtil.hpp"
#include "QVException.hpp"
#include "Settings/SettingsDevice.hpp"
#include "Settings/SettingsFile.hpp"
#include "Settings/SettingsLoader.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <fstream>
#include <stdexcept>

using namespace vextro;
namespace pt = boost::property_tree;

namespace {

const std::string device = "dev8";

/// One simulator and connection for the whole run.
struct LoadTarget {
  LoadTarget() : connection("127.0.0.1", simulator.port(), QV_API_LEVEL6) {
    connection.connect();
    deviceType = readDeviceType(connection, device);
  }
  testing::TempDir dir;
  testing::SimulatorProcess simulator;
  CoreConnection connection;
  std::string deviceType;
  std::string file = (dir.path() / "settings.xml").string();
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LoadTarget target;
  {
    std::ofstream out(target.file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    pt::ptree tree;
    util::filesystem::read_xml(target.file, tree, pt::xml_parser::trim_whitespace);
    if (const pt::ptree* entry = findDeviceSettings(tree, "deviceSettings", "deviceType", target.deviceType)) {
      loadDeviceSettings(target.connection, *entry, device);
    }
  } catch (const QVException&) {
  } catch (const pt::ptree_error&) {
  } catch (const std::invalid_argument&) {
  } catch (const std::out_of_range&) {
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  seeds.add(R"(<?xml version="1.0" encoding="utf-8"?>
<settings format="6"><head><revision>64471</revision></head>
<deviceSettings deviceType="OndraLI" deviceSerial="dev8"><options><option>PID</option></options>
<nodes><demods><ch0><rate>1000</rate></ch0></demods>
<system><vectors><uint8 vectortype="uint8">1,,300</uint8><text vectortype="asciiz">abc</text></vectors>
<calib><offset><real>1.5</real><imag>2.5</imag></offset></calib></system>
<sigouts><ch0><offset>nan</offset></ch0></sigouts></nodes></deviceSettings></settings>)");
  seeds.add(R"(<deviceSettings deviceType="OndraLI"><options/><nodes/></deviceSettings>)");
  seeds.add(R"(<!DOCTYPE s [<!ENTITY e '>'>]><!-- c --><![CDATA[x]]><settings/>)");
}
