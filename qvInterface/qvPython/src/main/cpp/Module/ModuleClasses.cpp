// The module classes: which methods each has, their keywords and help
// texts. One row of texts per class; a missing text means the class lacks
// the method.

#include <boost/python.hpp>
#include <boost/python/raw_function.hpp>

#include "Module/ModuleClasses.hpp"

#include "ListNodesFlags.hpp"
#include "Module/pyModule.hpp"

#include <string>

namespace bp = boost::python;

namespace vextro {

namespace {

// The rows below are filled by position, and every field is a const char*, so the compiler can't
// notice two swapped texts or a field inserted in the middle. Keep the order here and in all rows
// the same. registerModuleClass tests only execute, read and save for null.
struct ModuleClassTexts {
  const char* name;
  /// Null: no execute, trigger, finished, finish, progress and clear.
  const char* execute;
  // This and the next four texts are used only when execute is set; the six methods are bound as a
  // group or not at all.
  const char* trigger;
  const char* finished;
  const char* finish;
  const char* progress;
  const char* clear;
  /// Null: no read. Followed by the `flat` lines.
  const char* read;
  // Bound for every class without a null test, as is unsubscribe. Where a module has no use for
  // subscriptions, the text says so instead.
  const char* subscribe;
  const char* unsubscribe;
  /// Null: no save.
  const char* save;
  // The keyword name under which Python callers may pass the argument of save, so changing it
  // breaks calls that use the name. It may be null only if save is null.
  const char* saveKeyword;
  // Must not be null, since a std::string is built from it, and must end with a line break,
  // because pathLine is appended.
  const char* getStringUnicode;
  // Must not be null and must end with a line break, because flatLines follows it in the help of
  // get.
  const char* getPath;
};

// Comes last in the help of read and get, hence no line break at the end.
const char* const flatLines = "    flat: Specify which type of data structure to return.\n"
                              "          Return data either as a flat dict (True) or as a nested\n"
                              "          dict tree (False). Default = False.";
// Closes the help of the typed getters, so it has no line break at the end, unlike wildcardPath,
// which flatLines follows.
const char* const pathLine = "    path: Path string of the node.";
const char* const wildcardPath = "    path: Path string of the node. Use wild card to\n"
                                 "          select all.\n";
const char* const stringUnicodeLong = "Return the unicode encoded string value for the specified path.\n"
                                      "Only relevant for Python versions older than V3.0.\n"
                                      "For Python versions 3.0 and later, getString can be used instead.\n";
const char* const stringUnicodeShort = "Get a unicode string value from the specified node.\n"
                                       "The returned string is unicode encoded.\n";
const char* const manualTrigger = "Execute a manual trigger.";
// Used for trigger in classes that have execute: the method is bound with the rest of the group,
// so its help has to say that it does nothing useful there.
const char* const notApplicable = "Not applicable to this module.";
const char* const commandFinished = "Check if the command execution has finished. Returns True if finished.";
const char* const measurementProgress =
    "Reports the progress of the measurement with a number between\n0 and 1.";
const char* const commandProgress = "Reports the progress of the command with a number between 0 and 1.";
// Starts with a space because it continues the last line of a read text, as in "Read sweep data.
// If the run is still ongoing only a subset of". A read text must therefore end with its full stop
// and no line break.
const char* const subsetRemark = " If the run is still ongoing only a subset of\n"
                                 "the data is returned; calling read regularly keeps memory use down.\n";
const char* const shortSubscribe = "Subscribe to one or several nodes.";
const char* const shortUnsubscribe = "Unsubscribe from one or several nodes.";

// A macro because adjacent string literals are joined at compile time: the result is a constant
// that a row can point to for the whole run. The argument must itself be a literal, not a
// variable. With "sweeping" the text reads "After subscription the sweeping", then "process can be
// started" on the next line.
#define QV_SUBSCRIBE(process)                                                                                \
  "Subscribe to one or several nodes. After subscription the " process "\n"                                  \
  "process can be started with the 'execute' command. During the\n" process                                  \
  " process paths can not be subscribed or unsubscribed.\n"                                                  \
  "    path: Path string of the node. Use wild card to select all."
// The process name opens the second line and the literal after it supplies the space, so the
// argument needs no blanks or line breaks of its own.
#define QV_UNSUBSCRIBE(process)                                                                              \
  "Unsubscribe from one or several nodes. During the\n" process                                              \
  " process paths can not be subscribed or unsubscribed.\n"                                                  \
  "    path: Path string of the node. Use wild card to select all."
// The keyword here goes into the help text only; the name that Python accepts comes from
// saveKeyword. With "filename" the second line reads "filename: File name string (without
// extension)."
#define QV_SAVE(what, keyword) what "\n    " keyword ": File name string (without extension)."

// No field is null, so this class gets every method that registerModuleClass can bind.
const ModuleClassTexts recorderTexts{
    "RecorderModule",
    "Start the recorder. After that command any trigger will start\n"
    "the measurement. Subscription or unsubscription is not possible\n"
    "until the recording is finished.",
    manualTrigger,
    "Check if the recording has finished. Returns True if finished.",
    "Stop recording. The recording may be restarted by calling\n'execute' again.",
    measurementProgress,
    "End the recording thread.",
    "Read recorded data.",
    QV_SUBSCRIBE("recording"),
    QV_UNSUBSCRIBE("recording"),
    QV_SAVE("Save trigger data to file.", "filename"),
    "filename",
    stringUnicodeLong,
    wildcardPath};

// Binds the same methods as the recorder's row; only the wording differs.
const ModuleClassTexts sweeperTexts{
    "SweeperModule",
    "Start the sweeper. Subscription or unsubscription is not\n"
    "possible until the sweep is finished.",
    manualTrigger,
    "Check if the sweep has finished. Returns True if finished.",
    "Stop sweeping. The sweeping may be restarted by calling\n'execute' again.",
    measurementProgress,
    "End the sweeper thread.",
    "Read sweep data.",
    QV_SUBSCRIBE("sweeping"),
    QV_UNSUBSCRIBE("sweeping"),
    QV_SAVE("Save sweeper data to file.", "filename"),
    "filename",
    stringUnicodeLong,
    wildcardPath};

const ModuleClassTexts zoomFFTTexts{
    "ZoomFFTModule",
    "Start the zoom FFT. Subscription or unsubscription is not\n"
    "possible until the zoom FFT is finished.",
    manualTrigger,
    "Check if the zoom FFT has finished. Returns True if finished.",
    "Stop the zoom FFT. The zoom FFT may be restarted by calling\n'execute' again.",
    measurementProgress,
    "End the zoom FFT thread.",
    "Read zoom FFT data.",
    QV_SUBSCRIBE("zoom FFT"),
    QV_UNSUBSCRIBE("zoom FFT"),
    QV_SAVE("Save zoom FFT data to file.", "path"),
    "filename",
    stringUnicodeShort,
    wildcardPath};

// Subscribe, unsubscribe and save are bound here too, although their texts call them not relevant.
// The read text gets no remark about partial data, see readHelp.
const ModuleClassTexts deviceSettingsTexts{
    "DeviceSettingsModule",
    "Execute the save/load command.",
    notApplicable,
    commandFinished,
    "Stop the load/save command. The command may be restarted by calling\n'execute' again.",
    "Reports the progress of the command with a number between\n0 and 1.",
    "End the deviceSettings thread.",
    "Read device settings. Only relevant for the save command.",
    "Not relevant for the deviceSettings module.",
    "Not relevant for the deviceSettings module.",
    "Not relevant for the deviceSettings module.",
    "path",
    stringUnicodeShort,
    wildcardPath};

// Uses the short subscription texts, which say nothing about paths being locked while the module
// runs.
const ModuleClassTexts pidAdvisorTexts{"PidAdvisorModule",
                                       "Starts the pidAdvisor if not yet running.",
                                       notApplicable,
                                       commandFinished,
                                       "Stop the pidAdvisor.",
                                       commandProgress,
                                       "End the pidAdvisor thread.",
                                       "Read pidAdvisor data.",
                                       shortSubscribe,
                                       shortUnsubscribe,
                                       QV_SAVE("Save PID advisor data to file.", "filename"),
                                       "filename",
                                       stringUnicodeShort,
                                       wildcardPath};

// With execute, read and save null, the class is left with the getters, set, subscribe,
// unsubscribe, help and the two listings. The null saveKeyword is never used, because save is
// tested first.
const ModuleClassTexts precompensationAdvisorTexts{"PrecompensationAdvisorModule",
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   shortSubscribe,
                                                   shortUnsubscribe,
                                                   nullptr,
                                                   nullptr,
                                                   stringUnicodeShort,
                                                   wildcardPath};

// Only read is null: the class has the execute group and save, but no read method.
const ModuleClassTexts awgTexts{"AwgModule",
                                "Starts the awgModule if not yet running.",
                                notApplicable,
                                commandFinished,
                                "Stop the awgModule.",
                                commandProgress,
                                "End the awgModule thread.",
                                nullptr,
                                "Not relevant for the awgModule module.",
                                "Not relevant for the awgModule module.",
                                "Not relevant for the awgModule module.",
                                "path",
                                stringUnicodeShort,
                                wildcardPath};

// Has the same shape as the awgModule row, without read, but save takes its argument under another
// keyword.
const ModuleClassTexts impedanceTexts{"ImpedanceModule",
                                      "Starts the ImpedanceModule if not yet running.",
                                      notApplicable,
                                      commandFinished,
                                      "Stop the ImpedanceModule.",
                                      commandProgress,
                                      "End the ImpedanceModule thread.",
                                      nullptr,
                                      "Not relevant for the ImpedanceModule.",
                                      "Not relevant for the ImpedanceModule.",
                                      "Not relevant for the ImpedanceModule.",
                                      "filename",
                                      stringUnicodeShort,
                                      wildcardPath};

// Again a row without read; subscribe, unsubscribe and save remain callable and carry a text
// instead of usage help.
const ModuleClassTexts multiDeviceSyncTexts{"MultiDeviceSyncModule",
                                            "Starts the MultiDeviceSyncModule if not yet running.",
                                            notApplicable,
                                            commandFinished,
                                            "Stop the MultiDeviceSync module.",
                                            commandProgress,
                                            "End the MultiDeviceSyncModule thread.",
                                            nullptr,
                                            "Not relevant for the multiDeviceSyncModule.",
                                            "Not relevant for the multiDeviceSyncModule.",
                                            "Not relevant for the multiDeviceSyncModule.",
                                            "filename",
                                            stringUnicodeShort,
                                            wildcardPath};

// The subscribe text is written out because its first sentence speaks of scope nodes, which
// QV_SUBSCRIBE has no parameter for. The finished text points users to progress.
const ModuleClassTexts scopeTexts{"ScopeModule",
                                  "Starts the ScopeModule if not yet running.",
                                  notApplicable,
                                  "Scope module is always running, use progress instead",
                                  "Stop the ScopeModule module.",
                                  commandProgress,
                                  "End the ScopeModule thread.",
                                  "Read scope data.",
                                  "Subscribe to one or several scope nodes. After subscription the scope\n"
                                  "process can be started with the 'execute' command. During the\n"
                                  "scope process paths can not be subscribed or unsubscribed.\n"
                                  "    path: Path string of the node. Use wild card to select all.",
                                  QV_UNSUBSCRIBE("scope"),
                                  QV_SAVE("Save scope data to file.", "filename"),
                                  "filename",
                                  stringUnicodeShort,
                                  "    path: Path string of the node. Use a wildcard to\n"
                                  "          select all.\n"};

// A full row like the recorder's, with the acquisition named as the process in the subscription
// texts.
const ModuleClassTexts dataAcquisitionTexts{
    "DataAcquisitionModule",
    "Start the data acquisition. After that command any\n"
    "trigger will start the measurement. Subscription or\n"
    "unsubscription is not possible until the acquisition\n"
    "is finished.",
    manualTrigger,
    "Check if the acquisition has finished. Returns True if finished.",
    "Stop acquisition. The acquisition may be restarted by calling\n'execute' again.",
    measurementProgress,
    "End the acquisition thread.",
    "Read acquired data.",
    QV_SUBSCRIBE("acquisition"),
    QV_UNSUBSCRIBE("acquisition"),
    QV_SAVE("Save trigger data to file.", "filename"),
    "filename",
    stringUnicodeLong,
    wildcardPath};

#undef QV_SUBSCRIBE
#undef QV_UNSUBSCRIBE
#undef QV_SAVE

// A raw function gets all positional arguments in one tuple, self included, with no conversion
// done beforehand. It is a template because each class wraps its own C++ type, pyModule<Kind>, and
// self has to be extracted as that type.
template <QVModule_enum Kind> bp::object listNodes(bp::tuple args, bp::dict keywords) {
  // Extracted by reference, so the call acts on the module object itself and not on a copy; args
  // keeps that object alive during the call. A self of another type raises TypeError here.
  pyModule<Kind>& self = bp::extract<pyModule<Kind>&>(args[0]);
  // Same as args[1:] in Python. Dropping self moves the path to index 0, where the member function
  // and listingFlags look for it.
  return self.listNodes(bp::tuple(args.slice(1, bp::_)), keywords);
}

// Needs the same unpacking of self as listNodes above, since raw functions are handed over in the
// same form.
template <QVModule_enum Kind> bp::object listNodesJSON(bp::tuple args, bp::dict keywords) {
  pyModule<Kind>& self = bp::extract<pyModule<Kind>&>(args[0]);
  return self.listNodesJSON(bp::tuple(args.slice(1, bp::_)), keywords);
}

// Call it only for a row whose read text is set. Either branch ends in a line break, so flatLines
// starts on a new line; the device settings get the bare break in place of the remark about
// partial data.
std::string readHelp(const ModuleClassTexts& texts, QVModule_enum kind) {
  return std::string(texts.read) + (kind == QV_MODULE_DEVICESETTINGS ? "\n" : subsetRemark) + flatLines;
}

// Binds one class from its row. The help strings built here may be temporaries, because
// Boost.Python makes its own Python string of them while def runs.
template <QVModule_enum Kind> void registerModuleClass(const ModuleClassTexts& texts) {
  // With no_init the class can't be constructed from Python; its objects have to come from the C++
  // side.
  bp::class_<pyModule<Kind>> module(texts.name, bp::no_init);
  // These are joined below as (self, path). The parentheses matter: inside them Boost.Python's
  // overloaded comma builds a keyword list, while without them they would be separate arguments of
  // def.
  const auto self = bp::arg("self");
  const auto path = bp::arg("path");
  // This one test stands for all six methods, so a row that sets execute should set the five texts
  // after it as well.
  if (texts.execute != nullptr) {
    module.def("execute", &pyModuleBase::execute, (self), texts.execute);
    module.def("trigger", &pyModuleBase::trigger, (self), texts.trigger);
    module.def("finished", &pyModuleBase::finished, (self), texts.finished);
    module.def("finish", &pyModuleBase::finish, (self), texts.finish);
    module.def("progress", &pyModuleBase::progress, (self), texts.progress);
    module.def("clear", &pyModuleBase::clear, (self), texts.clear);
  }
  if (texts.read != nullptr) {
    // Called without an argument, read returns the nested tree, since flat defaults to False.
    module.def("read", &pyModuleBase::read, (self, bp::arg("flat") = false), readHelp(texts, Kind).c_str());
  }
  const std::string getHelp =
      std::string("Return a dict with all nodes from the specified sub-tree.\n") + texts.getPath + flatLines;
  module.def("get", &pyModuleBase::get, (self, path, bp::arg("flat") = false), getHelp.c_str());
  module.def("getInt", &pyModuleBase::getInt, (self, path),
             (std::string("Return the integer value for the specified path.\n") + pathLine).c_str());
  module.def(
      "getDouble", &pyModuleBase::getDouble, (self, path),
      (std::string("Return the floating point double value for the specified path.\n") + pathLine).c_str());
  module.def("getString", &pyModuleBase::getString, (self, path),
             (std::string("Return the string value for the specified path.\n") + pathLine).c_str());
  module.def("getStringUnicode", &pyModuleBase::getStringUnicode, (self, path),
             (std::string(texts.getStringUnicode) + pathLine).c_str());
  // The cast picks one overload, as the address of set alone is ambiguous. Both forms share one
  // Python name: a call with path and value doesn't fit the list form below and ends up here.
  module.def("set",
             static_cast<void (pyModuleBase::*)(const std::string&, const bp::object&)>(&pyModuleBase::set),
             (self, path, bp::arg("value")),
             "Set the specified module parameter value. Use 'help' to learn more\n"
             "about available parameters.\n"
             "    path:  Path string of the node.\n"
             "    value: Value of the node.");
  // Tried first: a call with one argument besides self is the list form.
  module.def("set", static_cast<void (pyModuleBase::*)(const bp::object&)>(&pyModuleBase::set),
             (self, bp::arg("items")), "    items: A list of path/value pairs.");
  module.def("subscribe", &pyModuleBase::subscribe, (self, path), texts.subscribe);
  module.def("unsubscribe", &pyModuleBase::unsubscribe, (self, path), texts.unsubscribe);
  if (texts.save != nullptr) {
    // The keyword is taken from the row, so it differs between classes. It is read only inside
    // this test, as a row without save may have no keyword either.
    module.def("save", &pyModuleBase::save, (self, bp::arg(texts.saveKeyword)), texts.save);
  }
  // Without an argument, help passes the wildcard "*" as the path.
  module.def("help", &pyModuleBase::nodeHelp, (self, bp::arg("path") = "*"),
             "Returns a well-formatted description of a module parameter.\n"
             "    path: Path for which the nodes should be listed. The path may\n"
             "          contain wildcards so that the returned nodes do not\n"
             "          necessarily have to have the same parents.");
  // The minimum of 2 counts self and the path, so a call without a path is refused before the
  // wrapper runs and args[0] exists after the slice. There is no upper limit here; listingFlags
  // rejects surplus arguments. Raw functions have no signature of their own, so the help text
  // spells it out.
  module.def("listNodes", bp::raw_function(&listNodes<Kind>, 2), listNodesHelp("self").c_str());
  module.def("listNodesJSON", bp::raw_function(&listNodesJSON<Kind>, 2), listNodesJSONHelp("self").c_str());
}

} // namespace

// Has to run while the Python module is being set up, because class_ adds each class to the
// current scope. Kind and row are paired by hand: a wrong pair compiles, but puts the methods of
// one module under the name and texts of another. A new module needs both a row above and a line
// here.
void registerModuleClasses() {
  registerModuleClass<QV_MODULE_RECORDER>(recorderTexts);
  registerModuleClass<QV_MODULE_SWEEPER>(sweeperTexts);
  registerModuleClass<QV_MODULE_ZOOMFFT>(zoomFFTTexts);
  registerModuleClass<QV_MODULE_DEVICESETTINGS>(deviceSettingsTexts);
  registerModuleClass<QV_MODULE_PIDADVISOR>(pidAdvisorTexts);
  registerModuleClass<QV_MODULE_PRECOMPENSATIONADVISOR>(precompensationAdvisorTexts);
  registerModuleClass<QV_MODULE_AWG>(awgTexts);
  registerModuleClass<QV_MODULE_IMPEDANCE>(impedanceTexts);
  registerModuleClass<QV_MODULE_MULTIDEVICESYNC>(multiDeviceSyncTexts);
  registerModuleClass<QV_MODULE_SCOPE>(scopeTexts);
  registerModuleClass<QV_MODULE_DATAACQUISITION>(dataAcquisitionTexts);
}

} // namespace vextro
