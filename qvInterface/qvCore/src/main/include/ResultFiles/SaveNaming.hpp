#pragma once
// Names of the directories and files a save writes:
//   save directory / session directory / sequence directory / file
// The sequence directory is the base name, "_" and the sequence number with
// at least three digits; a file is a stem, "_", a five-digit file index and
// the extension.

#include <cstdint>
#include <string>

namespace vextro {

/// A node path in the entity-safe form of the file names: numeric
/// character references decoded, then "&", "<" and ">" escaped.
std::string saveEntityName(std::string name);

/// The base name a user asked for, cleaned once for a save: numeric
/// character references decoded, "&", "<" and ">" escaped, path separators
/// removed last ("../run/a<b" gives "runa&lt;b"). A name left with nothing
/// but dots throws QVAPIException "Invalid file name '<name>'.".
std::string cleanSaveName(std::string name);

/// A base name as the writers use it: "&", "<" and ">" escaped and path
/// separators removed, both no-ops on a cleanSaveName result. References are
/// not decoded again, so "&#38;#46;" cleaned once stays "&#46;", never ".".
std::string writerBaseName(std::string name);

/// writerBaseName(name), "_" and `sequence` printed with "%03d": ("run", 7)
/// gives "run_007", ("run", 1234) gives "run_1234".
std::string sequenceDirectoryName(const std::string& name, uint64_t sequence);

/// The stem of a node's files: the node path without leading and trailing
/// "/", every other "/" and every "." turned into "_", then `suffix`, all in
/// the entity-safe form. "/dev8/demods/0/sample" gives "dev8_demods_0_sample".
std::string nodeFileStem(const std::string& nodePath, const std::string& suffix);

/// `stem`, "_", `index` printed with "%05d", "." and `extension`.
std::string indexedFileName(const std::string& stem, uint64_t index, const std::string& extension);

} // namespace vextro
