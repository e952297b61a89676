"""Host names: what the agent asks its nameservers, and which answers it believes."""

import socket
import struct

import pytest

from harness.agent import LONG_EXPIRY, Agent, account
from harness.dnsmasq import Dnsmasq
from harness.sandbox import PATIENCE
from harness.sip import Peer

# With a dotted outbound proxy of the phone's own, nothing is looked up during start-up.
IN_THE_LOOP = {"source": "store", "settings": {"SIP_REGISTRAR": "127.0.0.1",
                                               "SIP_CONTACT0_SERVER": "sip.test:5070"}}


class Nameserver:
    def __init__(self, sandbox, host="127.0.0.1", port=53):
        self.socket = sandbox.udp(host, port)
        self.socket.settimeout(PATIENCE)

    def expect(self):
        query, source = self.socket.recvfrom(512)
        assert query[2:] == b"\1\0\0\1\0\0\0\0\0\0" b"\3sip\4test\0" b"\0\1\0\1"
        return query, source


def answer(query, address="127.0.0.1"):
    record = struct.pack(">HHHIH", 0xC00C, 1, 1, 60, 4) + socket.inet_aton(address)
    return query[:2] + struct.pack(">5H", 0x8180, 1, 1, 0, 0) + query[12:] + record


def alias_answer(query, address="127.0.0.1"):
    """sip.test is another name of real.test, whose address follows."""
    alias = struct.pack(">HHHIH", 0xC00C, 5, 1, 60, 11) + b"\4real\4test\0"
    record = struct.pack(">HHHIH", 0xC026, 1, 1, 60, 4) + socket.inet_aton(address)
    return query[:2] + struct.pack(">5H", 0x8180, 1, 2, 0, 0) + query[12:] + alias + record


@pytest.mark.parametrize("at_start_up", [True, False])
def test_only_the_true_answer_counts(sandbox, at_start_up):
    nameserver = Nameserver(sandbox)
    strangers = [Nameserver(sandbox, "127.0.0.9"), Nameserver(sandbox, port=5353)]
    agent = Agent(sandbox, "-s", "sip.test:5070") if at_start_up else Agent(sandbox, **IN_THE_LOOP)
    query, source = nameserver.expect()

    forged = answer(query, "127.0.0.66")
    for stranger in strangers:
        stranger.socket.sendto(forged, source)
    for datagram in [bytes([forged[0] ^ 1]) + forged[1:], forged.replace(b"sip", b"www"), b"",
                     b"\xff" * 600, forged[:-3], forged[:12] + b"\xc0\x0c" * 20, query]:
        nameserver.socket.sendto(datagram, source)
    agent.server.expect_nothing()

    nameserver.socket.sendto(answer(query), source)
    assert agent.server.expect("REGISTER").uri == "sip:sip.test:5070"


@pytest.mark.parametrize("at_start_up", [True, False])
def test_one_answer_by_another_name_serves_every_lookup(sandbox, at_start_up):
    nameserver = Nameserver(sandbox)
    if at_start_up:
        agent, queries = Agent(sandbox, "-s", "sip.test:5070"), 1
    else:
        # Two groups, whose accounts look the same name up each for itself.
        settings = IN_THE_LOOP["settings"] | {"SIP_GROUP_NUM": 2, "SIP_LINE1_GROUP": 1}
        settings |= account(1, "102", "sip.test:5070", group=1)
        agent, queries = Agent(sandbox, source="store", settings=settings, lines=2), 2
    (query, source), *_ = [nameserver.expect() for _ in range(queries)]
    nameserver.socket.sendto(alias_answer(query), source)
    registers = [agent.server.expect("REGISTER") for _ in range(queries)]
    assert sorted(request.from_user for request in registers) == ["101", "102"][:queries]
    agent.server.expect_nothing()


def test_query_ids_follow_no_count(sandbox):
    nameserver = Nameserver(sandbox)
    Agent(sandbox, **IN_THE_LOOP).advance(20)
    ids = [int.from_bytes(nameserver.expect()[0][:2], "big") for _ in range(8)]
    assert len({(after - before) % 65536 for before, after in zip(ids, ids[1:])}) > 4


def test_unrelated_replies_do_not_prolong_the_wait_at_start_up(sandbox):
    nameserver = Nameserver(sandbox)
    agent = Agent(sandbox, "-s", "sip.test:5070")
    query, source = nameserver.expect()
    for _ in range(3):
        agent.advance(3.3)
        nameserver.socket.sendto(answer(query).replace(b"sip", b"www"), source)
    agent.settle()
    assert "resolve timeout" not in agent.log()
    agent.advance(0.2)
    assert "get server domain sip.test error!" in agent.log()

    agent.advance(2)
    query, source = nameserver.expect()
    nameserver.socket.sendto(answer(query), source)
    agent.server.expect("REGISTER")


@pytest.mark.parametrize("date", [None, "Sat, 01 Jan 2000 00:00:00 GMT",
                                  "Mon, 01 Jan 2035 00:00:00 GMT"])
def test_a_server_that_has_moved_is_found_after_an_hour(sandbox, date):
    """Whatever the server's Date does to the clock."""
    dns = Dnsmasq(sandbox, {"sip.test": "127.0.0.1"})
    moved = Peer(sandbox, host="127.0.0.2")
    agent = Agent(sandbox, "--update-systime", **IN_THE_LOOP)
    agent.server.reply(agent.server.expect("REGISTER"), 200,
                       {"Expires": LONG_EXPIRY} | ({"Date": date} if date else {}))
    agent.ready()
    dns.program.stop()
    Dnsmasq(sandbox, {"sip.test": "127.0.0.2"})

    agent.advance(3590)
    assert (moved.drain(), moved.keepalives) == ([], [])
    agent.advance(30)
    agent.link.send(":logout")
    moved.expect("REGISTER")


def test_the_hosts_file_needs_no_nameserver(sandbox):
    sandbox.write("/etc/hosts", "127.0.0.1 sip.test\n")
    Agent(sandbox, **IN_THE_LOOP).server.expect("REGISTER")
