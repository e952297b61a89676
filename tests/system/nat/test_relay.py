"""Signalling through a SOCKS5 relay."""

import random

import pytest

from harness import relay as socks
from harness.agent import LONG_EXPIRY, NUMBER, Agent
from harness.ciphers import Rc4
from harness.media import ON
from harness.relay import STEPS, Relay
from harness.sandbox import wait_until
from harness.sip import Peer, uri_of

EXIT_FAILURE = 255


@pytest.fixture
def new_relay(sandbox):
    return lambda **how: sandbox.own(Relay(**how))


def register_through(relay, agent):
    """Returns once the 200 has passed the relay's threads, which settle() does not wait for."""
    request = agent.server.expect("REGISTER")
    assert request.source == relay.public_address
    assert uri_of(request["Contact"]) == "sip:%s@%s:%d" % (NUMBER, *relay.public_address)
    agent.server.agent = request.source
    agent.server.reply(request, 200, {"Expires": LONG_EXPIRY})
    agent.wait_log("SIP/2.0 200 OK")
    wait_until(lambda: relay.keepalives == {"tcp": 1, "udp": 1}, "the first keepalives")
    return agent.ready()


def keepalive_round(relay, agent):
    """Lets 30 s pass, and the relay deal with the keepalives."""
    before = relay.keepalives.copy()
    agent.advance(30)
    wait_until(lambda: relay.keepalives - before == {"tcp": 1, "udp": 1}, "the keepalives")


@pytest.mark.parametrize("private, how, method", [
    (False, {}, socks.PASSWORD),
    (True, {}, socks.PRIVATE),
    (True, {"methods": [socks.PASSWORD], "reply_host": "0.0.0.0"}, socks.PASSWORD),
    (False, {"password": ""}, socks.PASSWORD),
])
def test_registration_and_calls(sandbox, new_relay, private, how, method):
    relay = new_relay(**how)
    agent = register_through(relay, Agent(sandbox, *relay.options(private)))
    assert relay.method == method

    call = agent.call_in()
    agent.media.wait_session().wait_enable(ON)
    call.hang_up()
    agent.link.send("hu")
    call = agent.call_out()
    agent.link.send("hu")
    assert call.accept("BYE").source == relay.public_address
    assert "relaypass" not in agent.log()


def test_no_cipher_is_applied_on_the_way_out(sandbox, new_relay):
    relay = new_relay()
    agent = Agent(sandbox, *relay.options(), *Rc4("key").options)
    assert agent.server.expect("REGISTER").source == relay.public_address


@pytest.mark.parametrize("step", STEPS)
@pytest.mark.parametrize("how, attempts", [("refuse", 5), ("close", 5), ("stall", 1)])
def test_a_failing_server_gives_way_to_the_next(sandbox, new_relay, how, step, attempts):
    bad, good = new_relay(fail=(how, step)), new_relay(host="127.0.0.10")
    agent = Agent(sandbox, *good.options(), "--relay-port", good.port,
                  "--relay-server", f"nowhere.invalid,{bad.server},{good.host}")
    if how == "stall":
        wait_until(lambda: bad.failed, "the relay to stall")
        agent.after(20, agent.server)
    register_through(good, agent)
    assert (bad.connections, good.connections) == (attempts, 1)


def test_the_fifth_attempt_may_succeed(sandbox, new_relay):
    relay = new_relay(fail=("refuse", "request"), failures=4)
    register_through(relay, Agent(sandbox, *relay.options()))


def test_without_any_relay_the_process_ends(sandbox, new_relay):
    relay = new_relay()
    agent = Agent(sandbox, *relay.options(), "--relay-passwd", "wrong",
                  "--relay-server", f"127.0.0.9:1,{relay.server}")
    assert agent.wait_exit() == EXIT_FAILURE
    assert relay.connections == 5
    assert "cannot bind relay socket!" in agent.log()
    agent.server.expect_nothing()


def test_only_the_relays_own_answers_keep_the_process_alive(sandbox, new_relay):
    relay = new_relay()
    agent = register_through(relay, Agent(sandbox, *relay.options(), "--noalive"))
    for _ in range(8):
        keepalive_round(relay, agent)

    relay.answers_keepalives = False
    stranger = Peer(sandbox, port=5071, host=relay.host, agent=relay.client)
    for _ in range(6):
        keepalive_round(relay, agent)
        stranger.send(socks.KEEPALIVE_ANSWER)
    with pytest.raises(AssertionError, match="has ended"):
        agent.advance(30)
    assert agent.wait_exit() == EXIT_FAILURE
    last_round = agent.log().rsplit("(udp)", 1)[1]
    assert "FAILED" not in last_round and "lost" not in last_round


def test_the_relays_keepalives_are_answered(sandbox, new_relay):
    relay = new_relay()
    agent = register_through(relay, Agent(sandbox, *relay.options(private=True)))
    relay.send_raw(socks.KEEPALIVE)
    wait_until(lambda: relay.keepalive_answers == {"udp": 1}, "the answer")
    relay.send_control(socks.KEEPALIVE)
    keepalive_round(relay, agent)
    assert relay.keepalive_answers == {"udp": 1, "tcp": 1}


def test_damaged_datagrams_and_those_of_strangers_are_dropped(sandbox, new_relay):
    relay = new_relay()
    agent = register_through(relay, Agent(sandbox, *relay.options()))
    server = agent.server
    header = socks.header((server.host, server.port))
    stranger = Peer(sandbox, port=5071, host=relay.host, agent=("127.0.0.1", 9))
    invite = bytes(stranger.invite().invite)

    stranger.send(header + invite, to=relay.client)
    noise = random.Random(1)
    for datagram in [invite, header.ljust(65507, b"x"),
                     *(header[:at] + b"\3" + header[at + 1:] + invite for at in range(4)),
                     *(header[:size] for size in range(11)),
                     *(noise.randbytes(size) for size in range(40))]:
        relay.send_raw(datagram)
        agent.settle()
    agent.link.expect_nothing()

    relay.send_raw(header + invite)
    stranger.expect(180)
