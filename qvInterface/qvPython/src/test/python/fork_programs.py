"""Programs that the fork tests run as processes of their own (a forked
pytest would run on in the child): each connects to the simulator at the
host and port given, forks, and prints what it saw as one JSON line.

    python3 fork_programs.py <program> <host> <port> [arguments]
"""

import json
import multiprocessing
import os
import sys
import threading
import time
import warnings

import qvPython

DEMOD0 = "/dev8/demods/0/sample"
FREQ = "/dev8/oscs/1/freq"


def connect(host, port):
    return qvPython.qvDAQServer(host, int(port), 6)


def reap(pid, bound):
    """The child's exit code and the seconds it took, or None for a child
    still running after `bound` seconds (it is killed then)."""
    start = time.monotonic()
    while time.monotonic() - start < bound:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status), time.monotonic() - start
        time.sleep(0.002)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return None, bound


def sweeping(daq, points):
    sweeper = daq.sweep()
    sweeper.set([("device", "dev8"), ("gridnode", "oscs/0/freq"), ("start", 950.0), ("stop", 1050.0),
                 ("samplecount", points), ("bandwidthcontrol", 1), ("bandwidth", 1000.0),
                 ("averaging/sample", 1), ("averaging/time", 0.01), ("averaging/tc", 0.0),
                 ("settling/time", 0.0)])
    sweeper.subscribe(DEMOD0)
    sweeper.execute()
    return sweeper


def child_ends(host, port, modules, ending):
    """The parent has `modules` modules, the first one running; the child
    ends with sys.exit or os._exit and touches nothing."""
    daq = connect(host, port)
    daq.setDouble(FREQ, 1000.0)
    made = [sweeping(daq, 100000)] if int(modules) > 0 else []
    made += [daq.dataAcquisitionModule() for _ in range(int(modules) - len(made))]
    while made and made[0].progress()[0] == 0.0:
        time.sleep(0.01)
    pid = os.fork()
    if pid == 0:
        if ending == "exit":
            sys.exit(0)
        os._exit(0)
    status, seconds = reap(pid, 20.0)
    daq.setDouble(FREQ, 1234.0)
    result = {"status": status, "seconds": seconds, "freq": daq.getDouble(FREQ)}
    if made:
        before = made[0].progress()[0]
        deadline = time.monotonic() + 10
        while made[0].progress()[0] == before and time.monotonic() < deadline:
            time.sleep(0.01)
        result["progressed"] = bool(made[0].progress()[0] > before)
        result["read"] = DEMOD0 in made[0].read(True)
        result["idle"] = [int(m.getInt("grid/cols")) for m in made[1:]]
        for module in made:
            module.clear()
    print(json.dumps(result))


def try_call(call):
    start = time.monotonic()
    try:
        call()
        text = None
    except RuntimeError as error:
        text = str(error)
    return text, time.monotonic() - start


def calls_in_child(daq, sweeper):
    return {"server": try_call(lambda: daq.getDouble(FREQ)),
            "module": try_call(lambda: sweeper.getInt("samplecount")),
            "poll": try_call(lambda: daq.poll(0.05, 10))}


inherited = {}


def worker(queue):
    queue.put(calls_in_child(inherited["daq"], inherited["sweeper"]))


def calls_while_polling(host, port, starter):
    """A parent thread is inside a poll when the child calls the inherited
    server and module objects; the child's own new server works."""
    daq = connect(host, port)
    daq.subscribe(DEMOD0)
    inherited["daq"] = daq
    inherited["sweeper"] = daq.sweep()
    polling = threading.Event()
    stop = threading.Event()
    polls = []

    def poll_loop():
        while not stop.is_set():
            polling.set()
            polls.append(len(daq.poll(0.2, 100)))

    thread = threading.Thread(target=poll_loop)
    thread.start()
    polling.wait()
    time.sleep(0.05)
    if starter == "multiprocessing":
        context = multiprocessing.get_context("fork")
        queue = context.Queue()
        process = context.Process(target=worker, args=(queue,))
        process.start()
        result = queue.get(timeout=20)
        process.join(20)
        result["status"] = process.exitcode
    else:
        read, write = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read)
            calls = calls_in_child(daq, inherited["sweeper"])
            calls["new"] = connect(host, port).getDouble(FREQ)
            os.write(write, json.dumps(calls).encode())
            sys.exit(0)
        os.close(write)
        status, _ = reap(pid, 20.0)
        with os.fdopen(read) as pipe:
            result = json.loads(pipe.read() or "{}")
        result["status"] = status
    stop.set()
    thread.join()
    result["parent_polls"] = len(polls)
    result["parent_freq"] = daq.getDouble(FREQ)
    print(json.dumps(result))


def forks_while_logging(host, port, forks):
    """Module threads and a parent thread log at trace level while the
    parent forks again and again; each child makes its own server, which
    logs, calls it and ends. A child still running after 10 s hangs."""
    warnings.simplefilter("ignore")
    daq = connect(host, port)
    daq.setDebugLevel(0)
    sweepers = [sweeping(daq, 100000) for _ in range(2)]
    stop = threading.Event()

    def log_loop():
        while not stop.is_set():
            daq.writeDebugLog(0, "a record of the parent")

    logger = threading.Thread(target=log_loop)
    logger.start()
    hung, failed = 0, 0
    for _ in range(int(forks)):
        pid = os.fork()
        if pid == 0:
            try:
                own = connect(host, port)
                own.writeDebugLog(0, "a record of the child")
                own.getDouble(FREQ)
            except BaseException:
                os._exit(3)
            os._exit(0)
        status, _ = reap(pid, 10.0)
        hung += status is None
        failed += status not in (None, 0)
    stop.set()
    logger.join()
    for sweeper in sweepers:
        sweeper.finish()
        sweeper.clear()
    print(json.dumps({"hung": hung, "failed": failed}))


if __name__ == "__main__":
    programs = {"child_ends": child_ends, "calls_while_polling": calls_while_polling,
                "forks_while_logging": forks_while_logging}
    programs[sys.argv[1]](*sys.argv[2:])
