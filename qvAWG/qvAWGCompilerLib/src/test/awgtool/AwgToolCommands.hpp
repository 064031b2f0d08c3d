#pragma once
// The commands of awgtool. Each takes the arguments after its name, prints
// its result as JSON on standard output and returns the exit status.

#include <string>
#include <vector>

namespace vextro {
namespace awgtool {

/// elfwrite SPEC.json OUT: builds an image as the JSON file says and saves
/// it; prints {"saved": bool, "deviceWords": {name: [words]}}.
int elfWrite(const std::vector<std::string>& args);

/// elfinfo FILE [SECTION]: the reader's view of the file (and the section
/// of that name, or the error of looking it up), or {"error": what()} with
/// status 1 when it does not load.
int elfInfo(const std::vector<std::string>& args);

/// asm FILE OUT [TARGET]: assembles the text file for the target
/// ("vosket" unless named) and writes the image; prints {"words",
/// "listing", "report", "printed"} and, with status 1, "error".
int assembleFile(const std::vector<std::string>& args);

/// readcsv FILE --device 0|1 [--cache DIR] [--limit BYTES]: the file read as
/// a text waveform for the target, through a waveform cache in DIR when
/// given; prints channels, samples, markers, markerMasks, layout,
/// rowsAreSamples, integerWords, digest and whether the cache served it
/// ("hit"), or {"error": what()} with status 1.
int readCsv(const std::vector<std::string>& args);

/// wave SPEC.json: runs the spec's steps on one waveform table ({"call":
/// name, "args": [...]}, {"file": path, "name": name} or {"setUp": true},
/// the compilation's set-up) with an optional cancel query that answers
/// true after "cancelAfter" queries; prints every step's waveform, the
/// warnings and the last waveform's samples (little-endian doubles as hex),
/// markers, marker bits and channels, and with status 1 "error".
int wave(const std::vector<std::string>& args);

/// builtins SPEC.json: runs the spec's built-in calls ({"call": name, "args":
/// [...]}) one after the other on one built-in table of the spec's "device",
/// "coreCount", "coreIndex" and "wideAddressing", holding the spec's "waves"
/// ({"name", "channels", "samples"}); prints per call its entries, values
/// (doubles as their bits), the node it wrote (address and words, -1 for
/// none), its placement node ("placement", its waveform's samples as hex)
/// and warnings, or "error", then status 1.
int builtins(const std::vector<std::string>& args);

/// compile OUT [--source TEXT | --file PATH] [--target talumbo|vosket]
/// [--waves PATH]... [--cache DIR] [--optimize FLAGS] [--debug FLAGS]
/// [--timing] [--compress] [--annotate] [--asm PATH] [--max-unroll N]:
/// compiles the text (or
/// the file) with the AWG module's configuration of the target (Vosket
/// unless named) after loading the waveform paths, then writes the image
/// to OUT (and the assembly file); prints {"messages", "written",
/// "printed"}, "asmError" when the assembly file was refused and, with
/// status 1, "error".
int compile(const std::vector<std::string>& args);

} // namespace awgtool
} // namespace vextro
