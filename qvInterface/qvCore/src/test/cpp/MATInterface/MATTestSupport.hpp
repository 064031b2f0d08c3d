#pragma once
// Helpers of the MAT tests: the bytes an element tree writes, hex texts of
// expected bytes, a reader over bytes, and scipy as the reference reader.

#include "MATInterface/MATArray.hpp"
#include "MATInterface/MATBase.hpp"
#include "MATInterface/MATHeaderElements.hpp"
#include "MATInterface/MATString.hpp"
#include "MATInterface/MATStruct.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace vextro {
namespace testing {

/// Bytes of a hex text; blanks are ignored ("0e 00 00 00").
inline std::string fromHex(const std::string& hex) {
  std::string bytes;
  std::string digits;
  for (char c : hex) {
    if (c != ' ' && c != '\n') {
      digits += c;
    }
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

/// Lower-case hex of `bytes`, a blank between bytes.
inline std::string toHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    if (!hex.empty()) {
      hex += ' ';
    }
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

/// The bytes `serialize` writes, after updateSizes.
inline std::string serialized(MATBase& element) {
  element.updateSizes();
  std::ostringstream out;
  element.serialize(out);
  return out.str();
}

/// The bytes `writeTopLevel` writes, after clearNestedNames and updateSizes.
inline std::string writtenTopLevel(MATBase& element) {
  element.clearNestedNames(0);
  element.updateSizes();
  std::ostringstream out;
  element.writeTopLevel(out);
  return out.str();
}

/// Rows and columns of an array, cell or struct.
inline std::pair<int32_t, int32_t> dimsOf(const MATBase& element) {
  const auto& dimension = dynamic_cast<const MATDimension&>(*element.elements.at(1));
  return {dimension.dims[0], dimension.dims[1]};
}

/// The array name of an array, cell or struct.
inline std::string nameOf(const MATBase& element) {
  return dynamic_cast<const MATName&>(*element.elements.at(2)).name;
}

/// The class byte of an array, cell or struct.
inline MATArrayType_enum classOf(const MATBase& element) {
  return dynamic_cast<const MATFlags&>(*element.elements.at(0)).arrayClass();
}

/// Field `name` of struct element (0, column); a missing field fails the test.
inline const MATBase::Ptr_t& fieldOf(const MATBase::Ptr_t& element, const std::string& name,
                                     size_t column = 0) {
  const auto& s = dynamic_cast<const MATStruct&>(*element);
  const auto found = std::find(s.fieldNames.begin(), s.fieldNames.end(), name);
  if (found == s.fieldNames.end()) {
    throw std::runtime_error("no field " + name);
  }
  const size_t index = static_cast<size_t>(found - s.fieldNames.begin());
  return s.elements.at(s.headerCount + column * s.fieldCount + index);
}

/// The real values of a MATArray<T>.
template <class T> const HugePageVector<T>& valuesOf(const MATBase::Ptr_t& element) {
  return dynamic_cast<const MATArray<T>&>(*element).realValues;
}

/// The value of a MATArray<T> scalar written as a small data element.
template <class T = uint32_t> uint32_t smallValueOf(const MATBase::Ptr_t& element) {
  return dynamic_cast<const MATArray<T>&>(*element).realTag.data;
}

/// A level-5 file header in front of `elements`, for scipy to read.
inline std::string withFileHeader(const std::string& elements) {
  std::string header = "MATLAB 5.0 MAT-file, test";
  header.resize(124, ' ');
  return header + std::string("\x00\x01IM", 4) + elements;
}

/// A temporary file holding `bytes`; removed with the object.
class TemporaryFile {
public:
  explicit TemporaryFile(const std::string& bytes = "") {
    char name[] = "/tmp/qvMatXXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
      throw std::runtime_error("cannot make a temporary file");
    }
    close(fd);
    m_path = name;
    std::ofstream(m_path, std::ios::binary) << bytes;
  }
  ~TemporaryFile() { std::remove(m_path.c_str()); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return m_path; }

private:
  std::string m_path;
};

/// Runs `script` under the test Python with numpy as np, scipy.io as sio and
/// the file name as `path`; returns what it prints. A failing script fails
/// the test with its output.
inline std::string runScipyScript(const std::string& script, const std::string& path) {
  TemporaryFile program("import sys\nimport numpy as np\nimport scipy.io as sio\npath = sys.argv[1]\n" +
                        script);
  TemporaryFile output;
  const std::string command =
      std::string(QV_PYTHON) + " " + program.path() + " " + path + " > " + output.path() + " 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(output.path());
  const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 0) << printed;
  return printed;
}

} // namespace testing
} // namespace vextro
