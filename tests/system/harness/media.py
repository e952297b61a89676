"""A scripted media process, and the media protocol written a second time for it.

It carries no audio. It answers every request at once, and records it before it answers:

    media = MediaProcess(sandbox, lines=2)
    ...
    session = media.wait_session(line=0)
    assert (session.enable, session.channel.codec.name) == (ON, "ulaw")
"""

import contextlib
import dataclasses
import itertools
import os
import select
import socket
import struct
import threading

from harness.sandbox import wait_until

GET_INFO, OPEN, SET_INFO, ENABLE, CLOSE, EVENT, ATTRIBUTE = 1, 3, 5, 7, 9, 13, 15
OFF, ON, CONFERENCE = 0, 1, 2
DTMF = 6

PAYLOAD_TYPES = {"ulaw": 0, "gsm": 3, "g7231": 4, "alaw": 8, "g729": 18, "g729a": 18, "g729ab": 18}

_CODEC = struct.Struct("<32sBIxIHHHHx")
_CHANNEL = struct.Struct("<IIB6s6s6s6s")


@dataclasses.dataclass(frozen=True)
class Codec:
    name: str
    payload_type: int = 0
    bitrate: int = 0
    clock_rate: int = 0
    frame_bytes: int = 0
    frame_samples: int = 0
    frames_per_packet: int = 0
    frame_ms: int = 0

    def pack(self):
        return _CODEC.pack(self.name.encode(), *dataclasses.astuple(self)[1:])

    @classmethod
    def unpack(cls, data):
        name, *numbers = _CODEC.unpack(data)
        return cls(name.rstrip(b"\0").decode(), *numbers)


@dataclasses.dataclass(frozen=True)
class Channel:
    """An address is (host, port), or None."""
    channel_id: int = 1
    kind: int = 1
    mode: int = 3
    local_rtp: tuple = None
    local_rtcp: tuple = None
    remote_rtp: tuple = None
    remote_rtcp: tuple = None
    codec: Codec = None

    def pack(self):
        slots = (self.local_rtp, self.local_rtcp, self.remote_rtp, self.remote_rtcp)
        addresses = [socket.inet_aton(slot[0]) + slot[1].to_bytes(2, "big") if slot else b""
                     for slot in slots]
        codec = self.codec.pack() if self.codec else b""
        return _CHANNEL.pack(self.channel_id, self.kind, self.mode, *addresses) + codec

    @classmethod
    def unpack(cls, data):
        fields, codec = _CHANNEL.unpack_from(data), data[_CHANNEL.size:]
        addresses = [(socket.inet_ntoa(raw[:4]), int.from_bytes(raw[4:], "big"))
                     if any(raw) else None for raw in fields[3:]]
        return cls(*fields[:3], *addresses, Codec.unpack(codec) if codec else None)


@dataclasses.dataclass(frozen=True)
class Request:
    """Only the fields that its type has are set."""
    type: int
    channel_id: int = None
    channel: Channel = None
    enable: int = None
    event: int = None
    payload: bytes = None
    name: str = None
    value: str = None

    def pack(self):
        if self.type == EVENT:
            return struct.pack("<BBIH", EVENT, self.event, self.channel_id,
                               len(self.payload)) + self.payload
        body = bytes([self.type])
        if self.type in (SET_INFO, ENABLE, CLOSE):
            body += struct.pack("<I", self.channel_id)
        if self.type in (OPEN, SET_INFO):
            body += self.channel.pack()
        if self.type == ENABLE:
            body += bytes([self.enable])
        if self.type == ATTRIBUTE:
            body += b"".join(bytes([len(text)]) + text.encode() for text in (self.name, self.value))
        return body

    @classmethod
    def unpack(cls, body):
        """Accepts only the one right way to write the request, unused bytes and length included."""
        kind, fields = body[0], {}
        if kind in (SET_INFO, ENABLE, CLOSE):
            fields["channel_id"], = struct.unpack_from("<I", body, 1)
        if kind in (OPEN, SET_INFO):
            fields["channel"] = Channel.unpack(body[1 if kind == OPEN else 5:])
        if kind == ENABLE:
            fields["enable"] = body[5]
        if kind == EVENT:
            fields["event"], fields["channel_id"] = struct.unpack_from("<BI", body, 1)
            fields["payload"] = body[8:]
        if kind == ATTRIBUTE:
            fields["name"] = body[2:2 + body[1]].decode()
            fields["value"] = body[3 + body[1]:].decode()
        request = cls(kind, **fields)
        assert request.pack() == body, f"malformed request {body.hex()}"
        return request


def pack_info(codecs, name="scripted"):
    """The description of a media process with one audio device."""
    return (struct.pack("<32sxBBB32sB", name.encode(), 0, 1, 1, b"audio", len(codecs)) +
            b"".join(codec.pack() for codec in codecs))


def frame(body):
    return struct.pack("<H", len(body)) + body


def read_message(stream):
    """The next body from a buffered file, or None at its end."""
    if len(header := stream.read(2)) < 2:
        return None
    length, = struct.unpack("<H", header)
    body = stream.read(length)
    return body if len(body) == length else None


def error_reply(text="scripted failure"):
    return b"\0" + text.encode() + b"\0"


class Session:
    """One connection, with what its requests have made of it."""

    def __init__(self, line, connection):
        self.line = line
        self.connection = connection
        self.open = True
        self.channel = None  # as the last good reply described it
        self.enable = OFF
        self.dtmf_payload_type = None
        self._requests = []
        self._lock = threading.Lock()

    @property
    def requests(self):
        with self._lock:
            return list(self._requests)

    @contextlib.contextmanager
    def recording(self, request):
        """A test that has seen the request's effect finds it recorded, and the other way round."""
        with self._lock:
            self._requests.append(request)
            yield

    def of_type(self, kind):
        return [request for request in self.requests if request.type == kind]

    def enables(self):
        return [request.enable for request in self.of_type(ENABLE)]

    def keys(self):
        return "".join(chr(request.payload[1]) for request in self.of_type(EVENT))

    def wait_enable(self, enable):
        wait_until(lambda: self.enable == enable, f"the media channel to be switched to {enable}")

    def wait_closed(self):
        wait_until(lambda: not self.open, "the media session to be closed")

    def held(self):
        """Whether the client holds it at this very moment."""
        return _held(self)


class MediaProcess:
    """Serves /tmp/mgN for that many lines, or one line at each (host, port) of `tcp`.

    Channels get `host` and the ports 40000, 40002 and so on. Codecs are names or Codec records;
    changed, they count from the next request for them.
    """

    def __init__(self, sandbox, lines=1, codecs=("ulaw", "alaw", "g729"), tcp=(), host="127.0.0.1"):
        self.codecs = codecs
        self.host = host
        self.addresses = list(tcp) or [str(sandbox.path(f"/tmp/mg{n}")) for n in range(lines)]
        self.connections = []  # all there ever were, the liveness and control connections too
        self._ports = itertools.count(40000, 2)
        self._scripts = []
        self._listeners = []
        self._threads = []
        self._faults = []
        self._lock = threading.Lock()
        sandbox.own(self)
        self.revive()

    # What happened

    def sessions(self, line=None):
        """The connections that have asked for more than the description, oldest first."""
        return [session for session in self.connections if line in (None, session.line) and
                any(request.type != GET_INFO for request in session.requests)]

    def open_sessions(self, line=None):
        """The sessions that the client holds at this very moment."""
        return [session for session in self.sessions(line) if _held(session)]

    def wait_session(self, index=0, line=None):
        """The session with that index in sessions(), once it is there."""
        return wait_until(lambda: self.sessions(line)[index:], f"media session {index}")[0]

    def wait_connected(self):
        """Waits until all lines have asked this life of the process for its codecs."""
        wanted = set(range(len(self.addresses)))
        wait_until(lambda: wanted <= {session.line for session in self.connections
                                      if session.open and session.of_type(GET_INFO)},
                   "the lines to reach the media process")

    # What is to happen, each to the next request, or the next of that type

    def answer_next(self, reply, kind=None):
        """Sends that body, and the request has no effect. With None, ends the connection."""
        self._scripts.append((kind, lambda honour: reply))

    def look_before_next(self, kind, look):
        """Calls look() when the next request of that type arrives, before it is honoured."""
        self._scripts.append((kind, lambda honour: (look(), honour())[1]))

    def fail_next(self, kind=None, text="scripted failure"):
        self.answer_next(error_reply(text), kind)

    def shorten_next(self, kind=None, length=10):
        """Honours the request, but the body of the reply is cut to that length."""
        self._scripts.append((kind, lambda honour: honour()[:length]))

    def oversize_next(self, kind=None, length=2000):
        """Honours the request, but the body of the reply is filled up with zeros."""
        self._scripts.append((kind, lambda honour: honour().ljust(length, b"\0")))

    def die(self):
        """Like a killed process: every connection ends, and the socket files stay behind."""
        for listener in self._listeners:
            listener.shutdown(socket.SHUT_RDWR)
        for thread in self._threads[:len(self._listeners)]:
            thread.join()
        for session in self.connections:
            with contextlib.suppress(OSError):
                session.connection.shutdown(socket.SHUT_RDWR)
        for thread in self._threads:
            thread.join()
        for listener in self._listeners:
            listener.close()
        self._listeners, self._threads = [], []

    def revive(self):
        self._listeners = [_listen(address) for address in self.addresses]
        self._threads = [threading.Thread(target=self._accept, args=pair, daemon=True)
                         for pair in enumerate(self._listeners)]
        for thread in list(self._threads):
            thread.start()

    def close(self):
        self.die()
        assert not self._faults, f"the media process could not follow: {self._faults}"

    def _accept(self, line, listener):
        with contextlib.suppress(OSError):
            while True:
                session = Session(line, listener.accept()[0])
                thread = threading.Thread(target=self._serve, args=[session], daemon=True)
                self.connections.append(session)
                self._threads.append(thread)
                thread.start()

    def _serve(self, session):
        with session.connection, session.connection.makefile("rb") as stream:
            try:
                while (body := read_message(stream)) is not None:
                    if (reply := self._answer(session, Request.unpack(body))) is None:
                        break
                    session.connection.sendall(frame(reply))
            except OSError:
                pass
            except Exception as fault:
                self._faults.append(repr(fault))
            session.open = False

    def _answer(self, session, request):
        with self._lock, session.recording(request):
            script = next((s for s in self._scripts if s[0] in (None, request.type)), None)
            if not script:
                return self._honour(session, request)
            self._scripts.remove(script)
            return script[1](lambda: self._honour(session, request))

    def _honour(self, session, request):
        reply, asked = bytes([request.type + 1]), request.channel
        if request.type == GET_INFO:
            codecs = [Codec(codec, PAYLOAD_TYPES.get(codec, 255), clock_rate=8000)
                      if isinstance(codec, str) else codec for codec in self.codecs]
            return reply + pack_info(codecs)
        if request.type == ATTRIBUTE:
            return reply
        if request.type == OPEN:
            port = next(self._ports)
            session.channel = dataclasses.replace(asked, local_rtp=(self.host, port),
                                                  local_rtcp=(self.host, port + 1))
            return reply + session.channel.pack()
        assert request.type in (SET_INFO, ENABLE, CLOSE, EVENT), f"unknown request {request}"
        if not session.channel or session.channel.channel_id != request.channel_id:
            return error_reply("no such channel")
        if request.type == SET_INFO:
            if asked.mode == 0:
                session.dtmf_payload_type = asked.codec.payload_type
            else:
                session.channel = dataclasses.replace(session.channel, codec=asked.codec,
                                                      remote_rtp=asked.remote_rtp,
                                                      remote_rtcp=asked.remote_rtcp)
            return reply + struct.pack("<I", request.channel_id) + session.channel.pack()
        if request.type == ENABLE:
            session.enable = request.enable
        if request.type == CLOSE:
            session.channel, session.enable = None, OFF
        return reply


def _held(session):
    """Asks the kernel, because the session's thread may not have seen the end yet."""
    try:
        poller = select.poll()
        poller.register(session.connection, select.POLLRDHUP)
        return not poller.poll(0) and session.open
    except ValueError:
        return False


def _listen(address):
    if isinstance(address, tuple):
        return socket.create_server(address)
    with contextlib.suppress(FileNotFoundError):
        os.unlink(address)
    return socket.create_server(address, family=socket.AF_UNIX)


def start_atamedia(sandbox, **start):
    """The stand-in that does carry audio; harness.audio has the telephones' side of it."""
    program = sandbox.start("atamedia", **start)
    program.wait_log("serving")
    return program
