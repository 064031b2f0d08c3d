"""The jittered samples of the resampling benchmarks, as JitteredSamples.hpp
makes them for the C++ side: one every SPACING ticks from FIRST with 0 to
30 ticks of jitter, the values a slow sine, and columns STEP ticks apart
from START."""

import numpy as np

FIRST = 1000000
SPACING = 100
START = FIRST + 60
STEP = 97


def jittered_samples(n):
    """Timestamps and values of the first n samples, as float64."""
    i = np.arange(n, dtype=np.uint64)
    jitter = ((i * np.uint64(2654435761)) >> np.uint64(7)) % np.uint64(31)
    t = (np.uint64(FIRST) + np.uint64(SPACING) * i + jitter).astype(np.float64)
    v = np.sin(i.astype(np.float64) * 1e-3)
    return t, v


def column_times(cols):
    """The times of the first cols columns, as float64."""
    return (START + STEP * np.arange(cols, dtype=np.uint64)).astype(np.float64)
