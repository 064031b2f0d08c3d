#pragma once
// Attributes of a result file: the seven texts of the root group, and
// "nodetype" with "timebase" on the node groups of five node types. An
// attribute, once written, is never changed: a file extended by later saves
// keeps the values of its first writer.

#include <hdf5.h>

#include <map>
#include <string>

namespace vextro {

/// Version of the file format written here.
constexpr char resultFileFormatVersion[] = "1.0";

/// The root attributes: "Corvane HDF5 Version", "Corvane Release", "Corvane
/// Version", "author", "devicetype", "file creation date" (local time now,
/// asctime text without its newline) and "module".
std::map<std::string, std::string> resultRootAttributes(const std::string& module,
                                                        const std::string& deviceType);

/// Adds to the root of `file` each attribute of `attributes` it lacks, in
/// the map's order, as a scalar variable-length UTF-8 text.
void writeRootAttributes(hid_t file, const std::map<std::string, std::string>& attributes);

/// Writes "nodetype" (text) and "timebase" (double) on `group` unless it
/// carries "nodetype" already; an empty type name writes nothing.
void writeNodeAttributes(hid_t group, const std::string& typeName, double timeBase);

} // namespace vextro
