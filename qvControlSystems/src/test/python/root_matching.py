"""Roots compared as multisets, with the backward error of each root judged
on the polynomial itself (evaluated in extended precision)."""

import numpy as np
from scipy.optimize import linear_sum_assignment

EPS = np.finfo(float).eps


def backward_error(p, r):
    """|p(r)| / sum |p_i|·|r|^i: the relative change of the coefficients that
    makes r an exact root."""
    z = np.clongdouble(r)
    value = np.clongdouble(0)
    scale = np.longdouble(0)
    for c in np.asarray(p, dtype=np.longdouble):
        value = value * z + c
        scale = scale * abs(z) + abs(c)
    return float(abs(value) / scale) if scale else 0.0


def condition(p, r):
    """Relative condition number of the root r of p: the relative shift of r
    per relative change of the coefficients (0 for a root at the origin,
    which only the absolute tolerance judges)."""
    z = np.clongdouble(r)
    slope = np.polyval(np.polyder(np.asarray(p, dtype=np.longdouble)), z)
    scale = np.polyval(np.abs(np.asarray(p, dtype=np.longdouble)), abs(z))
    if z == 0:
        return 0.0
    return float(scale / (abs(z) * abs(slope))) if slope != 0 else np.inf


def mismatches(p, found, reference, tolerance=1e-7):
    """Pairs the found roots with numpy's (an optimal assignment) and returns
    the pairs that disagree: apart by more than tolerance·max(1, |r|), widened
    to what the conditioning of r allows where numpy's own residual is larger
    than rounding; or the found root's residual over 10 times numpy's (both
    at least the rounding of one coefficient)."""
    found, reference = np.asarray(found, dtype=complex), np.asarray(reference, dtype=complex)
    if len(found) != len(reference):
        return [("count", len(found), len(reference))]
    allowed = []
    for r in reference:
        error = max(backward_error(p, r), EPS)
        allowed.append(max(tolerance * max(1.0, abs(r)), 20 * error * condition(p, r) * abs(r)))
    allowed = np.array(allowed)
    distance = np.abs(found[:, None] - reference[None, :])
    rows, cols = linear_sum_assignment(np.minimum(distance / allowed[None, :], 1e300))
    bad = []
    for i, k in zip(rows, cols):
        ours, theirs = backward_error(p, found[i]), backward_error(p, reference[k])
        if distance[i, k] > allowed[k] or ours > 10 * max(theirs, EPS):
            bad.append((found[i], reference[k], ours, theirs))
    return bad
