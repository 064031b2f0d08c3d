#pragma once
// What a node path alone tells about the data it streams: one table of
// case-insensitive expressions over whole paths, compiled once at load and
// shared by every thread without a lock.

#include <string>

namespace vextro {

/// The table's patterns, one per kind of stream.
enum class StreamPath {
  demodSamplePattern,     // /devN/demods/M/sample
  auxInSamplePattern,     // /devN/auxins/M/sample
  impedanceSamplePattern, // /devN/imps/M/sample
  counterSamplePattern,   // /devN/cnts/M/sample
  triggerStreamPattern,   // /devN/triggers/streams/M/sample
  pidStreamPattern,       // /devN/pids/M/stream/error, shift or value
  boxcarSamplePattern,    // /devN/boxcars/M/sample
};

/// Whether the whole `path`, in any letter case, is a path of that kind.
bool isStreamPath(StreamPath kind, const std::string& path);

/// For a whole demodulator sample path: its prefix up to the slash after
/// the demodulator number ("/dev8/demods/12/") and that number's text
/// ("12"). False, leaving both untouched, for any other path.
bool matchDemodSamplePath(const std::string& path, std::string& prefix, std::string& index);

/// Whether a stream of timestamped doubles at `path` comes at a fixed rate
/// (PID streams and boxcar samples), so that its node appends with the
/// equisampled rules.
bool isEquisampledStream(const std::string& path);

} // namespace vextro
