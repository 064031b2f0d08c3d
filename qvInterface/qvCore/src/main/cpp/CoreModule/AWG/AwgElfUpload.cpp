// The upload: each addressed core's image checked against the device's
// bitstream revision and memory, sent to the core as 4-byte words and
// followed until the device has taken it.

#include "CoreModule/AWG/AwgModuleImpl.hpp"

#include "CoreModule/AWG/AwgCallbacks.hpp"
#include "CoreModule/AWG/AwgFolders.hpp"
#include "CoreModule/AWG/ElfChecksum.hpp"
#include "DeviceFamily.hpp"
#include "Elf/ElfReader.hpp"
#include "Logger.hpp"
#include "PlaceholderMap.hpp"
#include "QVException.hpp"

#include <boost/endian/conversion.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <fstream>
#include <iomanip>

namespace vextro {
namespace impl {

namespace {

constexpr char elfDataTemplate[] = "/$device$/awgs/$index$/elf/data";
constexpr char elfProgressTemplate[] = "/$device$/awgs/$index$/elf/progress";
constexpr char sirelRevisionTemplate[] = "/$device$/system/slaverevision";
constexpr char pellasRevisionTemplate[] = "/$device$/system/fpgarevision";
constexpr char optionsTemplate[] = "/$device$/features/options";
// Limits in bytes: 256 MiB here and 2 GiB below. An image of exactly the limit is still accepted.
constexpr uint64_t standardMemory = 0x10000000;
constexpr uint64_t extendedMemory = 0x80000000;
constexpr double deviceDone = 100.0;
constexpr int unchangedReadingsLimit = 100;

/// The minimum bitstream revision an image was compiled for, 0 when its
/// version record names none: four words, the third not 0, the fourth 0.
uint32_t minimumBitstreamRevision(const ElfSection& version) {
  // The record must be exactly 16 bytes, so that both reads below stay in bounds; a record of
  // another size counts as naming no revision.
  if (version.size != 4 * sizeof(uint32_t) || version.data == nullptr) {
    return 0;
  }
  // Read as little-endian whatever the host's byte order. The words 1, 0, 700, 0 give 700; with a
  // last word of 5 the result is 0.
  const uint32_t revision = boost::endian::load_little_u32(version.data + 2 * sizeof(uint32_t));
  const uint32_t last = boost::endian::load_little_u32(version.data + 3 * sizeof(uint32_t));
  return last == 0 ? revision : 0;
}

// Device "dev1" and core 2 turn the data template into /dev1/awgs/2/elf/data.
std::string coreDevicePath(const char* pathTemplate, const std::string& device, uint64_t core) {
  PlaceholderMap map("device", device);
  map.set("index", core);
  return map.replace(pathTemplate);
}

} // namespace

// The node that holds the revision depends on the device family. A result of 0 means unknown, and
// uploadCore then skips the comparison instead of refusing the image.
uint32_t AwgModuleImpl::bitstreamRevision(const std::string& device) {
  const char* pathTemplate = m_deviceFamily == DEVICE_FAMILY_SIREL    ? sirelRevisionTemplate
                             : m_deviceFamily == DEVICE_FAMILY_PELLAS ? pellasRevisionTemplate
                                                                      : nullptr;
  if (pathTemplate == nullptr) {
    return 0;
  }
  return static_cast<uint32_t>(connection().getInt(PlaceholderMap("device", device).replace(pathTemplate)));
}

// The larger limit needs "ME" directly before a newline in the options text. Other cases get the
// standard limit, even a family that uploadCore refuses.
uint64_t AwgModuleImpl::deviceMemoryLimit(const std::string& device) {
  if (m_deviceFamily == DEVICE_FAMILY_SIREL &&
      connection().getString(PlaceholderMap("device", device).replace(optionsTemplate)).find("ME\n") !=
          std::string::npos) {
    return extendedMemory;
  }
  return standardMemory;
}

// Returns true only when each addressed core took its image. The status parameter shows 2 while
// cores are served, 0 after success and 1 after a failure. Cores are served in order and the first
// failure ends the loop, so earlier cores keep their new image.
bool AwgModuleImpl::uploadElf() {
  try {
    if (m_device.empty() && m_groupDevices.empty()) {
      QV_THROW(QVAPIException("Device name/group missing."));
    }
    if (m_elfFile.empty()) {
      QV_THROW(QVAPIException("ELF file name missing."));
    }
    checkFileName(m_elfFile, awgDirectory() / awg::elfFolder, "ELF file");
    if (!detectAwgCores(false)) {
      m_elfStatusParam->set(int64_t(1));
      return false;
    }
    // Uploading to no core would report success for a device nothing runs on.
    if (m_coreCount == 0) {
      QV_THROW(QVException("No AWG cores found."));
    }
    m_elfStatusParam->set(int64_t(2));
    m_progressParam->set(0.0);
    for (uint64_t position = 0; position < m_coreCount; ++position) {
      // On a false return uploadCore has already set the status to 1 and added its own status
      // line.
      if (!uploadCore(position)) {
        return false;
      }
    }
    m_elfStatusParam->set(int64_t(0));
    m_progressParam->set(1.0);
    return true;
  } catch (const QVInterruptException& e) {
    appendStatus("Elf upload interrupted.");
    m_elfStatusParam->set(int64_t(1));
    QV_LOG(error) << "AWG module: elf upload interrupted. " << e.what();
  } catch (const QVException& e) {
    appendStatus("Elf upload failed.");
    m_elfStatusParam->set(int64_t(1));
    QV_LOG(error) << "AWG module: elf upload failed. " << e.what();
  } catch (const std::exception&) {
    // Standard library errors end here too, such as the out_of_range that at() throws in
    // uploadCore.
    appendStatus("Elf upload failed.");
    m_elfStatusParam->set(int64_t(1));
    QV_LOG(warning) << "AWG module: elf upload failed.";
  }
  return false;
}

bool AwgModuleImpl::uploadCore(uint64_t position) {
  // The position counts the addressed cores over all devices, while core is the index on its own
  // device. Node paths use core, the image's file name uses position.
  const std::string& device = m_targetDevices.at(position);
  const uint64_t core = m_targetCores.at(position);
  const std::string dataPath = coreDevicePath(elfDataTemplate, device, core);
  const std::string elfPath =
      awg::coreFilePath(awgDirectory() / awg::elfFolder, m_elfFile, position, m_coreCount).string();

  // The temporary from loadElf lasts until this full expression ends, so the section's data
  // pointer is read while the loaded file still exists.
  const uint32_t minimum = minimumBitstreamRevision(getElfSection(loadElf(elfPath), ".version_bin"));
  if (minimum != 0) {
    const uint32_t revision = bitstreamRevision(device);
    QV_LOG(status) << "ELF minimum bitstream revision: " << minimum;
    QV_LOG(status) << "Device bitstream revision: " << revision;
    if (revision == 0) {
      QV_LOG(warning) << "Skipping ELF file revision check due to missing device bitstream revision";
    } else if (revision < minimum) {
      const std::string text = "Cannot upload ELF file " + elfPath +
                               " compiled for min. bitstream revision " + std::to_string(minimum) +
                               " to device with bitstream revision " + std::to_string(revision);
      // Added here because uploadElf's handler appends only a general failure line; the user sees
      // both.
      appendStatus(text);
      QV_THROW(QVAPIException(text));
    }
  } else {
    QV_LOG(warning) << "No bitstream revision found in ELF file " << std::quoted(elfPath, '"', '&');
  }

  std::ifstream file(elfPath, std::ios::binary);
  if (!file) {
    QV_THROW(QVAPIException("Cannot open ELF file '" + m_elfFile + "'."));
  }
  const std::string target = m_coreCount > 1 ? device + ", core " + std::to_string(core) : device;
  appendStatus("Uploading ELF file to device " + target);
  QV_LOG(status) << "Uploading ELF file " << elfPath << " to device " << target;

  file.seekg(0, std::ios::end);
  const uint64_t length = static_cast<uint64_t>(file.tellg());
  file.seekg(0, std::ios::beg);
  // The image is sent as whole 4-byte words. A failed tellg gives -1, which as uint64_t leaves
  // remainder 3 and is refused here as well.
  if (length % 4 != 0) {
    QV_THROW(QVException("File length does not match data type border."));
  }
  // Must come before the size check, since deviceMemoryLimit gives an unknown family the standard
  // limit.
  if (m_deviceFamily != DEVICE_FAMILY_PELLAS && m_deviceFamily != DEVICE_FAMILY_SIREL) {
    QV_THROW(QVException("Unknown device family."));
  }
  if (length > deviceMemoryLimit(device)) {
    // This path returns instead of throwing, so no handler in uploadElf runs and the status must
    // be set here.
    m_elfStatusParam->set(int64_t(1));
    appendStatus("Error: ELF file too big for device memory.");
    return false;
  }
  std::vector<uint8_t> bytes(length);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
  if (static_cast<uint64_t>(file.gcount()) != length) {
    QV_THROW(QVException("Failed to read ELF file."));
  }
  const uint16_t checksum = awg::elfChecksum(bytes.data(), bytes.size());
  {
    // Both callbacks have to be in place before setVector starts the transfer they belong to.
    const auto cancel = std::make_shared<ElfUploadCancelCallback>(interruptFlag());
    const auto progress = std::make_shared<ElfUploadProgressCallback>(m_progressParam, m_coreCount, position);
    connection().setCancelCallback(cancel);
    connection().setProgressCallback(progress);
    // The count is in words, not bytes: 4096 bytes go out as 1024 elements.
    connection().setVector(dataPath, bytes.data(), VECTOR_ELEMENT_UINT32, length / 4);
  }
  // The finished transfer is not the end: the device's own progress must reach 100 before the
  // checksum is published. With several cores the parameter ends up holding the last core's
  // checksum.
  followDeviceProgress(coreDevicePath(elfProgressTemplate, device, core), position);
  m_elfChecksumParam->set(int64_t(checksum));
  appendStatus("File successfully uploaded");
  QV_LOG(status) << "Pattern upload successful with CRC " << boost::format("0x%04x") % checksum;
  return true;
}

// Polls the device's percentage and returns normally only once it reaches 100; a stall or an
// interruption leaves by exception, which uploadElf turns into status 1. If the first reading is
// already 100, the progress parameter is left as it was.
void AwgModuleImpl::followDeviceProgress(const std::string& progressPath, uint64_t position) {
  double reading = connection().getDouble(progressPath);
  double previous = reading;
  int unchanged = 0;
  while (reading < deviceDone) {
    reading = connection().getDouble(progressPath);
    if (reading == previous) {
      // A change in either direction restarts the count, so a slow device is not cut off. The
      // 101st equal reading in a row throws.
      if (++unchanged > unchangedReadingsLimit) {
        QV_THROW(QVException("Timeout during ELF file download to device."));
      }
    } else {
      unchanged = 0;
      previous = reading;
    }
    // Each core owns an equal share of the whole: position 1 of 4 at 50 percent gives (1 + 0.5) /
    // 4 = 0.375.
    const double share =
        (double(position) + reading / deviceDone) / double(m_coreCount == 0 ? 1 : m_coreCount);
    // The transfer's progress callback was given the same parameter; taking the maximum keeps the
    // shown value from falling when the device starts its own count at 0.
    m_progressParam->set(boundedUploadProgress(std::max(share, m_progressParam->value())));
    if (interrupted()) {
      QV_THROW(QVInterruptException("File upload interrupted."));
    }
    pause(m_pace.devicePoll);
  }
}

} // namespace impl
} // namespace vextro
