"""The process's own figures from /proc/self/status."""


def status_bytes(field):
    """A size field of /proc/self/status ("VmRSS", "VmSize", ...) in bytes."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no " + field)
