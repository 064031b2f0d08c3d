/*
 * Handles subscriptions and fetches the data they deliver. subscribe() and unsubscribe() pass
 * their argument through forEachPath(), which accepts one path or a sequence, and make one core
 * call per path. poll() collects changes into a node tree and pollEvent() fetches a single node;
 * both leave the released scope before building Python objects. Subscriptions live in the core
 * server, so a poll returns data only for what was subscribed or asked for earlier.
 */
#include "Server/ServerClass.hpp"

#include <boost/python/def.hpp>
#include <boost/python/extract.hpp>

#include "NodeTreeToPython.hpp"
#include "NodeValueConversions.hpp"
#include "PythonVisitor.hpp"
#include "QVException.hpp"

#include <string>

namespace vextro {

namespace bp = boost::python;

namespace {

/// One path, or each path of a sequence in order, each handed to `each`
/// before the next element is looked at. TypeError "<call> takes a path
/// (str) or a sequence of paths, not an object of type '<type>'." for an
/// object without a length; QVException "Illegal type" for an element that
/// is not a text.
template <class Each> void forEachPath(const bp::object& paths, const char* call, Each each) {
  // The text test has to come first: a str also has a length and would otherwise be taken apart
  // into paths of one character each.
  bp::extract<std::string> single(paths);
  if (single.check()) {
    each(single());
    return;
  }
  const Py_ssize_t count = PyObject_Length(paths.ptr());
  if (count < 0) {
    // Only the TypeError of an object without a length is replaced by the clearer text. Other
    // errors, such as one raised in the object's own __len__, go on to the caller unchanged.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) {
      bp::throw_error_already_set();
    }
    PyErr_Clear();
    const std::string takes = " takes a path (str) or a sequence of paths, not an object of type '";
    raisePythonError(PyExc_TypeError, call + takes + Py_TYPE(paths.ptr())->tp_name + "'.");
  }
  // Paths before a bad element have already been handled and are not undone: subscribe(["a", 5])
  // subscribes "a" and then raises. An empty sequence does nothing.
  for (Py_ssize_t i = 0; i < count; ++i) {
    const bp::object element = paths[i];
    bp::extract<std::string> path(element);
    if (!path.check()) {
      QV_THROW(QVException("Illegal type"));
    }
    each(path());
  }
}

// Each path has its own released call, because forEachPath() needs the interpreter lock again to
// read the next element.
void subscribe(pyDAQServer& self, const bp::object& paths) {
  forEachPath(paths, "subscribe", [&](const std::string& path) {
    self.released([&](CoreServer& core) { core.subscribe(path); });
  });
}

void unsubscribe(pyDAQServer& self, const bp::object& paths) {
  forEachPath(paths, "unsubscribe", [&](const std::string& path) {
    self.released([&](CoreServer& core) { core.unsubscribe(path); });
  });
}

void getAsEvent(pyDAQServer& self, const std::string& path) {
  self.released([&](CoreServer& core) { core.getAsEvent(path); });
}

// Both limits are inclusive: 36000.0 seconds and 100000 milliseconds are still accepted.
constexpr double maxRecordingSeconds = 36000.0;
constexpr uint32_t maxPollTimeoutMilliseconds = 100000;

bp::object poll(pyDAQServer& self, double recordingSeconds, uint32_t timeoutMilliseconds, uint32_t flags,
                bool flat) {
  // Outlives the block below: the core fills it during the released call, and it is read after
  // that has ended.
  CoreNodeTree tree;
  {
    pyDAQServer::ReleasedCall call(self);
    // Written as a negated range test so that NaN is refused as well; every comparison with NaN is
    // false, so a test for "less than 0 or greater than the limit" would let it through.
    if (!(recordingSeconds >= 0.0 && recordingSeconds <= maxRecordingSeconds)) {
      QV_THROW(QVException("Illegal duration"));
    }
    if (timeoutMilliseconds > maxPollTimeoutMilliseconds) {
      QV_THROW(QVException("Illegal timeout value"));
    }
    call.core().poll(recordingSeconds, timeoutMilliseconds, tree, flags, 1);
  }
  // Must come before recyclePolled(), which hands the storage of the tree on to later polls.
  bp::object polled = coreNodeTreeToPython(tree, flat);
  // The arrays hold copies: the next poll's nodes take over the storage,
  // whose pages are then faulted in already.
  self.sharedCore()->recyclePolled(tree);
  return polled;
}

bp::object pollEvent(pyDAQServer& self, uint32_t timeoutMilliseconds) {
  qvNode::Ptr_t node;
  {
    // The block ends the released call before nodeToPython() creates Python objects; the node
    // pointer is declared outside to survive it.
    pyDAQServer::ReleasedCall call(self);
    node = call.core().pollEvent(timeoutMilliseconds);
  }
  return nodeToPython(node);
}

} // namespace

void definePolling(ServerClass& server) {
  server.def("subscribe", &subscribe, (bp::arg("self"), bp::arg("path")),
             "Subscribe to one node path or to each path of a list or tuple, in order.\n\n"
             "path: path string of the node (wildcards allowed), or a list of them.");
  server.def("unsubscribe", &unsubscribe, (bp::arg("self"), bp::arg("path")),
             "Unsubscribe one node path or each path of a list or tuple, in order.\n\n"
             "path: path string of the node (wildcards allowed), or a list of them.");
  server.def("getAsEvent", &getAsEvent, (bp::arg("self"), bp::arg("path")),
             "Ask for the value of a node as an event, which a later poll returns.\n\n"
             "path: path string of the node.");
  server.def(
      "pollEvent", &pollEvent, (bp::arg("self"), bp::arg("timeout_ms")),
      "Poll the changes of one subscribed node; an empty list when nothing arrived within the timeout.\n\n"
      "timeout_ms: timeout in milliseconds.");
  // With the two defaults, poll(0.1, 500) runs with flags 0 and returns a nested dict.
  server.def("poll", &poll,
             (bp::arg("self"), bp::arg("recording_time_s"), bp::arg("timeout_ms"), bp::arg("flags") = 0u,
              bp::arg("flat") = false),
             "Continuously check for value changes of all subscribed nodes for the given recording time and "
             "return them as dict.\n\n"
             "recording_time_s: recording time in seconds (0 to 36000).\n"
             "timeout_ms: timeout in milliseconds for each wait for data (at most 100000).\n"
             "flags: poll flags: DEFAULT = 0x0000, FILL = 0x0001 (fill holes), "
             "THROW = 0x0004 (raise EOFError when sample loss is detected; only with DETECT), "
             "DETECT = 0x0008 (detect data-loss holes).\n"
             "flat: when True a flat dict keyed by node path, otherwise a nested dict by path components.");
}

} // namespace vextro
