"""A compensation transferred through qvImpedanceProbe to a simulated Tarvo
analyser: the traces its internal range table makes from three others are
the first times the second over the third, point by point, as numpy
computes them; the measured ones reach the device as they were."""

import numpy as np
import pytest

from calib_blob import read_blob
from impedance_probe import answers, pairs
from qvsim import Simulator

LISTS = ("SHORT", "OPEN", "LOAD", "COMMONMODE", "SHORT2PT", "LOAD2PT")
SHORT, OPEN, LOAD, COMMONMODE, SHORT2PT, LOAD2PT = range(6)
# Tarvo's internal table: entry -> (a, b, c) of its short and of its load,
# the same for both terminal counts.
SHORTS = {8: (10, 4, 6), 9: (10, 5, 6), 12: (15, 4, 7), 13: (15, 5, 7), 14: (15, 10, 11)}
LOADS = {2: (1, 6, 5), 3: (1, 7, 5), 8: (10, 4, 6), 9: (10, 5, 6), 12: (15, 4, 7), 13: (15, 5, 7),
         14: (15, 10, 11)}
GAINS = [100.0] * 4 + [1000.0] * 8 + [10000.0] * 4


@pytest.fixture
def tarvo():
    with Simulator(devices=[("dev1", "TarvoIA")]) as sim:
        yield sim


def test_three_sources_give_a_times_b_over_c(tarvo):
    rng = np.random.default_rng(58)
    grid = np.geomspace(1e3, 1e8, 201)
    data = rng.normal(size=(16, 6, 201)) + 1j * rng.normal(size=(16, 6, 201))
    traces = [dict({name: pairs(data[i, j]) for j, name in enumerate(LISTS)}, frequency=grid.tolist(),
                   loadRC=[1000.0 + i, 0.0]) for i in range(16)]
    (answer,) = answers({"op": "transfer", "port": tarvo.port, "device": "dev1", "mode": 16, "traces": traces})
    assert answer["result"] == {"transferred": True, "messages": [[0, "Transfer to device ..."],
                                                                  [0, "Transfer to device succeeded."]]}, answer

    elem_type, blob = tarvo.get_node("/dev1/raw/impedance/calib/internal/binarydata")
    assert elem_type == 0
    record = read_blob(blob)
    assert (record["mode"], len(record["traces"])) == (16, 16)
    for i, trace in enumerate(record["traces"]):
        got = np.array(trace["data"])
        expected = data[i].copy()
        flags = 0
        if i in SHORTS:
            a, b, c = SHORTS[i]
            for scaled in (SHORT, SHORT2PT):
                expected[scaled] = data[a, scaled] * data[b, scaled] / data[c, scaled]
            expected[COMMONMODE] = data[a, COMMONMODE]
            flags |= 0x1 | 0x100
        if i in LOADS:
            a, b, c = LOADS[i]
            for scaled in (LOAD, LOAD2PT):
                expected[scaled] = data[a, scaled] * data[b, scaled] / data[c, scaled]
            flags |= 0x4 | 0x400
        np.testing.assert_allclose(got, expected, rtol=1e-12, atol=0, err_msg="entry %d" % i)
        if i not in SHORTS and i not in LOADS:
            np.testing.assert_array_equal(got, data[i], err_msg="measured entry %d" % i)
        assert trace["flags"] == flags, i
        assert trace["loadRC"] == [1000.0 + (LOADS[i][0] if i in LOADS else i), 0.0]
        assert trace["frequency"] == grid.tolist()
        assert trace["extCurrentGain"] == GAINS[i]
        assert (trace["voltageChannel"], trace["currentChannel"]) == (1, 0)
    assert tarvo.get_node("/dev1/imps/0/calib/user/enable") == 0
    assert tarvo.get_node("/dev1/imps/0/calib/internal/enable") == 1
