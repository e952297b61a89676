"""A registrar and stateless proxy (RFC 3261, section 16.11) at the end of a bad network.

It has no clock of its own and works only when serve() is called, so it can keep step with programs
whose time is frozen. Every retransmission has to come from the user agent.
"""

import collections
import hashlib
import re
import select

from harness.sip import KEEPALIVE, Message, Peer, uri_of

EXPIRY = 120
LONGEST_DELAY = 2  # of a duplicate, in seconds


def _user(uri):
    return re.match(r"sip:([^@]*)", uri)[1]


class LossyProxy(Peer):
    """`loss` is the share of the datagrams that is lost, in each direction. As many come twice.
    `counts` has what became of them, and the methods of the requests that were forwarded."""

    def __init__(self, sandbox, chance):
        super().__init__(sandbox)
        self.loss = 0
        self.counts = collections.Counter()
        self._chance = chance
        self._bindings = {}
        self._now = self._back_at = 0
        self._under_way = []

    def restart(self, seconds):
        """Is away for that long, and forgets who has registered."""
        self._bindings.clear()
        self._back_at = self._now + seconds

    def serve(self, now):
        """Deals with what has arrived by that time; false when there was nothing."""
        self._now = now
        while select.select([self.socket], [], [], 0)[0]:
            datagram = self.socket.recv(65536)
            if datagram != KEEPALIVE and now >= self._back_at:
                self._carry(datagram, self._handle)
        due = [entry for entry in self._under_way if entry[0] <= now]
        self._under_way = [entry for entry in self._under_way if entry[0] > now]
        for _, deliver, datagram in due:
            deliver(datagram)
        return bool(due)

    def send(self, message, to=None):
        self._carry(bytes(message), super().send)

    def _carry(self, datagram, deliver):
        fate = self._chance.choices(["lost", "duplicated", "delivered"],
                                    [self.loss, self.loss, 1 - 2 * self.loss])[0]
        self.counts[f"datagrams {fate}"] += 1
        if fate != "lost":
            self._under_way.append((self._now, deliver, datagram))
        if fate == "duplicated":
            delay = self._chance.choice([0, self._chance.uniform(0, LONGEST_DELAY)])
            self._under_way.append((self._now + delay, deliver, datagram))

    def _handle(self, datagram):
        message = Message.parse(datagram)
        if message.status:
            message.headers.remove(("Via", message["Via"]))
            self.send(message)
        elif message.method == "REGISTER":
            self._register(message)
        elif "Route" in message and message.to_tag:
            self._forward(message, message.uri)
        elif target := self._bindings.get(_user(message.uri)):
            self._forward(message, target)
        elif message.method != "ACK":
            self.reply(message, 404)

    def _register(self, request):
        if "Authorization" not in request:
            self.challenge(request)
            return
        self._bindings[_user(uri_of(request["To"]))] = uri_of(request["Contact"])
        self.reply(request, 200, {"Expires": EXPIRY})

    def _forward(self, request, target):
        self.counts[request.method] += 1
        branch = hashlib.md5(request.branch.encode()).hexdigest()
        headers = [("Via", f"SIP/2.0/UDP {self.address};branch=z9hG4bK{branch}")]
        if request.method == "INVITE" and not request.to_tag:
            headers.append(("Record-Route", f"<sip:{self.address};lr>"))
        headers += [header for header in request.headers if header[0] != "Route"]
        self.send(Message(f"{request.method} {target} SIP/2.0", headers, request.body))
