#pragma once
// The flag keywords of the node listings (listNodes(path, recursive=True)).

#include <boost/python/dict.hpp>
#include <boost/python/tuple.hpp>

#include <cstdint>
#include <string>

namespace vextro {

constexpr uint32_t everyListFlag = 0xFFFFFFFFu;
/// listNodesJSON always lists recursively, absolutely and leaves only, so
/// those keywords are refused there.
constexpr uint32_t jsonKeywordFlags = everyListFlag & ~0x7u;
/// The flags of listNodes without positional flags: absolute paths.
constexpr uint32_t listNodesDefaultFlags = 0x2;

/// `flags` with the keywords applied, on a copy of `keywords`: a true "all"
/// first resets the flags to 0; then each keyword clears its bit and sets it
/// again when its value (None, an int or a bool) is true. Keywords:
/// recursive, absolute, leafsonly/leavesonly, settingsonly, streamingonly,
/// subscribedonly, basechannel/basechannelonly, getonly, excludestreaming,
/// excludevectors. A name outside the list or whose bit is not in `allowed`
/// raises TypeError "got an unexpected flag '<name>'"; a value of another
/// type the conversion's TypeError.
uint32_t parseListNodesFlags(uint32_t flags, const boost::python::dict& keywords, uint32_t allowed);

/// The flags of a listing's raw arguments (path[, flags], keywords; `args`
/// without self): positional flags replace `flags`, then the keywords
/// apply as above. More than two positional arguments raise TypeError
/// "<name> takes from 1 to 2 positional arguments but more were given",
/// once the flags have been converted.
uint32_t listingFlags(const boost::python::tuple& args, const boost::python::dict& keywords, const char* name,
                      uint32_t flags, uint32_t allowed);

/// The help texts of listNodes and listNodesJSON, on the server and on
/// every module class; `self` is how the signature line names the object
/// ("(qvDAQServer)self" on the server, "self" on the module classes).
std::string listNodesHelp(const char* self);
std::string listNodesJSONHelp(const char* self);

} // namespace vextro
