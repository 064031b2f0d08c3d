#pragma once
// The AWG module's data folders below its "awg" folder: "src" (program
// files), "waves" (waveform files, the compiler's default waveform
// location) with the waveform cache ".cache" inside it, and "elf" (the
// compiled images), and the names of the files in them.

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

namespace vextro {
namespace awg {

constexpr char sourceFolder[] = "src";
constexpr char wavesFolder[] = "waves";
constexpr char cacheFolder[] = ".cache";
constexpr char elfFolder[] = "elf";

/// Removes the waveform cache with everything in it, then creates "src",
/// the cache folder and "elf" (with missing parents), under the process's
/// compile lock, as compilations use the cache. A failure is logged, not
/// thrown: later file operations fail on their own.
void prepareFolders(const boost::filesystem::path& awgDirectory);

/// Whether a file name given by the user names a file below the folder it
/// is joined to: not absolute and without a ".." part.
bool staysInsideFolder(const std::string& name);

/// The file of core `core` out of `coreCount`: `name` in `folder`, with the
/// decimal core number written in front of its file-name part when there
/// are two or more cores ("sub/x.elf" of core 1 is "sub/1x.elf").
boost::filesystem::path coreFilePath(const boost::filesystem::path& folder, const std::string& name,
                                     uint64_t core, uint64_t coreCount);

} // namespace awg
} // namespace vextro
