#!/usr/bin/python3
"""binascii.crc_hqx over the 256 MB of bench_elf_checksum.cpp, beside the AWG module's image checksum.

    /usr/bin/python3 bench/bench_elf_checksum_binascii.py [--cpp build/bench/bench_elf_checksum]

Makes the same bytes as bench_elf_checksum.cpp, checks that crc_hqx with
the initial value 0xFFFF is the checksum the C++ side computes, and prints
milliseconds per pass; with --cpp it runs the C++ benchmark too and prints
both side by side with their ratio."""

import argparse
import binascii

import numpy as np

from side_by_side import cpp_results, seconds_per_run

BYTES = 256000000


def checksum_input():
    i = np.arange(BYTES, dtype=np.uint64)
    return (((i * np.uint64(2654435761)) % np.uint64(2 ** 32)) >> np.uint64(24)).astype(np.uint8).tobytes()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpp", help="path of the bench_elf_checksum binary")
    args = parser.parse_args()

    data = checksum_input()
    expected = binascii.crc_hqx(data, 0xFFFF)
    binascii_ms = seconds_per_run(lambda: binascii.crc_hqx(data, 0xFFFF), seconds=5.0) * 1e3
    line = f"crc_hqx of {BYTES // 1000000} MB {binascii_ms:8.1f} ms"
    b = cpp_results(args.cpp).get("BM_ElfChecksum/real_time") if args.cpp else None
    if b:
        assert int(b["checksum"]) == expected, (b["checksum"], expected)
        line += f"   elfChecksum {b['real_time']:8.1f} ms   ratio {b['real_time'] / binascii_ms:5.2f}"
    print(line)


if __name__ == "__main__":
    main()
