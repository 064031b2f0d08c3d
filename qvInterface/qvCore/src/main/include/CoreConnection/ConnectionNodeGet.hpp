#pragma once
// The high-level get: the current values of every node under a path in one
// exchange with the data server (servers where the client connection's
// supportsHighLevelGet() is true), returned as node containers.

#include "ConnectionStateImpl.hpp"
#include "CoreNode/qvNode.hpp"
#include "QVEvent.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

/// Reads the nodes under `path`; `flags` (qvListEnum bits) go to the server
/// unchanged. Returns one node per node path (lower-cased, as the node's
/// origin), in the order of each path's first record, holding every record
/// of that path; paths are matched ignoring case, also when their records
/// interleave. `event` is scratch space for decoding (its contents are
/// overwritten).
///
/// Errors: QVAPIConnectionException without a session; QVAPITimeoutException
/// when an answer record does not come within 15 s (when the header does not
/// come, a cancel message is queued first, to leave with the next flush);
/// QVAPIServerException or QVAPICommandException for a refusal instead of
/// the header; QVException "Getting one or more nodes from the data server
/// failed. Refer to the log file for a list of the nodes that failed." after
/// the end of an answer in which nodes failed (each failure logged);
/// QVException "Unexpected message from the data server while getting node
/// data." for a record of another type; the decoding errors of data records.
std::vector<qvNode::Ptr_t> getNodes(ConnectionStateImpl& connection, const std::string& path, uint32_t flags,
                                    QVEvent& event);

} // namespace vextro
