#pragma once
// h5py as the reader of the files the tests write: a file is dumped by the
// test Python into JSON (every group and dataset with dtype, shape,
// maximum shape, chunks, compression, values and attributes), and helpers
// make scratch directories and files for the tests.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace vextro {
namespace testing {

/// A directory removed with everything in it when the test ends.
class ScratchDirectory {
public:
  ScratchDirectory() {
    path = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("qvHDF5-%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(path);
  }
  ~ScratchDirectory() {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }

  boost::filesystem::path path;
};

constexpr char h5pyDumpScript[] = R"PY(
import json, math, sys
import h5py, numpy as np

def plain(v):
    if isinstance(v, bytes):
        return v.decode("utf-8", "surrogateescape")
    if isinstance(v, np.void):
        return {n: plain(v[n]) for n in v.dtype.names}
    if isinstance(v, np.ndarray):
        return [plain(x) for x in v] if v.dtype.names else plain(v.tolist())
    if isinstance(v, (list, tuple)):
        return [plain(x) for x in v]
    if isinstance(v, np.generic):
        return plain(v.item())
    if isinstance(v, float) and not math.isfinite(v):
        return repr(v)
    return v

def attrs(obj):
    return {k: plain(obj.attrs[k]) for k in obj.attrs.keys()}

def dtype_info(dt):
    info = {"str": dt.str, "kind": dt.kind, "itemsize": dt.itemsize}
    if dt.names:
        info["fields"] = {n: {"offset": dt.fields[n][1], "str": dt.fields[n][0].str} for n in dt.names}
    s = h5py.check_string_dtype(dt)
    if s is not None:
        info["string"] = {"encoding": s.encoding, "length": s.length}
    return info

out = {"attrs": None, "objects": {}}
with h5py.File(sys.argv[1], "r") as f:
    out["attrs"] = attrs(f)
    def visit(name, obj):
        entry = {"attrs": attrs(obj)}
        if isinstance(obj, h5py.Dataset):
            dt = obj.dtype
            value = obj.asstr()[()] if h5py.check_string_dtype(dt) is not None else obj[()]
            entry.update(kind="dataset", dtype=dtype_info(dt), shape=list(obj.shape),
                         maxshape=[-1 if m is None else m for m in obj.maxshape],
                         chunks=list(obj.chunks) if obj.chunks else None,
                         compression=obj.compression, value=plain(value))
        else:
            entry["kind"] = "group"
        out["objects"]["/" + name] = entry
    f.visititems(visit)
print(json.dumps(out))
)PY";

/// Runs `script` under the test Python with `arguments`; returns its standard output.
inline std::string runHDF5Script(const std::string& script, const std::string& arguments) {
  char name[] = "/tmp/qvH5pyXXXXXX.py";
  const int fd = mkstemps(name, 3);
  if (fd < 0) {
    throw std::runtime_error("cannot make a script file");
  }
  {
    std::ofstream out(name);
    out << script;
  }
  const std::string command = std::string(QV_PYTHON) + " " + name + " " + arguments;
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe != nullptr) {
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
      output.append(buffer, n);
    }
  }
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  std::remove(name);
  if (status != 0) {
    throw std::runtime_error("python failed: " + command);
  }
  return output;
}

/// The h5py view of `file`: {"attrs": root attributes, "objects": path -> entry}.
inline nlohmann::json h5pyDump(const std::string& file) {
  return nlohmann::json::parse(runHDF5Script(h5pyDumpScript, "'" + file + "'"));
}

} // namespace testing
} // namespace vextro
