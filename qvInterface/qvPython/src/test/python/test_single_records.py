"""Single samples (one-element arrays) and discovery records (plain values)."""

import numpy as np

import qvConversionTest as qc
from qvsim.records import AUXIN, DEMOD, DIO


def record(dtype, **fields):
    a = np.zeros(1, dtype)
    for key, v in fields.items():
        a[key] = v
    return a


def test_demodulator_sample():
    a = record(DEMOD, timestamp=2**64 - 1, x=np.nan, y=np.nan, frequency=np.nan, phase=np.nan, dio=2**32 - 1,
               trigger=3, auxin0=np.nan, auxin1=np.nan)
    d = qc.demod_sample_to_dict(a)
    assert list(d) == ["timestamp", "x", "y", "frequency", "phase", "dio", "trigger", "auxin0", "auxin1"]
    for key, v in d.items():
        assert v.shape == (1,) and v.dtype == a.dtype[key], key
    assert sum(np.isnan(v[0]) for v in d.values() if v.dtype == np.float64) == 6
    assert d["timestamp"][0] == 2**64 - 1 and d["dio"][0] == 2**32 - 1 and d["trigger"][0] == 3


def test_dio_and_auxiliary_input_samples():
    dio = qc.dio_sample_to_dict(record(DIO, timestamp=5, dio=0x80000001))
    assert list(dio) == ["timestamp", "dio"] and dio["dio"].dtype == np.uint32 and dio["dio"][0] == 0x80000001
    aux = qc.aux_in_sample_to_dict(record(AUXIN, timestamp=6, ch0=0.25, ch1=-1.0))
    assert list(aux) == ["timestamp", "ch0", "ch1"]
    assert aux["timestamp"].dtype == np.uint64 and aux["ch0"].dtype == np.float64
    assert (aux["timestamp"][0], aux["ch0"][0], aux["ch1"][0]) == (6, 0.25, -1.0)


DISCOVERY = {
    "timestamp": 2**64 - 1, "deviceid": "DEV8", "devicetype": "QV600", "serveraddress": "127.0.0.1",
    "serverport": 65535, "apilevel": 4294967295, "serverversion": "24.1", "minclientrev": 0,
    "discoverable": True, "interfaces": ["1GbE", "USB"], "connected": "", "available": False,
    "owner": "Zoë", "status": "", "options": [], "firmwarerev": 70000, "minserverrev": 1,
}


def test_discovery_record():
    d = qc.discovery_to_dict(DISCOVERY)
    assert list(d) == list(DISCOVERY)
    assert d == DISCOVERY
    assert type(d["timestamp"]) is int and type(d["discoverable"]) is bool
    assert all(type(d[k]) is str for k in ("deviceid", "connected", "owner"))
    assert d["interfaces"] == ["1GbE", "USB"] and d["options"] == []
