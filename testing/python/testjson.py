"""JSON for the test-only programs driven from pytest (qvSaveHook,
qvControlProbe): NaN travels as null and infinities as "inf"/"-inf"."""

import math

import numpy as np


def plain(value):
    """`value` with numpy arrays and scalars as JSON-ready Python values."""
    if isinstance(value, np.ndarray):
        return [plain(v) for v in value.tolist()]
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, np.generic):
        return plain(value.item())
    if isinstance(value, float) and not math.isfinite(value):
        return None if math.isnan(value) else ("inf" if value > 0 else "-inf")
    return value
