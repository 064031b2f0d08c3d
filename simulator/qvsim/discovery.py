"""A discovery responder: what a data server does when the client library
asks the local network for devices. It listens on a UDP port of 127.0.0.1,
records every datagram and answers each with the datagrams it was given.

    with DiscoveryResponder() as responder:          # a free port: responder.port
        responder.answer_with(answer(servers=[server("srv", [device("dev2000")])]))
        ...                                          # discover on responder.port
        responder.requests[0].payload                # the request as sent

Answers are dicts (sent as compact JSON), str or bytes; "$id$" anywhere in
them becomes the id of the request answered. The library's own responders
write every scalar as a JSON string; `server` and `device` build records in
that form. To receive what the library sends to the multicast group, bind to
"0.0.0.0" and pass `group` (the library's group address) and
`group_interface` (a local address), inside a private network only.
"""

import json
import select
import socket
import threading
from collections import namedtuple

Request = namedtuple("Request", "payload sender sender_port")


def device(serial, type="PellasLI", interfaces=("1GbE",), **fields):
    """A device record with every field as a string; `fields` add or replace keys."""
    record = {"serial": serial, "type": type, "address": "", "interfaces": list(interfaces) or "",
              "connected": "", "connectedServerUid": "", "available": "0", "owner": "", "status": "",
              "statusFlags": "0", "options": "", "firmwareRev": "0", "minServRev": "0", "lastRefresh": "0"}
    record.update(fields)
    return record


def server(uid, devices=(), type="dataserver", port="8004", api_version="6", **fields):
    """A server record; "addresses" is replaced by the client with the answer's sender."""
    record = {"uid": uid, "type": type, "addresses": "", "port": port, "apiVersion": api_version,
              "serverVersion": "24.01", "minClientRev": "0", "devices": list(devices) or ""}
    record.update(fields)
    return record


def answer(servers=(), devices=(), id="$id$", version="3"):
    """A discovery answer to request `id`."""
    return {"request": "qv-discovery-answer", "version": version, "id": id,
            "servers": list(servers) or "", "devices": list(devices) or ""}


class DiscoveryResponder:
    def __init__(self, port=0, host="127.0.0.1", group=None, group_interface=None):
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        if port:
            # An ephemeral port with reuse may be one another reusing
            # socket holds, which would then take the requests.
            self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind((host, port))
        if group:
            membership = socket.inet_aton(group) + socket.inet_aton(group_interface)
            self._sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
        self.port = self._sock.getsockname()[1]
        self.requests = []
        self._answers = []
        self._lock = threading.Condition()
        self._stop_r, self._stop_w = socket.socketpair()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def answer_with(self, *datagrams):
        """Answers every later request with these datagrams, in this order."""
        with self._lock:
            self._answers = [d if isinstance(d, bytes) else (d if isinstance(d, str) else json.dumps(
                d, separators=(",", ":"))).encode() for d in datagrams]

    def wait_requests(self, count, timeout=10.0):
        """Waits until `count` datagrams have arrived; returns them."""
        with self._lock:
            if not self._lock.wait_for(lambda: len(self.requests) >= count, timeout):
                raise TimeoutError(f"{len(self.requests)} of {count} discovery requests arrived")
            return list(self.requests)

    def _serve(self):
        while True:
            ready, _, _ = select.select([self._sock, self._stop_r], [], [])
            if self._stop_r in ready:
                return
            payload, (sender, sender_port) = self._sock.recvfrom(65536)
            try:
                request_id = json.loads(payload).get("id", "")
            except (ValueError, AttributeError):
                request_id = ""
            with self._lock:
                for datagram in self._answers:
                    self._sock.sendto(datagram.replace(b"$id$", str(request_id).encode()), (sender, sender_port))
                self.requests.append(Request(payload, sender, sender_port))
                self._lock.notify_all()

    def close(self):
        self._stop_w.send(b"x")
        self._thread.join()
        for s in (self._sock, self._stop_r, self._stop_w):
            s.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
