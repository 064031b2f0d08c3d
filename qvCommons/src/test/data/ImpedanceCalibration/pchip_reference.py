"""Writes pchip_reference.json: scipy's PchipInterpolator on monotone data
with uneven spacing (values in every interval and beyond both ends, and the
slopes at the abscissae), and end slopes of non-monotone data, for the C++
tests of the complex PCHIP interpolator. Run with Debian's python3."""

import json
import os

import numpy as np
from scipy.interpolate import PchipInterpolator

CASES = [
    # name, x, y, whether only the end slopes are compared
    ("rising with a flat stretch", [0, 0.3, 1.1, 1.5, 3.0, 3.2, 5.0], [0, 0.2, 0.2, 1.0, 2.5, 2.6, 7.0], False),
    ("falling over log-spaced frequencies", list(np.logspace(3, 7, 9)),
     list(1 / (1 + (np.logspace(3, 7, 9) / 1e5) ** 2)), False),
    ("three points", [1, 2, 4], [1, 3, 3.5], False),
    ("steep then shallow", [-2, -1.5, 0, 0.25], [-5, 4, 4.5, 4.6], False),
    ("end slope limited to three secants", [0, 1, 2], [0, 1, -9], True),
    ("end slope against the secant", [0, 1, 3, 4], [0, 0.1, 5, 5.2], True),
]


def case(name, x, y, end_only):
    x = np.asarray(x, dtype=float)
    y = np.asarray(y, dtype=float)
    p = PchipInterpolator(x, y, extrapolate=True)
    slopes = p.derivative()(x)
    out = {"name": name, "x": list(x), "y": list(y), "endOnly": end_only,
           "slopes": [slopes[0], slopes[-1]] if end_only else list(slopes), "queries": []}
    if not end_only:
        width = x[-1] - x[0]
        queries = [x[0] - 0.3 * width, x[-1] + 0.2 * width]
        for k in range(len(x) - 1):
            queries += list(np.linspace(x[k], x[k + 1], 5))
        for q in queries:
            i = int(np.clip(np.searchsorted(x, q, side="right"), 1, len(x) - 1))
            out["queries"].append([i, q, float(p(q))])
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "pchip_reference.json"), "w") as f:
        json.dump([case(*c) for c in CASES], f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
