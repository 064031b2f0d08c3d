#pragma once
// The flag keywords of the node listings (listNodes(path, recursive=True)).

#include <boost/python/dict.hpp>

#include <cstdint>

namespace vextro {

/// `flags` with the keywords applied, on a copy of `keywords`: a true "all"
/// first resets the flags to 0; then each keyword clears its bit and sets it
/// again when its value (None, an int or a bool) is true. Keywords:
/// recursive, absolute, leafsonly/leavesonly, settingsonly, streamingonly,
/// subscribedonly, basechannel/basechannelonly, getonly, excludestreaming,
/// excludevectors. A name outside the list or whose bit is not in `allowed`
/// raises TypeError "got an unexpected flag '<name>'"; a value of another
/// type the conversion's TypeError.
uint32_t parseListNodesFlags(uint32_t flags, const boost::python::dict& keywords, uint32_t allowed);

} // namespace vextro
