// Running means of the samples that fall into one grid cell.

#include "CoreNode/SampleRecords.hpp"

namespace vextro {

namespace {

struct MeanWeights {
  double incoming;
  double kept;
};

// Weights of a new sample and of a mean that already holds n samples.
MeanWeights meanWeights(uint64_t n) {
  const double incoming = 1.0 / (static_cast<double>(n) + 1.0);
  return {incoming, static_cast<double>(n) * incoming};
}

void blend(double& mean, double value, const MeanWeights& w) {
  mean = value * w.incoming + mean * w.kept;
}

} // namespace

void qvDemodSample::averageWith(uint64_t n, const qvDemodSample& s) {
  if (n == 0) {
    *this = s;
    return;
  }
  const MeanWeights w = meanWeights(n);
  blend(x, s.x, w);
  blend(y, s.y, w);
  blend(frequency, s.frequency, w);
  blend(phase, s.phase, w);
  blend(auxin0, s.auxin0, w);
  blend(auxin1, s.auxin1, w);
}

void CoreImpedanceSample::averageWith(uint64_t n, const CoreImpedanceSample& s) {
  if (n == 0) {
    *this = s;
    return;
  }
  const MeanWeights w = meanWeights(n);
  blend(realz, s.realz, w);
  blend(imagz, s.imagz, w);
  blend(frequency, s.frequency, w);
  blend(phase, s.phase, w);
  blend(param0, s.param0, w);
  blend(param1, s.param1, w);
  blend(drive, s.drive, w);
  blend(bias, s.bias, w);
}

} // namespace vextro
