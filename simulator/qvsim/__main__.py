"""Command line: python3 -m qvsim [--port P] [--control-port C] ...

Prints one line, "qvsim listening on 127.0.0.1:<port> control <port>", then
serves until SIGTERM, SIGINT, the control command "shutdown" or, with
--exit-on-eof, the end of standard input."""

import argparse
import os
import signal
import sys
import threading

from .control import ControlServer
from .devices import DEFAULT_DEVICE_TYPE, DEFAULT_REVISION, DEFAULT_VERSION, DEVICE_TYPES
from .server import Simulator


def _wait_for_eof(done):
    # Unbuffered reads: a thread blocked in a buffered read would stop the
    # interpreter from shutting down.
    try:
        while os.read(0, 65536):
            pass
    except OSError:
        pass
    done.set()


# Which --devices serve which modules, for the help text.
MODULES_BY_DEVICE_TYPE = """which device type serves which modules:
  lock-in (node access, polling, sweep, zoomFFT, record, scopeModule,
      dataAcquisitionModule, deviceSettings, pidAdvisor): OndraLI (the
      default), PellasLI, TarvoPLL; precompensationAdvisor needs no device
  impedance analyser (impedanceModule): OndraIA, TarvoIA
  AWG compiler targets (awgModule): PellasLI (Pellas), Sirel4 and Sirel8
      (Sirel); on any other type a compilation answers "Trying to compile
      for unsupported instrument"
  synchronisation (multiDeviceSyncModule): two or more devices of one
      family: Pellas (PellasLI), Sirel (Sirel4, Sirel8), Ondra (OndraLI,
      OndraIA) or Tarvo (TarvoPLL, TarvoIA)

examples:
  --devices dev2:OndraIA                   an impedance analyser
  --devices dev8:Sirel4                    an AWG with two cores
  --devices dev1:PellasLI,dev2:PellasLI    two devices to synchronise"""


def device_list(text):
    """--devices: "dev8,dev9:PellasLI" gives [("dev8", "OndraLI"), ("dev9",
    "PellasLI")]."""
    devices = []
    for entry in filter(None, text.split(",")):
        serial, _, devtype = entry.partition(":")
        devtype = devtype or DEFAULT_DEVICE_TYPE
        if not serial:
            raise argparse.ArgumentTypeError("'%s' names no serial" % entry)
        if devtype not in DEVICE_TYPES:
            raise argparse.ArgumentTypeError("unknown device type '%s' (known: %s)"
                                             % (devtype, ", ".join(DEVICE_TYPES)))
        devices.append((serial, devtype))
    return devices


def main(argv=None):
    ap = argparse.ArgumentParser(prog="python3 -m qvsim", description="Data-server simulator on 127.0.0.1.",
                                 epilog=MODULES_BY_DEVICE_TYPE, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, default=0, help="data-server port (0: any free port)")
    ap.add_argument("--control-port", type=int, default=0, help="JSON-lines control port (0: any free port)")
    ap.add_argument("--kind", default="qvDataServer", help='server name in the hello; "qvServer" for the legacy server')
    ap.add_argument("--revision", type=int, default=DEFAULT_REVISION)
    ap.add_argument("--version", default=DEFAULT_VERSION, help="release in the hello, e.g. 24.02")
    ap.add_argument("--devices", type=device_list, default="dev8",
                    help="comma-separated connected devices, each a serial with an optional device type, "
                         "e.g. dev8,dev9:PellasLI ('' for none). Types: %s; the default is %s"
                         % (", ".join(DEVICE_TYPES), DEFAULT_DEVICE_TYPE))
    ap.add_argument("--no-usage-node", action="store_true", help="leave out the usage-event node")
    ap.add_argument("--rcvbuf", type=int, help="socket receive buffer of the sessions in bytes")
    ap.add_argument("--sndbuf", type=int, help="socket send buffer of the sessions in bytes")
    ap.add_argument("--log-stream-bytes", action="store_true", help="keep the bytes of streamed records in the sent log")
    ap.add_argument("--exit-on-eof", action="store_true", help="stop when standard input ends")
    args = ap.parse_args(argv)

    sim = Simulator(port=args.port, kind=args.kind, revision=args.revision, version=args.version,
                    devices=args.devices, usage_node=not args.no_usage_node,
                    rcvbuf=args.rcvbuf, sndbuf=args.sndbuf, log_stream_bytes=args.log_stream_bytes)
    sim.start()
    control = ControlServer(sim, args.control_port).start()
    done = control.shutdown_requested
    signal.signal(signal.SIGTERM, lambda *a: done.set())
    signal.signal(signal.SIGINT, lambda *a: done.set())
    if args.exit_on_eof:
        threading.Thread(target=_wait_for_eof, args=(done,), daemon=True).start()
    print("qvsim listening on 127.0.0.1:%d control %d" % (sim.port, control.port), flush=True)
    while not done.wait(0.5):
        pass
    control.stop()
    sim.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
