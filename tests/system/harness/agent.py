"""sipua between scripted counterparts: a link for each line, a media process and a SIP server.

    def test_something(registered):              # a fixture; see conftest.py
        agent = registered("--mode", 2, lines=2)
        call = agent.call_out("200")             # or call_in(); a harness.sip.Dialog
        agent.link.send("hu")
        call.accept("BYE")
        agent.advance(30)

Its clock is frozen unless the test says otherwise, so nothing happens until advance().
"""

import re

from harness.link import Link
from harness.media import MediaProcess
from harness.sandbox import MARGIN
from harness.sip import Peer, sdp

NUMBER, LOGIN, PASSWORD = "101", "alice", "secret"

# A line of the log: "src/folder/file.cpp:line:function():" and the text.
# The function is a name, or operator() for a lambda.
_LOG_LINE = re.compile(r"^src/[\w/.]+:\d+:\w+(?:\(\))?\(\):(.*)$", re.M)

# Long enough for no refresh to get in the way of a test that moves the clock.
LONG_EXPIRY = 100_000


def account(slot=0, number=NUMBER, server="127.0.0.1:5070", group=0, **more):
    """The settings of one account; `more` are further keys, such as EXPIRED=60."""
    keys = {"GROUP": group, "DIAL_DIGITS": number, "LOGIN": LOGIN, "PASSWD": PASSWORD,
            "SERVER": server} | more
    return {f"SIP_CONTACT{slot}_{key}": value for key, value in keys.items()}


def one_group(lines=1):
    return {"SIP_GROUP_NUM": 1} | {f"SIP_LINE{line}_GROUP": 0 for line in range(lines)}


class Agent:
    """Starts sipua with one group of lines, and one account on `server`.

    options    further options, which win over the usual ones
    source     where the account comes from: "options", "environment" or "store"; with None the
               options and the settings given are all there is
    settings   further keys, which win over the usual ones (None removes one); they go into the
               store, and into the environment as well when that is the source
    server     anything with an `address`; a new Peer by default
    media      a MediaProcess, or False when the test has its own; a new one by default
    """

    def __init__(self, sandbox, *options, lines=1, source="options", settings=None, server=None,
                 number=NUMBER, port=5060, media=None, clock="frozen", **start):
        self.sandbox = sandbox
        self.number = number
        self._clock = clock
        self.server = server or Peer(sandbox, agent=("127.0.0.1", port))
        self.links = [Link(sandbox, line) for line in range(lines)]
        self.link = self.links[0] if lines else None
        self.media = MediaProcess(sandbox, lines) if media is None else media

        usual, keys = [], {}
        if source == "options":
            usual = ["-s", self.server.address, "-u", number, "-l", LOGIN, "-p", PASSWORD,
                     "--lport", port]
        elif source:
            usual = [{"environment": "--envcfg", "store": "--syscfg"}[source]]
            keys = one_group(lines) | account(0, number, self.server.address)
            keys["SIP_LOCAL_PORT"] = port
        keys = {key: str(value) for key, value in (keys | (settings or {})).items()
                if value is not None}
        if source == "environment":
            start["env"] = keys | start.get("env", {})
            keys = {key: keys[key] for key in settings or {} if key in keys}
        sandbox.configure(keys)
        self.program = sandbox.start("sipua", *usual, *options, clock=clock, **start)

    def __getattr__(self, name):
        """advance(), settle(), log(), wait_log(), assert_no_leaks() and the rest of Program."""
        return getattr(self.program, name)

    def after(self, seconds, *silent):
        """Lets that time pass. The peers and links given must hear nothing until its very end.
        Each call runs over by MARGIN, which the next few allow for."""
        early = min(5 * MARGIN, seconds)
        self.advance(seconds - early)
        for counterpart in silent:
            counterpart.expect_nothing()
        self.advance(early + MARGIN)

    def said(self, *beginnings):
        """The lines of the log, in order, whose text begins with one of these; of a text of
        several lines, the first."""
        return [text for text in _LOG_LINE.findall(self.log()) if text.startswith(beginnings)]

    def register(self, count=1, server=None):
        """Grants that many REGISTERs, and gets ready()."""
        server = server or self.server
        for request in [server.expect("REGISTER") for _ in range(count)]:
            server.reply(request, 200, {"Expires": LONG_EXPIRY})
        return self.ready()

    def ready(self):
        """Lets pass the second in which the lines reach the media process; empties the links."""
        if self._clock:
            self.advance(1 + MARGIN)
        if self.media:
            self.media.wait_connected()
        self.drain()
        return self

    def drain(self):
        return [link.drain() for link in self.links]

    def dial(self, number="200", line=0):
        """Lifts the handset and dials; returns the Dialog of the INVITE, not yet answered."""
        self.links[line].send("hd", number)
        return self.server.take_call()

    def call_out(self, number="200", line=0, answer=sdp((0, 101))):
        """An established outgoing call, with that line's link emptied."""
        call = self.dial(number, line)
        call.reply(180)
        call.answer(answer)
        self.links[line].drain()
        return call

    def call_in(self, line=0, **invite):
        """An established incoming call, which must ring on that line; its link is emptied."""
        call = self.server.invite(**{"user": self.number} | invite)
        call.expect(180)
        self.links[line].send("hd")
        call.expect(200)
        call.ack()
        self.links[line].drain()
        return call
