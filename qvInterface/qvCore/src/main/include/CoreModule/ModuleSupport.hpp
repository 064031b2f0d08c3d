#pragma once
// Small routines that module implementations share on their threads.

#include "CoreModule/ModuleParam.hpp"
#include "CoreNode/ChunkHeader.hpp"
#include "CoreNode/CoreNodeTypes.hpp"

#include <string>

namespace vextro {

/// Header of a new result chunk: systemtime now (microseconds since the
/// epoch), created and changed timestamp `timestamp`, flags 0x38, `name`,
/// everything else 0.
ChunkHeader::Ptr_t createChunkHeader(tickType timestamp, const std::string& name);

/// Copies the parameter's text into `target`; true when `target` changed.
bool updateStringFromParam(std::string& target, const impl::ModuleParamString& param);

} // namespace vextro
