#pragma once
// numpy as the reference for numeric results: the inputs go to temporary
// files of float64, a one-line expression over them runs under the test
// Python, and its result comes back as float64.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace vextro {
namespace testing {

/// Evaluates `expression` with numpy as np and the inputs as a[0], a[1], ...
/// (1-D float64 arrays); the result is flattened to float64.
inline std::vector<double> numpyEvaluate(const std::string& expression,
                                         const std::vector<std::vector<double>>& inputs) {
  char dirTemplate[] = "/tmp/qvNumpyXXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (dir == nullptr) {
    throw std::runtime_error("cannot make a temporary directory");
  }
  const std::string base(dir);
  std::vector<std::string> files;
  for (size_t i = 0; i < inputs.size(); ++i) {
    files.push_back(base + "/in" + std::to_string(i));
    std::ofstream out(files.back(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(inputs[i].data()),
              static_cast<std::streamsize>(inputs[i].size() * sizeof(double)));
  }
  const std::string result = base + "/out";
  const std::string script = base + "/oracle.py";
  {
    std::ofstream out(script);
    out << "import sys\nimport numpy as np\n"
        << "a = [np.fromfile(f, dtype=np.float64) for f in sys.argv[2:]]\n"
        << "np.asarray(" << expression << ", dtype=np.float64).ravel().tofile(sys.argv[1])\n";
  }
  std::string command = std::string(QV_PYTHON) + " " + script + " " + result;
  for (const auto& file : files) {
    command += " " + file;
  }
  const int status = std::system(command.c_str());
  std::vector<double> values;
  std::ifstream in(result, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  values.resize(bytes.size() / sizeof(double));
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(values.size() * sizeof(double)),
            reinterpret_cast<char*>(values.data()));
  for (const auto& file : files) {
    std::remove(file.c_str());
  }
  std::remove(result.c_str());
  std::remove(script.c_str());
  rmdir(base.c_str());
  if (status != 0) {
    throw std::runtime_error("numpy oracle failed: " + command);
  }
  return values;
}

/// Expects equal sizes, NaN where the oracle has NaN, and values within `tolerance` elsewhere.
inline void expectNear(const std::vector<double>& actual, const std::vector<double>& expected,
                       double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(actual[i])) << "at " << i << ": " << actual[i];
    } else {
      EXPECT_NEAR(actual[i], expected[i], tolerance) << "at " << i;
    }
  }
}

} // namespace testing
} // namespace vextro
