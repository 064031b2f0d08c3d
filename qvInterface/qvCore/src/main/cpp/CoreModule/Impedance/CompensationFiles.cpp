// The device's user compensation copied into ".cal" files and back.

#include "CoreModule/Impedance/ImpedanceModuleImpl.hpp"

#include "HtmlText.hpp"
#include "Logger.hpp"
#include "PlaceholderMap.hpp"
#include "QVEvent.hpp"
#include "SanitizeFilename.hpp"
#include "VectorTransferItem.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/thread/locks.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

namespace vextro {
namespace impl {

namespace {

/// ms a block of the device's compensation may take.
constexpr uint32_t compensationBlockTimeout = 500;
/// Bytes, far above any compensation a device holds: a wrong total must
/// not claim the memory.
constexpr uint64_t maxCompensationBytes = uint64_t(64) << 20;

/// Places the blocks of one vector at their offsets until they hold the
/// whole total (in whatever order they come, a missing one leaves no hole);
/// false for anything but byte blocks within the first block's total, and
/// when no block comes in time.
bool collectCompensationBlocks(CoreConnection& connection, QVEvent& event, std::vector<uint8_t>& text) {
  text.clear();
  uint64_t total = 0;
  uint64_t received = 0;
  bool first = true;
  for (;;) {
    connection.pollEventRaw(event, compensationBlockTimeout);
    if (event.valueType != VT_VECTOR_DATA) {
      return false;
    }
    const QVVectorItem item = readVectorItem(event);
    if (item.elementType != VECTOR_ELEMENT_UINT8 || (item.flags & vectorItemFailed) != 0) {
      return false;
    }
    if (first) {
      total = item.totalElements;
      first = false;
    }
    if (item.totalElements != total || total > maxCompensationBytes || item.blockOffset > total ||
        item.blockElements > total - item.blockOffset) {
      return false;
    }
    const uint64_t end = item.blockOffset + item.blockElements;
    if (text.size() < end) {
      text.resize(end);
    }
    std::copy_n(event.data + vectorItemDataOffset, item.blockElements,
                text.begin() + static_cast<std::ptrdiff_t>(item.blockOffset));
    received += item.blockElements;
    if (received >= total) {
      return received == total;
    }
  }
}

/// Blocks left over from an earlier read that failed (late, or after a
/// wrong block) would pass for blocks of the next one.
void dropQueuedEvents(CoreConnection& connection, QVEvent& event) {
  do {
    connection.pollEventRaw(event, 0);
  } while (event.valueType != VT_NONE);
}

} // namespace

std::string ImpedanceModuleImpl::compensationFileName(std::string filename) {
  escapeHtml(filename);
  sanitizeFilename(filename);
  return filename + ".cal";
}

void ImpedanceModuleImpl::addErrorMessage(const std::string& text) {
  m_calibMessages.add(StatusMessages::error, text);
  QV_LOG(error) << htmlToPlainText(text);
}

bool ImpedanceModuleImpl::readUserCompensation(std::vector<uint8_t>& text) {
  const std::string node =
      PlaceholderMap("device", m_deviceId).replace("/$device$/system/impedance/calib/user/data");
  const auto event = std::make_unique<QVEvent>();
  dropQueuedEvents(connection(), *event);
  connection().subscribe(node);
  bool complete = false;
  try {
    connection().getAsEvent(node);
    complete = collectCompensationBlocks(connection(), *event, text);
  } catch (...) {
    // The failure of the read is the one to report.
    try {
      connection().unsubscribe(node);
    } catch (const std::exception&) {
    }
    throw;
  }
  connection().unsubscribe(node);
  return complete;
}

bool ImpedanceModuleImpl::saveUserCompensation() {
  m_calibMessages.clear();
  const PlaceholderMap device("device", m_deviceId);
  if (connection().getInt(device.replace("/$device$/system/impedance/calib/user/valid")) == 0) {
    addMessage(StatusMessages::error, "No valid user compensation found.");
    return false;
  }
  std::string name;
  boost::filesystem::path file;
  std::vector<uint8_t> text;
  {
    // Calls that take the module mutex (execute) wait until the read ended.
    boost::lock_guard<boost::mutex> lock(moduleMutex());
    const std::string filename = m_fileNameParam->value();
    if (filename.empty()) {
      addMessage(StatusMessages::error, "Filename cannot be empty. Will not save user compensation.");
      return false;
    }
    name = compensationFileName(filename);
    file = boost::filesystem::path(m_pathParam->value()) / name;
    if (!readUserCompensation(text)) {
      addErrorMessage("Cannot read compensation data. Failed to save compensation data.");
      return false;
    }
  }
  std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
  if (!out) {
    addErrorMessage("Cannot open file " + name + ". Failed to save compensation data.");
    return false;
  }
  out.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size()));
  out.close();
  if (out.fail()) {
    // A cut-off compensation must not pass for a saved one.
    boost::system::error_code ignored;
    boost::filesystem::remove(file, ignored);
    addErrorMessage("Cannot write file " + name + ". Failed to save compensation data.");
    return false;
  }
  addMessage(StatusMessages::information, "Successfully saved user compensation as '" + name + "'.");
  return true;
}

bool ImpedanceModuleImpl::loadUserCompensation() {
  m_calibMessages.clear();
  std::string filename;
  std::string directory;
  {
    boost::lock_guard<boost::mutex> lock(moduleMutex());
    filename = m_fileNameParam->value();
    directory = m_pathParam->value();
  }
  if (filename.empty()) {
    addMessage(StatusMessages::error, "Please choose a file to load a user compensation.");
    return false;
  }
  // The name saving gave it, so the same parameter finds the file again.
  const std::string name = compensationFileName(filename);
  const boost::filesystem::path file = boost::filesystem::path(directory) / name;
  boost::system::error_code missing;
  if (!boost::filesystem::exists(file, missing)) {
    addMessage(StatusMessages::error, "File '" + name + "' does not exist.");
    return false;
  }
  std::ifstream in(file.string(), std::ios::binary);
  if (!in) {
    addErrorMessage("Cannot open file '" + name + "'.");
    return false;
  }
  const std::vector<uint8_t> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();

  CalibTraces loaded;
  std::vector<uint8_t> blob;
  try {
    loaded.parseCalibTraceJSON(text, m_deviceId);
    loaded.writeCalibTraceBlob(blob);
  } catch (const std::exception& e) {
    addErrorMessage("Failed to load user compensation '" + name + "'. " + e.what());
    return false;
  }
  if (blob.empty() || !transferCalibrationData(blob, loaded.mode)) {
    addErrorMessage("Failed to load user compensation '" + name +
                    "'. \nPlease make sure you are using an original compensation file.");
    return false;
  }
  addMessage(StatusMessages::information, "Successfully loaded user compensation '" + name + "'.");
  connection().setInt(
      PlaceholderMap("device", m_deviceId).replace("/$device$/system/impedance/calib/internal/store"), 1);
  return true;
}

} // namespace impl
} // namespace vextro
