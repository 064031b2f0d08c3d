// The waveform files of the folders and files a compilation is given,
// entered into the waveform table under their names.
#include "AWGCompilerImpl.hpp"

#include "Logger.hpp"
#include "Messages/ErrorMessages.hpp"
#include "QVException.hpp"
#include "VectorTransferCallbacks.hpp"
#include "Waveform/DeviceSample.hpp"
#include "Waveform/Signal.hpp"
#include "Waveform/Waveform.hpp"
#include "Waveform/Wavetable.hpp"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace vextro {
namespace impl {

namespace {

namespace fs = boost::filesystem;

/// Every regular file below the folder (links to files included, links to
/// folders not followed), sorted by path, so a folder always gives the same
/// table. The waveform cache's own folder is left out: its files are no
/// waveforms of the user's.
std::vector<fs::path> filesBelow(const fs::path& folder, const std::string& cacheDirectory) {
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator entry(folder), end; entry != end; ++entry) {
    boost::system::error_code error;
    const fs::file_status status = fs::status(entry->path(), error);
    if (fs::is_regular_file(status)) {
      files.push_back(entry->path());
    } else if (fs::is_directory(status) && !cacheDirectory.empty() &&
               fs::equivalent(entry->path(), cacheDirectory, error)) {
      entry.disable_recursion_pending();
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

/// A file of 16-bit device words with two marker bits, one channel; an odd
/// last byte is no sample.
Signal readRawWaveform(const fs::path& file) {
  std::ifstream in(file.string(), std::ios::binary);
  if (!in.is_open()) {
    throw QVAWGCompilerException(ErrorMessages::format(188, file.string()));
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Signal signal(bytes.size() / 2, 1);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const uint32_t word = uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8;
    signal.append(static_cast<uint8_t>(markerBits14(word)), fromDeviceSample14(word));
  }
  return signal;
}

} // namespace

void AWGCompilerImpl::loadWaveforms(const std::vector<std::string>& paths) {
  waveformPaths.insert(waveformPaths.end(), paths.begin(), paths.end());
  std::vector<fs::path> files;
  for (const std::string& path : paths) {
    boost::system::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) {
      messages.push_back({CompilerMessage::WARNING, 0, ErrorMessages::format(188, path)});
    } else if (fs::is_directory(status)) {
      const std::vector<fs::path> below = filesBelow(path, config.cacheDirectory);
      files.insert(files.end(), below.begin(), below.end());
    } else {
      files.emplace_back(path);
    }
  }
  const std::shared_ptr<CancelCallback> cancel = cancelCallback.lock();
  for (const fs::path& file : files) {
    if (cancel && cancel->cancel()) {
      return;
    }
    const std::string fileName = file.filename().string();
    const size_t dot = fileName.rfind('.');
    const std::string name = fileName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
    if (extension == ".csv" || extension == ".txt") {
      wavetable->addFile(name, file.string(), Waveform::ORIGIN_FILE);
    } else if (extension == ".bin" || extension == ".wave") {
      wavetable->addFileData(name, readRawWaveform(file), file.string(), Waveform::ORIGIN_FILE_DATA);
    } else if (extension == ".bin16" || extension == ".wave16") {
      QV_LOG(warning) << "Attempting to load waveform file in Sirel sample format. Not yet implemented!";
    }
  }
}

} // namespace impl
} // namespace vextro
