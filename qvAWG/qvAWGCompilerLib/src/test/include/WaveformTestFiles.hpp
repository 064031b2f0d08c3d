/*
 * Gives each test its own directory under the system's temporary path, where it can write files
 * and wrap a path in a waveform of file origin.
 */
#pragma once
// A scratch directory for waveform files, removed with the fixture.

#include "Waveform/Waveform.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace vextro::test {

class WaveformFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    // The process id separates test processes running at once, the counter the tests within one
    // process.
    m_dir = std::filesystem::temp_directory_path() /
            ("qv_waves_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    // With an error_code, a failed removal does not throw out of the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }

  std::string writeFile(const std::string& name, const std::string& content) const {
    const std::string path = (m_dir / name).string();
    // The unnamed stream closes at the end of this statement, so the content is on file before the
    // path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  static std::shared_ptr<Waveform> fileWaveform(const std::string& path) {
    auto waveform = std::make_shared<Waveform>();
    waveform->name = "w1";
    waveform->origin = Waveform::ORIGIN_FILE;
    waveform->file = std::make_shared<Waveform::File>();
    waveform->file->path = path;
    return waveform;
  }

  std::filesystem::path m_dir;
};

} // namespace vextro::test
