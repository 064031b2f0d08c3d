#pragma once
// Names of the directories and files a save writes:
//   save directory / session directory / sequence directory / file
// The sequence directory is the base name, "_" and the sequence number with
// at least three digits; a file is a stem, "_", a five-digit file index and
// the extension.

#include <cstdint>
#include <string>

namespace vextro {

/// A user-given name in the entity-safe form every save name takes:
/// numeric character references decoded, then "&", "<" and ">" escaped.
std::string saveEntityName(std::string name);

/// `name` in its entity-safe form with path separators removed, "_" and
/// `sequence` printed with "%03d": ("run", 7) gives "run_007", ("run", 1234)
/// gives "run_1234".
std::string sequenceDirectoryName(const std::string& name, uint64_t sequence);

/// The stem of a node's files: the node path without leading and trailing
/// "/", every other "/" and every "." turned into "_", then `suffix`, all in
/// the entity-safe form. "/dev8/demods/0/sample" gives "dev8_demods_0_sample".
std::string nodeFileStem(const std::string& nodePath, const std::string& suffix);

/// `stem`, "_", `index` printed with "%05d", "." and `extension`.
std::string indexedFileName(const std::string& stem, uint64_t index, const std::string& extension);

} // namespace vextro
