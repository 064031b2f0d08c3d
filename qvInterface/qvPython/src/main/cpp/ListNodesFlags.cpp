#include <boost/python.hpp>

#include "ListNodesFlags.hpp"

#include "Module/ListEnum.hpp"

#include <map>
#include <string>

namespace bp = boost::python;

namespace vextro {

namespace {

uint32_t flagBit(const std::string& name) {
  static const std::map<std::string, qvListEnum> bits{
      {"recursive", qvListEnum::recursive},
      {"absolute", qvListEnum::absolute},
      {"leafsonly", qvListEnum::leafsonly},
      {"leavesonly", qvListEnum::leavesonly},
      {"settingsonly", qvListEnum::settingsonly},
      {"streamingonly", qvListEnum::streamingonly},
      {"subscribedonly", qvListEnum::subscribedonly},
      {"basechannel", qvListEnum::basechannel},
      {"basechannelonly", qvListEnum::basechannel},
      {"getonly", qvListEnum::getonly},
      {"excludestreaming", qvListEnum::excludestreaming},
      {"excludevectors", qvListEnum::excludevectors},
  };
  const auto found = bits.find(name);
  return found == bits.end() ? 0 : static_cast<uint32_t>(found->second);
}

} // namespace

uint32_t parseListNodesFlags(uint32_t flags, const bp::dict& keywords, uint32_t allowed) {
  bp::dict remaining = bp::dict(keywords).copy();
  if (remaining.has_key("all")) {
    if (PyObject_IsTrue(bp::object(remaining["all"]).ptr()) == 1) {
      flags = 0;
    }
    bp::api::delitem(remaining, "all");
  }
  while (bp::len(remaining) > 0) {
    const bp::tuple item = remaining.popitem();
    const std::string name = bp::extract<std::string>(item[0]);
    const bool on = bp::extract<bool>(item[1]);
    const uint32_t bit = flagBit(name);
    if ((bit & allowed) == 0) {
      PyErr_SetString(PyExc_TypeError, ("got an unexpected flag '" + name + "'").c_str());
      bp::throw_error_already_set();
    }
    flags &= ~bit;
    if (on) {
      flags |= bit;
    }
  }
  return flags;
}

} // namespace vextro
