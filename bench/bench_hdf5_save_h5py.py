#!/usr/bin/python3
"""h5py writing the result-file layout of bench_hdf5_save.cpp, beside the C++ saves.

    /usr/bin/python3 bench/bench_hdf5_save_h5py.py [--cpp build/bench/bench_hdf5_save] [--skip-headers]
        [--result-nodes 200]

Writes the same files as the C++ benchmarks with plain h5py calls: 200
multi-chunk double nodes of 500 chunks of 100 samples into 500 chunk groups
(columns "value" and "timestamp", a "chunkheader" record and the node
attributes), the same without "chunkheader" records, and 100 streaming
saves of 1000 demodulator samples on each of 50 nodes, each save reopening
the file and appending to the nine extendible columns of every node.
Prints seconds per run; with --cpp it runs the C++ benchmark too and prints
the ratios. h5py spends about 20 ms on each "chunkheader" record (the text
member of a compound takes its slow conversion path), so the run with
records takes most of an hour; --skip-headers leaves it out, and
--result-nodes saves fewer multi-chunk nodes in both programs (the C++
benchmark takes the count from QV_BENCH_RESULT_NODES)."""

import argparse
import json
import os
import shutil
import subprocess
import tempfile
import time

import h5py
import numpy as np

RESULT_CHUNKS, RESULT_SAMPLES = 500, 100
STREAM_NODES, STREAM_SAMPLES, STREAM_SAVES = 50, 1000, 100

ROOT_ATTRIBUTES = {
    "Corvane HDF5 Version": "1.0", "Corvane Release": "24.10", "Corvane Version": "24.10.70000",
    "author": "file created by Corvane, Valtor Instruments", "devicetype": "OndraLI",
    "file creation date": time.asctime(), "module": "daq",
}

# The record as the file holds it (192 bytes with gaps)...
CHUNK_HEADER = np.dtype({
    "names": ["activerow", "bandwidth", "center", "changedtimestamp", "chunksizebytes", "color",
              "createdtimestamp", "dataloss", "flags", "gridcoldelta", "gridcoloffset", "gridcols",
              "griddirection", "gridmode", "gridoperation", "gridrepetitions", "gridrowdelta", "gridrowoffset",
              "gridrows", "groupindex", "moduleflags", "name", "nenbw", "ratechange", "status", "systemtime",
              "trigger", "triggernumber"],
    "formats": ["<u4", "<f8", "<f8", "<u8", "<u8", "<u4", "<u8", "i1", "<u4", "<f8", "<f8", "<u4", "<u4", "<u4",
                "<u4", "<u4", "<f8", "<f8", "<u4", "<u4", "<u4", h5py.string_dtype("ascii"), "<f8", "i1", "<u4",
                "<u8", "<u8", "<u8"],
    "offsets": [0, 8, 24, 32, 40, 48, 56, 64, 68, 72, 80, 88, 92, 96, 100, 104, 112, 120, 128, 132, 136, 144,
                152, 160, 164, 168, 176, 184],
    "itemsize": 192})
# ...and packed in memory: h5py writes a padded record with a text member
# through a slow path, a packed one through the library's own conversion.
PACKED_HEADER = np.dtype([(n, CHUNK_HEADER.fields[n][0]) for n in CHUNK_HEADER.names])

TEXT = h5py.string_dtype("utf-8")


def root_attributes(f):
    for name in sorted(ROOT_ATTRIBUTES):
        if name not in f.attrs:
            f.attrs.create(name, ROOT_ATTRIBUTES[name], dtype=TEXT)


def save_results(path, nodes, headers=True):
    values = np.sin(np.arange(RESULT_SAMPLES, dtype=np.float64))
    with h5py.File(path, "w") as f:
        root_attributes(f)
        for chunk in range(RESULT_CHUNKS):
            timestamps = np.arange(chunk * RESULT_SAMPLES, (chunk + 1) * RESULT_SAMPLES, dtype=np.uint64)
            header = np.zeros(1, dtype=PACKED_HEADER)
            header["createdtimestamp"] = chunk + 1
            header["name"] = "chunk"
            for node in range(nodes):
                g = f.create_group(f"/{chunk:03d}/dev8/results/{node}/value")
                g.create_dataset("value", data=values)
                g.create_dataset("timestamp", data=timestamps)
                if headers:
                    g.create_dataset("chunkheader", shape=(1,), dtype=CHUNK_HEADER)[...] = header
                g.attrs.create("nodetype", "CoreDouble", dtype=TEXT)
                g.attrs["timebase"] = 4.761904761904762e-9


def save_stream(path):
    i = np.arange(STREAM_SAMPLES, dtype=np.float64)
    columns = {"x": i, "y": -i, "frequency": np.full_like(i, 1e3), "phase": np.full_like(i, 0.5),
               "auxin0": np.zeros_like(i), "auxin1": np.ones_like(i),
               "timestamp": np.arange(STREAM_SAMPLES, dtype=np.uint64),
               "dio": np.ones(STREAM_SAMPLES, dtype=np.uint64), "trigger": np.full(STREAM_SAMPLES, 2, np.uint64)}
    for _ in range(STREAM_SAVES):
        with h5py.File(path, "a") as f:
            for node in range(STREAM_NODES):
                g = f.require_group(f"/000/dev8/demods/{node}/sample")
                for name, data in columns.items():
                    if name in g:
                        d = g[name]
                        old = d.shape[0]
                        d.resize((old + len(data),))
                        d[old:] = data
                    else:
                        g.create_dataset(name, data=data, maxshape=(None,), chunks=(len(data),))
                if "nodetype" not in g.attrs:
                    g.attrs.create("nodetype", "qvDemodSample", dtype=TEXT)
                    g.attrs["timebase"] = 4.761904761904762e-9
                root_attributes(f)


def seconds(fn, runs):
    best = None
    for _ in range(runs):
        directory = tempfile.mkdtemp(prefix="qvBenchH5py-")
        try:
            start = time.perf_counter()
            fn(os.path.join(directory, "bench.h5"))
            elapsed = time.perf_counter() - start
        finally:
            shutil.rmtree(directory)
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpp", help="path of the bench_hdf5_save binary")
    parser.add_argument("--skip-headers", action="store_true", help="leave out the run with chunkheader records")
    parser.add_argument("--result-nodes", type=int, default=200, help="multi-chunk nodes of the result saves")
    args = parser.parse_args()

    print(f"result nodes: {args.result_nodes} of 500 chunks of 100 samples", flush=True)
    h5py_times = {}
    if not args.skip_headers:
        h5py_times["BM_SaveMultiChunkResults/1"] = seconds(lambda path: save_results(path, args.result_nodes), 1)
    h5py_times["BM_SaveMultiChunkResults/0"] = seconds(
        lambda path: save_results(path, args.result_nodes, headers=False), 1)
    h5py_times["BM_SaveStreamingAppends"] = seconds(save_stream, 3)
    for name, s in h5py_times.items():
        print(f"h5py {name:30} {s:8.2f} s", flush=True)
    if args.cpp:
        out = subprocess.run([args.cpp, "--benchmark_format=json"], check=True, capture_output=True, text=True,
                             env=dict(os.environ, QV_BENCH_RESULT_NODES=str(args.result_nodes))).stdout
        for b in json.loads(out)["benchmarks"]:
            name = b["name"].replace("/iterations:2", "").replace("/iterations:3", "").replace("/real_time", "")
            s = b["real_time"] / 1e3 if b["time_unit"] == "ms" else b["real_time"] / 1e9
            ratio = f"{s / h5py_times[name]:5.2f}x h5py" if name in h5py_times else ""
            print(f"C++  {name:30} {s:8.2f} s   {ratio}")


if __name__ == "__main__":
    main()
