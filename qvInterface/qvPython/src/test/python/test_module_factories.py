"""The module factories of qvDAQServer in the shipped module: each creates a
module object of its class, or, for a module type not part of this build,
raises the registry's error naming the type; nothing else. A new module's
progress is a one-element array at 0."""

import numpy as np
import pytest

import qvPython

FACTORIES = {"record": "RecorderModule", "sweep": "SweeperModule", "zoomFFT": "ZoomFFTModule",
             "deviceSettings": "DeviceSettingsModule", "pidAdvisor": "PidAdvisorModule",
             "precompensationAdvisor": "PrecompensationAdvisorModule", "awgModule": "AwgModule",
             "impedanceModule": "ImpedanceModule", "multiDeviceSyncModule": "MultiDeviceSyncModule",
             "scopeModule": "ScopeModule", "dataAcquisitionModule": "DataAcquisitionModule"}


@pytest.mark.parametrize("factory", FACTORIES)
def test_a_factory_creates_its_class_or_names_the_missing_type(server, factory, tmp_path, monkeypatch):
    # A module may make folders below HOME when it is created.
    monkeypatch.setenv("HOME", str(tmp_path))
    try:
        module = getattr(server, factory)()
    except RuntimeError as error:
        assert "QVAPINotFoundException" in str(error) and "'%s'" % factory in str(error)
    else:
        assert type(module) is getattr(qvPython, FACTORIES[factory])
        # Before any run: progress as a one-element float64 array at 0, not a float.
        if hasattr(module, "progress"):
            progress = module.progress()
            assert type(progress) is np.ndarray and progress.shape == (1,) and progress.dtype == np.float64
            assert progress.tolist() == [0.0] and type(module.finished()) is bool


def test_no_class_for_the_save_engine():
    assert not hasattr(qvPython.qvDAQServer, "saveEngine")
    assert not [name for name in dir(qvPython) if "SaveEngine" in name]
