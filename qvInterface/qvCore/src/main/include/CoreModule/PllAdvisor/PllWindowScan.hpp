#pragma once
// The windows of the PLL coefficient search: a window pairs the controller
// response at grid points s to s + n - 1 with the plant response at its n
// points, as if the integrator corner moved by s grid steps, and
// interpolates the loop's phase margin where their summed gain crosses 0 dB.

#include <cstddef>
#include <optional>
#include <vector>

namespace vextro {
namespace impl {

/// A response on a grid: magnitudes in dB, phases in degrees.
struct PllCurve {
  std::vector<double> db;
  std::vector<double> degrees;
};

struct PllWindow {
  /// The margin at the plant's last point is at most the target: the window
  /// is worth a look.
  bool examined = false;
  /// It brackets the target margin and the 0 dB crossing; kStar and margin
  /// are set.
  bool passed = false;
  /// The plant point before the crossing.
  size_t kStar = 0;
  /// Degrees, interpolated at the crossing.
  double margin = 0.0;
};

/// The window at `s`; the controller curve holds at least s + n points.
PllWindow examineWindow(const PllCurve& controller, const PllCurve& plant, size_t s, double lowerTarget);

struct PllWindowScan {
  bool examined = false;
  /// The first window whose margin exceeds the target.
  std::optional<size_t> winner;
  size_t kStar = 0;
};

/// The windows s = 0, 1, ... that fit into the controller curve; none when
/// it is shorter than the plant curve.
PllWindowScan scanWindows(const PllCurve& controller, const PllCurve& plant, double lowerTarget);

} // namespace impl
} // namespace vextro
