"""Simulator of the data server on the loopback interface, for the tests,
the demo and the benchmarks of the client library."""

from .protocol import Msg, VT, Status, AsyncCommand, encode_block, data_block, error_block
from .records import DEMOD, AUXIN, DIO, DOUBLE_TS, INTEGER_TS, COMPLEX, COUNTER, TRIGGER, IMPEDANCE, ASYNC_REPLY
from .server import Simulator
from .rawclient import RawClient
from .scope import ScopeConfig
from .streams import default_samples

__all__ = ["Simulator", "RawClient", "ScopeConfig", "Msg", "VT", "Status", "AsyncCommand", "encode_block",
           "data_block", "error_block", "default_samples", "DEMOD", "AUXIN", "DIO", "DOUBLE_TS", "INTEGER_TS",
           "COMPLEX", "COUNTER", "TRIGGER", "IMPEDANCE", "ASYNC_REPLY"]
