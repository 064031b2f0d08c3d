"""The module classes of qvPython: which class has which methods, their
keywords and help texts, objects only from the factories of qvDAQServer,
and the factories themselves (their deprecated overloads included)."""

import contextlib
import io
import warnings

import pytest

import qvPython
from conftest import TEST_FACTORY, WARNING, messages, new_module

COMMON = ["get", "getInt", "getDouble", "getString", "getStringUnicode", "set", "subscribe",
          "unsubscribe", "help", "listNodes", "listNodesJSON"]
CONTROL = ["execute", "trigger", "finished", "finish", "progress", "clear"]

# class: (factory, methods beyond COMMON, keyword of save)
CLASSES = {
    "RecorderModule": ("record", CONTROL + ["read", "save"], "filename"),
    "SweeperModule": ("sweep", CONTROL + ["read", "save"], "filename"),
    "ZoomFFTModule": ("zoomFFT", CONTROL + ["read", "save"], "filename"),
    "DeviceSettingsModule": ("deviceSettings", CONTROL + ["read", "save"], "path"),
    "PidAdvisorModule": ("pidAdvisor", CONTROL + ["read", "save"], "filename"),
    "PrecompensationAdvisorModule": ("precompensationAdvisor", [], None),
    "AwgModule": ("awgModule", CONTROL + ["save"], "path"),
    "ImpedanceModule": ("impedanceModule", CONTROL + ["save"], "filename"),
    "MultiDeviceSyncModule": ("multiDeviceSyncModule", CONTROL + ["save"], "filename"),
    "ScopeModule": ("scopeModule", CONTROL + ["read", "save"], "filename"),
    "DataAcquisitionModule": ("dataAcquisitionModule", CONTROL + ["read", "save"], "filename"),
}


def doc(method):
    """The help text without the indentation the binding adds to each line."""
    return "\n".join(line[4:] if line.startswith("    ") else line for line in method.__doc__.split("\n"))


def public_methods(cls):
    return {name for name in vars(cls) if not name.startswith("_")}


@pytest.mark.parametrize("name", CLASSES)
def test_each_class_has_exactly_its_methods_and_no_constructor(name):
    cls = getattr(qvPython, name)
    assert public_methods(cls) == set(COMMON) | set(CLASSES[name][1])
    assert cls.__doc__ is None
    with pytest.raises(RuntimeError, match="^This class cannot be instantiated from Python$"):
        cls()


@pytest.mark.parametrize("name, lacking", [
    ("PrecompensationAdvisorModule", ["execute", "trigger", "finished", "finish", "progress", "clear",
                                      "read", "save"]),
    ("AwgModule", ["read"]), ("ImpedanceModule", ["read"]), ("MultiDeviceSyncModule", ["read"])])
def test_lacking_methods_are_no_attributes(name, lacking):
    for method in lacking:
        assert not hasattr(getattr(qvPython, name), method)


@pytest.mark.parametrize("name", [n for n in CLASSES if CLASSES[n][2]])
def test_save_takes_the_keyword_of_its_class(name):
    doc = getattr(qvPython, name).save.__doc__
    keyword = CLASSES[name][2]
    assert "save( (%s)self, (str)%s)" % (name, keyword) in doc


@pytest.mark.parametrize("method, text", [
    ("execute", "Start the sweeper. Subscription or unsubscription is not\npossible until the sweep is finished."),
    ("trigger", "Execute a manual trigger."),
    ("finished", "Check if the sweep has finished. Returns True if finished."),
    ("finish", "Stop sweeping. The sweeping may be restarted by calling\n'execute' again."),
    ("clear", "End the sweeper thread."),
    ("read", "    flat: Specify which type of data structure to return.\n"
             "          Return data either as a flat dict (True) or as a nested\n"
             "          dict tree (False). Default = False."),
    ("getStringUnicode", "Only relevant for Python versions older than V3.0."),
    ("set", "Set the specified module parameter value. Use 'help' to learn more\n"
            "about available parameters.\n    path:  Path string of the node.\n    value: Value of the node."),
    ("set", "    items: A list of path/value pairs."),
    ("help", "Returns a well-formatted description of a module parameter."),
    ("listNodes", "listNodes( self, (str)path [, (int)flags], **opts) -> list :\n"
                  "This function returns a list of node names found at the specified path."),
    ("listNodesJSON", "           listNodes(), except that recursive, absolute, and leavesonly\n"
                      "           are enforced."),
])
def test_help_texts_of_the_sweeper_class(method, text):
    assert text in doc(getattr(qvPython.SweeperModule, method))


@pytest.mark.parametrize("name, method, text", [
    ("ScopeModule", "finished", "Scope module is always running, use progress instead"),
    ("ScopeModule", "get", "    path: Path string of the node. Use a wildcard to\n"),
    ("AwgModule", "subscribe", "Not relevant for the awgModule module."),
    ("DeviceSettingsModule", "save", "Not relevant for the deviceSettings module."),
    ("MultiDeviceSyncModule", "finish", "Stop the MultiDeviceSync module."),
    ("PidAdvisorModule", "progress", "Reports the progress of the command with a number between 0 and 1."),
    ("PrecompensationAdvisorModule", "unsubscribe", "Unsubscribe from one or several nodes."),
    ("ImpedanceModule", "getStringUnicode", "Get a unicode string value from the specified node.\n"
                                            "The returned string is unicode encoded."),
    ("DataAcquisitionModule", "getStringUnicode", "Return the unicode encoded string value for the"),
    ("RecorderModule", "save", "Save trigger data to file.\n    filename: File name string (without extension)."),
])
def test_help_texts_that_name_their_class(name, method, text):
    assert text in doc(getattr(getattr(qvPython, name), method))


def test_factories_return_their_class_without_warning(sim, server):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        module, _ = new_module(sim, server)
    assert type(module) is getattr(qvPython, "SweeperModule")
    assert TEST_FACTORY == "sweep"


@pytest.mark.parametrize("factory, cls", [(name[0], cls) for cls, name in CLASSES.items()])
def test_every_factory_creates_its_class(sim, server, factory, cls):
    qvPython._useTestModule(factory)
    assert type(getattr(server, factory)()) is getattr(qvPython, cls)


def test_deprecated_timeout_warns_and_still_creates(sim, server, capfd):
    with pytest.warns(DeprecationWarning,
                      match="Warning: Use of arguments during module creation is deprecated, timeout value ignored."):
        module = server.sweep(500)
    assert type(module) is qvPython.SweeperModule
    assert ("Warning: Use of arguments during module creation is deprecated, timeout value ignored.\n"
            in capfd.readouterr().out)


def test_deprecated_timeout_goes_to_the_log_once_logging_is_on(sim, server, log):
    with pytest.warns(DeprecationWarning):
        server.sweep(500)
    assert ("Use of arguments during module creation is deprecated, timeout value ignored."
            in messages(log, WARNING))


def test_deprecated_record_prints_both_lines(sim, server, capfd):
    qvPython._useTestModule("record")
    with pytest.warns(DeprecationWarning):
        module = server.record(2.0, 500)
    assert type(module) is qvPython.RecorderModule
    assert capfd.readouterr().out.endswith(
        "Warning: Use of arguments during module creation is deprecated, timeout value ignored.\n"
        "         For duration and flags set 'buffersize' and 'flags' params on the created module.\n")


def test_help_prints_the_parameters_to_sys_stdout(sim, server):
    module, _ = new_module(sim, server)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        module.help()
    text = out.getvalue()
    assert "rate" in text and "waveform" in text and text.endswith("\n")
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        module.help(path="rate")
    assert "rate" in out.getvalue() and "waveform" not in out.getvalue()


def test_save_and_subscribe_take_their_keywords_and_single_paths(sim, server):
    module, _ = new_module(sim, server)
    module.save(filename="result")
    with pytest.raises(TypeError):
        module.save(path="result")
    with pytest.raises(TypeError):
        module.subscribe(["/dev8/demods/0/sample", "/dev8/demods/1/sample"])
    qvPython._useTestModule("deviceSettings")
    settings = server.deviceSettings()
    settings.save(path="settings")
    with pytest.raises(TypeError):
        settings.save(filename="settings")
