"""Fault rules: which received request they hit (message type, path,
session, occurrence) and what the server does instead of or besides its
normal answer.

Actions that replace the answer (the request is not carried out):
  error       MSG_ERROR under the request's tag: code, optional text, optional
              delay in seconds; on an asynchronous request (28, 29, 30) the
              asynchronous reply record with the code as result (command and
              caller_tag may be overridden)
  drop        no answer at all; process=True still carries the request out
  reply_type  a bare header of another type (type), or with payload
  blocks      the given blocks: list of {type, payload, tag (default: the
              request's), path, length (header length override)}
  raw         the bytes in data, in pieces / piece_size with pause
  close       closes the session with how="fin" or "rst"
Actions that keep the answer:
  delay       the whole answer after delay seconds (a type-40 cancel of a
              get-nodes request drops it)
  short       the payload of answer block `block` (default 0) cut to length
  bad_length  the header length of answer block `block` set to length
  stall       stops reading after the request, for duration seconds or until
              resumed
  close_after closes after the answer, how="fin" or "rst"
  node_error  in a get-nodes answer, the nodes matching `node` become error
              records with code
"""

import itertools

from .nodes import Pattern, split_path

# Actions that replace the normal handling of the request.
REPLACING = {"error", "drop", "reply_type", "blocks", "raw", "close"}
# Actions that keep the handling and change what is sent or when.
AMENDING = {"delay", "short", "bad_length", "stall", "node_error", "close_after"}
ACTIONS = REPLACING | AMENDING

_ids = itertools.count(1)


class FaultRule:
    """Applies to the nth, (n+1)th, ... matching request, `times` times
    (None: every time from the nth on)."""

    def __init__(self, action, msg_type=None, path=None, session=None, nth=1, times=1, **params):
        if action not in ACTIONS:
            raise ValueError("unknown fault action '%s'" % action)
        if nth < 1:
            raise ValueError("nth counts from 1")
        self.id = next(_ids)
        self.action = action
        if msg_type is None:
            self.msg_types = None
        elif isinstance(msg_type, (list, tuple, set, frozenset)):
            self.msg_types = frozenset(int(t) for t in msg_type)
        else:
            self.msg_types = frozenset([int(msg_type)])
        self.pattern = None if path is None else Pattern(path)
        self.session = session
        self.nth = nth
        self.times = times
        self.params = params
        self.seen = 0
        self.applied = 0

    def hits(self, block_type, path, session_id):
        """Counts a matching request and says whether the rule fires on it."""
        if self.msg_types is not None and block_type not in self.msg_types:
            return False
        if self.session is not None and self.session != session_id:
            return False
        if self.pattern is not None and (path is None or not self.pattern.matches(split_path(path.lower()))):
            return False
        self.seen += 1
        if self.seen < self.nth or (self.times is not None and self.applied >= self.times):
            return False
        self.applied += 1
        return True

    def describe(self):
        return {"id": self.id, "action": self.action,
                "msg_type": sorted(self.msg_types) if self.msg_types else None,
                "path": self.pattern.text if self.pattern else None, "session": self.session,
                "nth": self.nth, "times": self.times, "seen": self.seen, "applied": self.applied,
                "params": {k: (v.hex() if isinstance(v, bytes) else v) for k, v in self.params.items()}}
