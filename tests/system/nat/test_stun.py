"""Behind a NAT: STUN, the keepalive and a forwarded port."""

import random
import re
import socket
import struct

import pytest

from harness.agent import LOGIN, LONG_EXPIRY, NUMBER, PASSWORD, Agent
from harness.kamailio import Kamailio
from harness.media import CONFERENCE, OFF, ON, SET_INFO
from harness.nat import PRIVATE_HOST, PUBLIC_HOST, SERVER_HOST, STUN_HOST, Nat, start_coturn
from harness.sandbox import PATIENCE, wait_until
from harness.sip import AGENT, KEEPALIVE, Peer, sdp, uri_of


def attribute(kind, value):
    return struct.pack(">HH", kind, len(value)) + value


def mapped_address(host, port, family=1):
    return attribute(1, struct.pack(">HH", family, port) + socket.inet_aton(host))


def response(request, attributes, kind=0x0101):
    return struct.pack(">HH", kind, len(attributes)) + request[4:20] + attributes


class StunServer(Peer):
    def __init__(self, sandbox):
        super().__init__(sandbox, port=3478)
        self.socket.settimeout(PATIENCE)

    def take_request(self):
        request, source = self.socket.recvfrom(2048)
        assert source == AGENT
        assert request[:4] + request[20:] == bytes.fromhex("0001 0008 0003 0004 00000000")
        return request


def announced(message):
    """Our address in a request's Via, which its Contact must name too."""
    address = message["Via"].split()[1].split(";")[0]
    assert uri_of(message["Contact"]).split(";")[0] == f"sip:{NUMBER}@{address}"
    return address


def grant(server):
    request = server.expect("REGISTER")
    server.reply(request, 200, {"Expires": LONG_EXPIRY})
    return request


@pytest.fixture
def nat(sandbox):
    return Nat(sandbox)


@pytest.fixture
def behind_nat(sandbox, nat):
    def start(*options, server=None, **how):
        server = server or Peer(sandbox, host=SERVER_HOST, agent=nat.mapped)
        with nat.inside():
            return Agent(sandbox, *options, server=server, **how)
    return start


@pytest.fixture
def discovered(sandbox):
    """An agent on loopback that has been told its own address by STUN, and has registered."""
    def start(*options):
        stun = StunServer(sandbox)
        agent = Agent(sandbox, "-x", stun.address, *options)
        agent.advance(3.1)
        stun.send(response(stun.take_request(), mapped_address(*AGENT)))
        return agent.register()
    return start


def test_a_call_through_a_proxy_finds_the_public_address(sandbox, nat, behind_nat):
    start_coturn(sandbox)
    proxy = Kamailio(sandbox, {LOGIN: PASSWORD}, host=SERVER_HOST)
    agent = behind_nat("-x", STUN_HOST, server=proxy)
    agent.advance(3.1)
    proxy.wait_registered(NUMBER)
    agent.wait_log("SIP/2.0 200 OK")
    agent.ready()

    caller = Peer(sandbox, port=5080, host=SERVER_HOST, agent=(proxy.host, proxy.port))
    call = caller.invite(NUMBER, sdp((8,), host=SERVER_HOST))
    call.expect(180)
    agent.link.send("hd")
    assert uri_of(call.expect(200)["Contact"]) == f"sip:{NUMBER}@{PUBLIC_HOST}:41000"
    session = agent.media.wait_session()
    assert (session.enable, session.of_type(SET_INFO)) == (OFF, [])

    call.ack()
    session.wait_enable(ON)
    assert session.channel.remote_rtp == (SERVER_HOST, 30000)
    assert session.channel.codec.name == "alaw"
    call.hang_up()
    session.wait_closed()


def test_a_new_mapping_is_announced_without_registering_again(sandbox, nat, behind_nat):
    start_coturn(sandbox, port=3500)
    agent = behind_nat(source="store", settings={"SIP_STUN_SERVER": f"{STUN_HOST}:3500"})
    agent.advance(3.1)
    register = grant(agent.server)
    assert (register.source, announced(register)) == (nat.mapped, f"{PUBLIC_HOST}:41000")
    agent.wait_log("SIP/2.0 200 OK")
    agent.ready()

    nat.restart(port=5060)
    agent.advance(30)
    agent.wait_log(f"NAT IP:{PUBLIC_HOST}:5060")
    agent.advance(1)
    invite = agent.dial().invite
    assert (invite.source, announced(invite)) == (nat.mapped, PUBLIC_HOST)


def test_the_keepalive_opens_the_way_in_again(nat, behind_nat):
    agent = behind_nat()
    server = agent.server
    assert announced(grant(server)) == f"{PRIVATE_HOST}:5060"
    agent.wait_log("SIP/2.0 200 OK")
    agent.ready()

    nat.restart(port=41000)
    server.request("OPTIONS")
    agent.advance(20)
    wait_until(lambda: server.expect_nothing() or server.keepalives, "a keepalive")
    assert set(server.keepalives) == {KEEPALIVE}
    agent.call_in().hang_up()


def test_a_forwarded_port_is_announced_and_open_to_anybody(sandbox, nat, behind_nat):
    nat.forward(5060)
    agent = behind_nat("--portfwd", f"{PUBLIC_HOST}:41000", "--noalive")
    assert announced(grant(agent.server)) == f"{PUBLIC_HOST}:41000"
    agent.wait_log("SIP/2.0 200 OK")
    agent.ready()

    agent.server = Peer(sandbox, host=STUN_HOST, agent=nat.mapped)
    call = agent.call_in()
    assert call.target == f"sip:{NUMBER}@{PUBLIC_HOST}:41000"
    call.hang_up()


def test_everything_waits_for_the_first_answer_and_then_the_probe_slows_down(sandbox):
    stun = StunServer(sandbox)
    sandbox.write("/etc/hosts", "127.0.0.1 stun.test\n")
    agent = Agent(sandbox, "-x", "stun.test", "--mwi", 1, "--noalive")
    requests = []
    agent.advance(0.02)
    for _ in range(4):
        agent.advance(2.9)
        stun.expect_nothing()
        agent.advance(0.1)
        requests.append(stun.take_request())
    assert len(set(requests)) == 4
    agent.server.expect_nothing()
    assert (agent.media.connections, agent.server.keepalives) == ([], [])

    optional = attribute(0x8022, b"test")
    stun.send(response(requests[1], mapped_address("203.0.113.7", 4000) + optional))
    assert announced(grant(agent.server)) == "203.0.113.7:4000"
    agent.advance(2.1)
    agent.media.wait_connected()
    assert announced(agent.server.expect("SUBSCRIBE")) == "203.0.113.7:4000"
    agent.after(27.9, stun)
    stun.take_request()


def test_forged_and_malformed_answers_move_nothing(sandbox):
    stun = StunServer(sandbox)
    agent = Agent(sandbox, "-x", stun.address)
    agent.advance(3.1)
    request, thief = stun.take_request(), mapped_address("198.51.100.66", 666)
    whole = response(request, thief)
    noise = random.Random(1)
    useless = [response(bytes(20), thief),  # nobody asked
               response(request, b""),
               response(request, thief, kind=0x0111),
               response(request, mapped_address("198.51.100.66", 666, family=2)),
               response(request, thief + attribute(0x0022, b"must")),
               response(request, thief + b"\x80\x22\xff\xff"),
               whole.ljust(65507, b"\0"),
               *(whole[:size] for size in range(len(whole))),
               *(response(request, noise.randbytes(size)) for size in range(1, 60))]

    def send_useless():
        for datagram in useless:
            stun.send(datagram)
            agent.advance(0.001)
        agent.server.expect_nothing()

    send_useless()
    stun.send(response(request, mapped_address("203.0.113.7", 5060)))
    agent.register()
    send_useless()
    assert announced(agent.dial().invite) == "203.0.113.7"
    assert "Unknown attribute" not in agent.log()


def test_every_datagram_goes_through_the_stun_parser(registered):
    agent = registered()
    request = bytes(agent.server.request("OPTIONS"))
    agent.server.expect(200)
    length = int.from_bytes(request[2:4], "big")
    assert f"Message header length doesn't match message size: {length} - {len(request)}\n" in \
        agent.log()


@pytest.mark.parametrize("setting, used", [("STUN", True), ("stun", False), ("NONE", False)])
def test_the_traversal_setting_can_switch_stun_off(sandbox, setting, used):
    stun = StunServer(sandbox)
    agent = Agent(sandbox, source="store",
                  settings={"SIP_STUN_SERVER": stun.address, "SIP_NAT_TRAVERSAL": setting})
    agent.advance(3.1)
    assert [message.method for message in agent.server.drain()] == ([] if used else ["REGISTER"])


def test_the_ack_of_a_hold_leaves_the_media_off(discovered):
    agent = discovered()
    call = agent.call_in()
    session = agent.media.wait_session()
    session.wait_enable(ON)
    call.reinvite(sdp(host="0.0.0.0", version=2))
    agent.settle()
    assert session.enable == OFF
    call.reinvite(sdp(port=30002, version=3))
    agent.settle()
    assert (session.enable, session.channel.remote_rtp) == (ON, ("127.0.0.1", 30002))


def test_the_ack_of_a_session_refresh_leaves_the_conference_alone(discovered):
    agent = discovered()
    first = agent.call_in()
    second = agent.server.invite(NUMBER, sdp(port=30002))
    second.expect(180)
    agent.link.send("hf")
    first.expect("INVITE")
    agent.advance(0.1)
    second.expect(200)
    first.answer()
    second.ack()
    agent.settle()
    agent.link.send(":conf")
    first.expect("INVITE")
    first.answer()

    second.reinvite(sdp(port=30002))
    agent.settle()
    assert [session.enable for session in agent.media.sessions()] == [CONFERENCE] * 2


def test_a_call_held_before_its_ack_has_audio_when_taken_back(discovered):
    agent = discovered()
    call = agent.server.invite(NUMBER)
    call.expect(180)
    agent.link.send("hd")
    call.expect(200)
    agent.link.send(":hold")
    call.expect("INVITE")
    call.ack()
    call.answer()
    session = agent.media.wait_session()
    assert session.enable == OFF

    agent.link.send(":hold")
    call.expect("INVITE")
    assert (session.enable, session.channel.remote_rtp) == (ON, ("127.0.0.1", 30000))


def test_a_lost_200_or_ack_is_made_good_and_the_media_waits_for_the_ack(discovered):
    agent = discovered()
    call = agent.server.invite(NUMBER)
    call.expect(180)
    agent.link.send("hd")
    answer = call.expect(200)  # which the caller never heard, or whose ACK was lost
    session = agent.media.wait_session()
    agent.advance(1.1)
    assert [message.raw for message in agent.server.drain(repeats=True)] == [answer.raw] * 2
    assert session.enable == OFF

    call.ack()
    session.wait_enable(ON)
    agent.advance(10)
    agent.server.expect_nothing(repeats=True)


def test_keepalives_probes_and_repeats_leave_without_the_line_of_the_stacks_messages(discovered):
    """Only a message of the SIP stack logs its address a second time, as it is queued."""
    agent = discovered()
    call = agent.server.invite(NUMBER)
    call.expect(180)
    agent.link.send("hd")
    answer = call.expect(200)
    agent.advance(0.6)
    assert [message.raw for message in agent.server.drain(repeats=True)] == [answer.raw]
    call.ack()
    agent.advance(31)
    log = agent.log()
    assert all(text in log for text in ("UDP keepalive!", "stun msg sending!", "send_stored()"))
    callers = re.findall(r"^\S+:\d+:(\w+)\(\):", log, re.M)
    assert {before for before, this in zip(callers, callers[1:]) if this == "msg_send"} == \
        {"send_msg"}


def test_a_fax_call_gets_its_media_at_the_ack(discovered):
    agent = discovered("--t38")
    call = agent.server.invite(NUMBER, sdp(()).replace("audio 30000 RTP/AVP ", "image 4 udptl t38"))
    call.expect(180)
    agent.link.send("hd")
    call.expect(200)
    session = agent.media.wait_session()
    assert session.enable == OFF
    call.ack()
    session.wait_enable(ON)
    assert (session.channel.codec.name, session.channel.remote_rtp) == ("t38fax", ("127.0.0.1", 4))


def test_traffic_puts_the_keepalive_off(registered):
    agent = registered(settings={"SIP_KEEPALIVE_INTERVAL": 20})

    def keepalives_after(seconds):
        agent.advance(seconds)
        agent.server.drain()
        return len(agent.server.keepalives)

    assert [keepalives_after(seconds) for seconds in (18, 2, 20, 15)] == [0, 1, 2, 2]
    agent.server.send(b"\r\n")
    assert [keepalives_after(seconds) for seconds in (5, 20)] == [2, 3]
