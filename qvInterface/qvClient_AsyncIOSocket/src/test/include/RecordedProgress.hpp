#pragma once
// A progress callback that keeps every report, for the upload tests.

#include "VectorTransferCallbacks.hpp"

#include <vector>

namespace vextro {
namespace testing {

class RecordedProgress : public ProgressCallback {
public:
  void progress(double fraction) override { values.push_back(fraction); }
  std::vector<double> values;
};

} // namespace testing
} // namespace vextro
