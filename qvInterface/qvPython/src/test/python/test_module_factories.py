"""The module factories of qvDAQServer in the shipped module: each creates a
module object of its class, or, for a module type not part of this build,
raises the registry's error naming the type; nothing else."""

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


def test_no_class_for_the_save_engine():
    assert not hasattr(qvPython.qvDAQServer, "saveEngine")
    assert not [name for name in dir(qvPython) if "SaveEngine" in name]
