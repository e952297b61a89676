"""SIP written a second time, for tests: messages, digest, SDP, a scripted peer and its dialogs.

    server = Peer(sandbox)
    server.reply(server.expect("REGISTER"), 200, {"Expires": 60})

    call = server.invite("101")              # a call to the adapter
    call.expect(180)
    ...
    call.expect(200)
    call.ack()
    call.request("BYE")

    call = server.take_call()                # a call from the adapter
    call.reply(180)
    call.answer()                            # sends the 200, and expects the ACK

Wherever headers are given, they are a dict that overrides the usual ones: a list repeats the
header, and None leaves it out.
"""

import hashlib
import itertools
import re
import select
import socket

from harness.sandbox import PATIENCE

AGENT = ("127.0.0.1", 5060)
KEEPALIVE = b"\r\n\0"
RTPMAPS = {0: "PCMU/8000", 3: "GSM/8000", 4: "G723/8000", 8: "PCMA/8000", 18: "G729/8000",
           101: "telephone-event/8000"}

_REASONS = {100: "Trying", 180: "Ringing", 183: "Session Progress", 200: "OK", 202: "Accepted",
            401: "Unauthorized", 404: "Not Found", 407: "Proxy Authentication Required",
            486: "Busy Here", 487: "Request Terminated"}
_serial = itertools.count(1)


def unique(prefix):
    return f"{prefix}{next(_serial)}"


def uri_of(address):
    """The URI in the value of a From, To, Contact or Route header."""
    match = re.search(r"<(.*?)>", address)
    return match[1] if match else address.split(";")[0].strip()


def parameter(value, name):
    """A header's own parameter, not one of its URI; None when absent."""
    match = re.search(rf";\s*{name}=([^;,\s]*)", value.rpartition(">")[2])
    return match and match[1]


class Message:
    """message["Via"] is the first such header, or None. One that was received also has `raw`
    (deciphered), `datagram` (as on the wire) and `source`."""

    def __init__(self, start, headers, body=b""):
        self.start = start
        self.headers = headers
        self.body = body
        self.method = self.uri = self.status = self.reason = None
        self.raw = self.datagram = self.source = None
        first, second, third = start.split(" ", 2)
        if first == "SIP/2.0":
            self.status, self.reason = int(second), third
        else:
            assert third == "SIP/2.0", f"not a start line: {start!r}"
            self.method, self.uri = first, second

    @classmethod
    def build(cls, start, usual, headers=None, body=b""):
        """A body that is given without a Content-Type is SDP."""
        body = body.encode() if isinstance(body, str) else body or b""
        framing = {"Content-Type": "application/sdp" if body else None, "Content-Length": len(body)}
        pairs = [(name, str(value)) for name, values in (usual | framing | (headers or {})).items()
                 for value in (values if isinstance(values, list) else [values])
                 if value is not None]
        return cls(start, pairs, body)

    @classmethod
    def parse(cls, raw):
        head, blank_line, body = raw.partition(b"\r\n\r\n")
        assert blank_line, f"not a SIP message: {raw[:200]!r}"
        start, *lines = head.decode(errors="replace").split("\r\n")
        assert all(":" in line for line in lines), f"malformed header in {raw!r}"
        message = cls(start, [tuple(map(str.strip, line.split(":", 1))) for line in lines], body)
        assert int(message["Content-Length"]) == len(body), f"wrong Content-Length in {raw!r}"
        message.raw = raw
        return message

    def __bytes__(self):
        lines = [self.start, *(f"{name}: {value}" for name, value in self.headers), "", ""]
        return "\r\n".join(lines).encode() + self.body

    def __repr__(self):
        return f"<{self.start} ({self['CSeq']})>"

    def __getitem__(self, name):
        return next(iter(self.all(name)), None)

    def __contains__(self, name):
        return bool(self.all(name))

    def all(self, name):
        return [value for key, value in self.headers if key.lower() == name.lower()]

    kind = property(lambda self: self.method or self.status)
    call_id = property(lambda self: self["Call-ID"])
    cseq = property(lambda self: int(self["CSeq"].split()[0]))
    cseq_method = property(lambda self: self["CSeq"].split()[1])
    branch = property(lambda self: parameter(self["Via"], "branch"))
    from_tag = property(lambda self: parameter(self["From"], "tag"))
    to_tag = property(lambda self: parameter(self["To"], "tag"))
    from_user = property(lambda self: re.match(r"sip:([^@]*)", uri_of(self["From"]))[1])
    text = property(lambda self: self.body.decode())
    sdp = property(lambda self: Sdp(self.text))


def sdp(payloads=(0, 8, 101), port=30000, host="127.0.0.1", attributes=(), version=1):
    """An audio offer or answer. Payloads are numbers, or a dict from number to rtpmap or None."""
    maps = payloads if isinstance(payloads, dict) else {n: RTPMAPS.get(n) for n in payloads}
    lines = ["v=0", f"o=peer 1 {version} IN IP4 127.0.0.1", "s=-", f"c=IN IP4 {host}", "t=0 0",
             f"m=audio {port} RTP/AVP {' '.join(map(str, maps))}",
             *(f"a=rtpmap:{number} {name}" for number, name in maps.items() if name),
             *(f"a={attribute}" for attribute in attributes)]
    return "".join(line + "\r\n" for line in lines)


class Sdp:
    """A session description, with the fields of its first media line."""

    def __init__(self, text):
        self.lines = text.splitlines()
        self.media, port, self.protocol, *self.formats = self.values("m")[0].split()
        self.port = int(port)
        self.host = self.values("c")[-1].split()[-1]
        self.attributes = self.values("a")
        self.payloads = [int(word) for word in self.formats if word.isdigit()]

    def values(self, letter):
        return [line[2:] for line in self.lines if line.startswith(letter + "=")]


def credentials(request, header=None):
    """The parameters of the (Proxy-)Authorization header, without their quotes."""
    value = request[header or ("Authorization" if "Authorization" in request else
                               "Proxy-Authorization")]
    assert value and value.startswith("Digest "), f"no credentials in {request}"
    return {name: quoted or bare
            for name, quoted, bare in re.findall(r'(\w+)=(?:"([^"]*)"|([^,\s]*))', value)}


def check_digest(request, login, password, header=None):
    """Recomputes the response as RFC 2617 does, and returns the parameters."""
    def md5(*parts):
        return hashlib.md5(b":".join(p if isinstance(p, bytes) else p.encode() for p in parts))

    given = credentials(request, header)
    secret = md5(login, given["realm"], password)
    if given.get("algorithm", "").lower() == "md5-sess":
        # Over the raw digest, like the RFC's sample code.
        secret = md5(secret.digest(), given["nonce"], given.get("cnonce", ""))
    entity = [md5(request.body).hexdigest()] if given.get("qop") == "auth-int" else []
    protection = [given["nc"], given["cnonce"], given["qop"]] if "qop" in given else []
    expected = md5(secret.hexdigest(), given["nonce"], *protection,
                   md5(request.method, given["uri"], *entity).hexdigest()).hexdigest()
    assert (given["username"], given["response"]) == (login, expected)
    return given


class Peer:
    """A SIP server or telephone on a UDP port, which does only what the test tells it to.

    Keepalives are set aside in `keepalives`. Retransmissions are skipped unless `repeats` is set.
    The cipher is one of harness.ciphers.
    """

    def __init__(self, sandbox, port=5070, host="127.0.0.1", agent=AGENT, cipher=None):
        self.host, self.port = host, port
        self.address = f"{host}:{port}"
        self.agent = agent
        self.cipher = cipher
        self.keepalives = []
        self.socket = sandbox.udp(host, port)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
        self._sandbox = sandbox
        self._seen = set()

    def send(self, message, to=None):
        """Sends a Message or any bytes, and returns it."""
        data = bytes(message)
        self.socket.sendto(self.cipher.encipher(data) if self.cipher else data, to or self.agent)
        return message

    def receive(self, repeats=False, timeout=PATIENCE):
        """The next message, or None."""
        while select.select([self.socket], [], [], timeout)[0]:
            datagram, source = self.socket.recvfrom(65536)
            plain = not self.cipher or datagram == KEEPALIVE
            raw = datagram if plain else self.cipher.decipher(datagram)
            if not raw.strip(KEEPALIVE):
                self.keepalives.append(datagram)
            elif repeats or raw not in self._seen:
                self._seen.add(raw)
                message = Message.parse(raw)
                message.datagram, message.source = datagram, source
                return message
        return None

    def expect(self, kind, method=None, repeats=False):
        """The next message, which must have that method or status (and that method in its CSeq).
        A 100 is skipped unless it is what is expected."""
        message = self.receive(repeats)
        while message and message.status == 100 != kind:
            message = self.receive(repeats)
        assert message, f"no {kind} arrived at {self.address}"
        assert message.kind == kind and method in (None, message.cseq_method), \
            f"expected {kind} {method or ''}, got:\n{message.raw.decode(errors='replace')}"
        return message

    def drain(self, repeats=False):
        """Every message that the programs have to send at this moment."""
        self._sandbox.settle()
        return list(iter(lambda: self.receive(repeats, timeout=0), None))

    def expect_nothing(self, repeats=False):
        assert self.drain(repeats) == []

    def request(self, method, user="101", headers=None, body=b"", caller="200", name=None,
                uri=None):
        """Sends a request outside any dialog."""
        uri = uri or f"sip:{user}@{self.agent[0]}:{self.agent[1]}"
        display = f'"{name}" ' if name else ""
        usual = {"Via": self.via(),
                 "From": f"{display}<sip:{caller}@{self.host}>;tag={unique('from')}",
                 "To": f"<sip:{user}@{self.host}>", "Call-ID": f"{unique('call')}@peer",
                 "CSeq": f"1 {method}", "Contact": self.contact(caller), "Max-Forwards": 70}
        return self.send(Message.build(f"{method} {uri} SIP/2.0", usual, headers, body))

    def reply(self, request, status, headers=None, body=b"", tag="peer", reason=None):
        to = request["To"]
        if tag and status != 100 and not request.to_tag:
            to += f";tag={tag}"
        usual = {"Via": request.all("Via"), "Record-Route": request.all("Record-Route"),
                 "From": request["From"], "To": to, "Call-ID": request.call_id,
                 "CSeq": request["CSeq"]}
        if request.method == "INVITE" and 100 < status < 300:
            usual["Contact"] = self.contact()
        start = f"SIP/2.0 {status} {reason or _REASONS.get(status, 'Scripted')}"
        return self.send(Message.build(start, usual, headers, body), request.source)

    def challenge(self, request, status=401, realm="test", algorithm=None, **quoted):
        """Asks for credentials, with any further parameters (qop, opaque); returns the nonce."""
        quoted = {"realm": realm, "nonce": unique("nonce")} | quoted
        fields = [f'{name}="{value}"' for name, value in quoted.items() if value is not None]
        fields += [f"algorithm={algorithm}"] if algorithm else []
        header = "WWW-Authenticate" if status == 401 else "Proxy-Authenticate"
        self.reply(request, status, {header: "Digest " + ", ".join(fields)})
        return quoted["nonce"]

    def invite(self, user="101", body=sdp(), headers=None, **request):
        """Places a call, and returns its Dialog."""
        return Dialog(self, self.request("INVITE", user, headers, body, **request), calling=True)

    def take_call(self):
        """Expects an INVITE, and returns its Dialog without answering."""
        return Dialog(self, self.expect("INVITE"), calling=False)

    def via(self):
        return f"SIP/2.0/UDP {self.address};branch={unique('z9hG4bKpeer')}"

    def contact(self, user="200"):
        return f"<sip:{user}@{self.address}>"


class Dialog:
    """The peer's side of one call. `invite` is the latest INVITE in either direction."""

    def __init__(self, peer, invite, calling):
        self.peer = peer
        self.invite = invite
        self.call_id = invite.call_id
        self.final = None  # the final response to the peer's latest INVITE
        if calling:
            self.local, self.remote = invite["From"], invite["To"]
            self.target, self.routes, self.cseq = invite.uri, [], invite.cseq
        else:
            self.local, self.remote = f"{invite['To']};tag={unique('to')}", invite["From"]
            self.target, self.routes = uri_of(invite["Contact"]), invite.all("Record-Route")
            self.cseq = 100

    local_tag = property(lambda self: parameter(self.local, "tag"))
    remote_tag = property(lambda self: parameter(self.remote, "tag"))

    def expect(self, kind, method=None, repeats=False):
        """Like Peer.expect, for a message that must belong to this call."""
        message = self.peer.expect(kind, method, repeats)
        assert message.call_id == self.call_id, f"{message} belongs to another call"
        if message.method == "INVITE":
            self.invite = message
        elif message.status and message.cseq_method == "INVITE":
            self._learn_from(message)
        return message

    def reply(self, status, headers=None, body=b"", to=None, **reply):
        """Responds to the latest INVITE, or to the request given."""
        return self.peer.reply(to or self.invite, status, headers, body,
                               **{"tag": self.local_tag} | reply)

    def answer(self, body=sdp((0, 101)), headers=None):
        """Accepts the latest INVITE, and returns the ACK."""
        self.reply(200, headers, body)
        return self.expect("ACK")

    def accept(self, method, status=200):
        """Expects a request other than INVITE, responds to it and returns it."""
        request = self.expect(method)
        self.reply(status, to=request)
        return request

    def request(self, method, headers=None, body=b""):
        self.cseq += 1
        message = self._send(method, self.target, {"CSeq": f"{self.cseq} {method}"}, headers, body)
        if method == "INVITE":
            self.invite = message
        return message

    def reinvite(self, body, headers=None, status=200):
        """A whole re-INVITE, up to its ACK; returns the final response."""
        self.request("INVITE", headers, body)
        response = self.expect(status, "INVITE")
        self.ack()
        return response

    def ack(self, headers=None, body=b""):
        """Acknowledges the final response that expect() saw last."""
        own = {"CSeq": f"{self.final.cseq} ACK", "To": self.final["To"]}
        if self.final.status < 300:
            return self._send("ACK", self.target, own, headers, body)
        return self._send("ACK", self.invite.uri, own | {"Via": self.invite["Via"]}, headers, body)

    def cancel(self, headers=None):
        own = {name: self.invite[name] for name in ("Via", "To", "Route")}
        own |= {"CSeq": f"{self.invite.cseq} CANCEL", "Contact": None}
        return self._send("CANCEL", self.invite.uri, own, headers)

    def hang_up(self):
        self.request("BYE")
        return self.expect(200, "BYE")

    def _learn_from(self, response):
        if response.status >= 200:
            self.final = response
        if response.to_tag and response.status < 300:
            if not self.invite.to_tag:
                self.remote, self.routes = response["To"], response.all("Record-Route")[::-1]
            if "Contact" in response:
                self.target = uri_of(response["Contact"])

    def _send(self, method, uri, own, headers, body=b""):
        usual = {"Via": self.peer.via(), "Route": self.routes, "From": self.local,
                 "To": self.remote, "Call-ID": self.call_id, "Contact": self.peer.contact(),
                 "Max-Forwards": 70}
        return self.peer.send(Message.build(f"{method} {uri} SIP/2.0", usual | own, headers, body))
