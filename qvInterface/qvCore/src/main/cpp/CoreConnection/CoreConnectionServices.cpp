/*
 * Offers three services built on the ordinary get, set and list calls: loading a program file into
 * a device, sending a usage text to the server, and asking whether a device is connected. Only the
 * usage text keeps state, namely whether the server has the node for it.
 */
#include "CoreConnection/CoreConnection.hpp"

#include "MemHexFile.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/scope_exit.hpp>

#include <locale>

namespace vextro {

namespace {

constexpr int programBufferSize = 65535;
const char* const usageEventNode = "/QV/RAW/SYSTEM/USAGEEVENT";

enum UsageEventState : uint32_t { usageNodeAbsent = 0, usageNodePresent = 1, usageNodeUnknown = 2 };

std::string memFileReason(int status) {
  switch (status) {
  case 0x8011:
    return "IO error.";
  case 0x8010:
    return "Too long file.";
  case 0x800E:
    return "Syntax error in file.";
  default:
    return "Unknown file error.";
  }
}

} // namespace

void CoreConnection::programRT(const std::string& device, const std::string& fileName) {
  std::vector<unsigned char> image(programBufferSize);
  int size = 0;
  // The file is read and checked before the device is touched, so a bad file changes nothing
  // there.
  const int status = readMemHexFile(fileName.c_str(), image.data(), programBufferSize, &size);
  if (status != 0) {
    QV_THROW(QVException("Can't read mem file " + fileName + ". " + memFileReason(status)));
  }
  const std::string path = "/" + device + "/cpus/0/program";
  // The node that takes the program gives the available size when read. With 4096 free, an image
  // of 5000 bytes is refused.
  const int64_t freeMemory = getInt(path);
  if (freeMemory < size) {
    QV_THROW(QVException("Program is too large. Available RAM size " + std::to_string(freeMemory) + "bytes, needed " +
                         std::to_string(size) + "bytes."));
  }
  // Cuts the buffer to the bytes really read, otherwise all 65535 would be sent.
  image.resize(static_cast<size_t>(size));
  setByte(path, image);
}

void CoreConnection::sendUsageEvent(const std::string& text) {
  suspendLogging();
  // Resumes logging on every way out, including an exception from the calls below.
  BOOST_SCOPE_EXIT_ALL(this) { resumeLogging(); };
  if (m_usageEventState == usageNodeUnknown) {
    const std::vector<std::string> nodes = listNodes(usageEventNode, 7);
    // Looked up once and then remembered. If listing throws, the state stays unknown and the next
    // call tries again.
    m_usageEventState = !nodes.empty() && !nodes.front().empty() ? usageNodePresent : usageNodeAbsent;
  }
  if (m_usageEventState == usageNodePresent) {
    setString(usageEventNode, text);
  }
}

bool CoreConnection::isDeviceConnected(const std::string& device) {
  if (m_client->isTarvoServer()) {
    return true;
  }
  const std::locale locale;
  const std::string connected = boost::algorithm::to_lower_copy(getString("/qv/devices/connected"), locale);
  const std::string wanted = boost::algorithm::to_lower_copy(device, locale);
  // Whole names only: dev1 is not connected because dev12 is.
  std::vector<std::string> names;
  // The list is split at commas and trimmed, so "DEV1, dev12" matches both dev1 and DEV12.
  boost::algorithm::split(names, connected, [](char c) { return c == ','; });
  for (std::string& name : names) {
    boost::algorithm::trim(name);
    if (!name.empty() && name == wanted) {
      return true;
    }
  }
  return false;
}

} // namespace vextro
