"""Signalling under the six ciphers, against a softswitch with ciphering of its own."""

import random
import re

import pytest

from harness.agent import LOGIN, LONG_EXPIRY, NUMBER, PASSWORD, Agent
from harness.ciphers import Avs, Et263, Fast, N2c, Rc4, Vos
from harness.media import ATTRIBUTE, ENABLE, OFF, ON
from harness.sandbox import wait_until
from harness.sip import KEEPALIVE, Peer, check_digest, sdp

MAC = "00:11:22:33:44:55"
RC4, VOS, FAST = Rc4("rc4 key"), Vos({NUMBER: PASSWORD}), Fast()
CIPHERS = {"rc4": RC4, "vos": VOS, "avs": Avs(), "fast": FAST, "et263": Et263(), "n2c": N2c()}
VARIANTS = {"rc4-no-key": Rc4(), "et263-2": Et263(2, 41), "et263-3": Et263(3, 9999),
            "et263-4": Et263(4, 7)}


def each(ciphers):
    return pytest.mark.parametrize("cipher", ciphers.values(), ids=ciphers)


def start(sandbox, cipher, *options, **settings):
    return Agent(sandbox, *cipher.options, *options, server=Peer(sandbox, cipher=cipher),
                 settings=settings)


def with_key(key_type):
    return sdp().replace("a=", f"k={key_type}\r\na=", 1) if key_type else sdp()


def attributes_at_each_enable(session):
    """For each time the channel was switched on, the attributes set since it was last switched."""
    session.wait_enable(ON)
    told, since = [], []
    for request in session.requests:
        if request.type == ATTRIBUTE:
            since.append((request.name, request.value))
        elif request.type == ENABLE:
            if request.enable == ON:
                told.append(since)
            since = []
    return told


def assert_told_before_each_enable(session, attributes):
    """The whole list, in its order, and again as often as it was set, before each switch on."""
    for since in attributes_at_each_enable(session):
        times = len(since) // len(attributes) if attributes else 0
        assert since == attributes * max(times, 1 if attributes else 0)


@each(CIPHERS | VARIANTS)
def test_registration_and_a_call_each_way(sandbox, cipher):
    def attributes(call):
        if cipher is VOS:
            return [("callReferenceValue", str(ord(call.call_id[0]))), ("crypt", "VOS2000")]
        return [("crypt", "N2C")] if isinstance(cipher, N2c) else []

    agent = start(sandbox, cipher, **{"MAC0%-": MAC})
    server, mac = agent.server, MAC if cipher is FAST else None
    server.challenge(server.expect("REGISTER"))
    register = server.expect("REGISTER")
    check_digest(register, LOGIN, PASSWORD)
    assert register["MAC"] == mac
    server.reply(register, 200, {"Expires": LONG_EXPIRY})
    agent.ready()

    call = agent.call_out()
    assert call.invite["MAC"] == mac
    assert call.invite.sdp.values("k") == (["X-ACrypt"] if cipher is FAST else [])
    assert_told_before_each_enable(agent.media.wait_session(0), attributes(call))
    agent.link.send("hu")
    call.accept("BYE")

    call = agent.call_in()
    assert_told_before_each_enable(agent.media.wait_session(1), attributes(call))
    call.hang_up()

    agent.advance(20)
    server.expect_nothing()
    # VOS has no number to key a keepalive by.
    frames = server.keepalives
    assert {frame if cipher is VOS else cipher.decipher(frame) for frame in frames} == {KEEPALIVE}
    assert not any(secret in agent.log() for secret in (PASSWORD, RC4.key))


@pytest.mark.parametrize("cipher, offered, answered, attributes", [
    (FAST, "X-ACrypt", ["X-ACrypt"], [("crypt", "X-ACrypt")]),
    (FAST, "clear:abc", [], [("crypt", "")]),
    (RC4, "X-ACrypt", [], []),
])
def test_the_media_is_scrambled_when_both_ends_name_the_fast_cipher(sandbox, cipher, offered,
                                                                    answered, attributes):
    agent = start(sandbox, cipher).register()
    call = agent.call_in(body=with_key(offered))
    assert call.final.sdp.values("k") == answered
    assert_told_before_each_enable(agent.media.wait_session(0), attributes)
    call.hang_up()
    agent.link.send("hu")

    agent.call_out(answer=with_key(offered))
    assert_told_before_each_enable(agent.media.wait_session(1), attributes)


def test_with_several_ciphers_the_media_hears_of_fast_then_vos_then_n2c(sandbox):
    class Several:
        options = [*FAST.options, *VOS.options, *N2c().options]
        encipher, decipher = VOS.encipher, FAST.decipher  # received under VOS, sent under fast

    agent = start(sandbox, Several).register()
    call = agent.call_in(body=with_key("X-ACrypt"))
    agent.link.send(":hold")
    call.expect("INVITE")
    call.answer(with_key("X-ACrypt"))
    agent.link.send(":hold")
    call.expect("INVITE")
    call.answer(with_key("X-ACrypt"))
    session = agent.media.wait_session(0)
    wait_until(lambda: session.enables() == [ON, OFF, ON], "the call to be taken back")
    assert len(attributes_at_each_enable(session)) == 2
    assert_told_before_each_enable(session, [
        ("crypt", "X-ACrypt"), ("callReferenceValue", str(ord(call.call_id[0]))),
        ("crypt", "VOS2000"), ("crypt", "N2C")])


@pytest.mark.parametrize("initial", [{}, {"MAC0%-": ""}], ids=["absent", "empty"])
def test_the_mac_header_is_read_anew_for_a_reinvite_and_left_out_without_a_value(sandbox, initial):
    agent = start(sandbox, FAST, **initial).register()
    call = agent.call_out()
    assert call.invite["MAC"] is None
    sandbox.syscfg("set", "MAC0%-", "66:77:88:99:aa:bb")
    agent.link.send(":hold")
    assert call.expect("INVITE")["MAC"] == "66:77:88:99:aa:bb"


def test_vos_keys_each_number_by_its_own_password(sandbox):
    cipher = Vos({NUMBER: PASSWORD, "102": "other", "103": ""})
    agent = start(sandbox, cipher, "--mul-num", "--u2", "102", "--p2", "other", "--u3", "103")
    agent.advance(1)
    registers = [agent.server.expect("REGISTER") for _ in range(3)]
    assert {(each.from_user, cipher.number_of(each.datagram)) for each in registers} == \
        {(number, number) for number in cipher.passwords}
    agent.server.request("OPTIONS", "102")
    assert cipher.number_of(agent.server.expect(200).datagram) == "102"


def logged(agent):
    """Each line of the log that has a head, as (function, text)."""
    return re.findall(r"^\S+:\d+:(\w+)\(\):(.*)$", agent.log(), re.M)


def test_vos_logs_the_release_of_each_key_and_both_failures_of_a_datagram_that_is_no_sip(sandbox):
    agent = start(sandbox, VOS).register()
    agent.advance(10)  # a keepalive, which is no SIP message and so belongs to no number
    lines = logged(agent)
    keyed = [at for at, line in enumerate(lines) if line[0] == "vos_encrypt" and
             line[1].startswith("ID=") or line == ("vos_parse", f"identifier = {NUMBER}")]
    release = ("vos_crypt_release", "CHECKPOINT")
    assert len(keyed) >= 2  # the REGISTER and its answer
    assert all(lines[at + 1:at + 3] == [release] * 2 for at in keyed)
    assert [line for line in lines if line[0] == release[0]] == [release] * 2 * len(keyed)
    failed = [at for at, line in enumerate(lines) if line[1] == "FUNCTION FAILED"]
    assert [lines[at][0] for at in failed] == ["get_vos_id_by_msg", "vos_encrypt"]
    assert failed[1] == failed[0] + 1


@pytest.mark.parametrize("switched_on, sent, received", [
    ("fast rc4 et263 vos avs n2c", "fast", "et263"),
    ("fast rc4 vos avs n2c", "fast", "vos"),
    ("rc4 et263 vos avs n2c", "rc4", "et263"),
    ("et263 vos avs n2c", "et263", "et263"),
    ("vos avs n2c", "vos", "vos"),
    ("avs n2c", "avs", "avs"),
    ("rc4 n2c", "rc4", "n2c"),
    ("fast rc4", "fast", "rc4"),
])
def test_sending_and_receiving_have_their_own_precedence(sandbox, switched_on, sent, received):
    class Both:
        options = [word for name in switched_on.split() for word in CIPHERS[name].options]
        encipher, decipher = CIPHERS[received].encipher, CIPHERS[sent].decipher

    start(sandbox, Both).register().call_in()


@each(CIPHERS)
def test_damaged_frames_are_dropped(sandbox, cipher):
    agent = start(sandbox, cipher).register()
    server = agent.server
    plain = bytes(Peer(sandbox, port=5071, agent=("127.0.0.1", 9)).invite().invite)
    frame, noise = cipher.encipher(plain), random.Random(1)
    damaged = [*(frame[:size] for size in [*range(40), len(frame) // 2]),
               *(frame[:keep] + noise.randbytes(len(frame) - keep) for keep in range(16)),
               *(noise.randbytes(size) for size in (65504, 65507)),
               b"KS\0\0\0\1\0\5\0\xff101"]  # a VOS identifier that runs past the end
    if cipher is not RC4 and not isinstance(cipher, Et263):  # those two frame nothing
        damaged += [frame[:-1], frame + b"\0", frame.ljust(65507, b"\0")]
    for datagram in damaged:
        server.socket.sendto(datagram, server.agent)
        agent.settle()
    agent.link.expect_nothing()
    agent.call_in().hang_up()
    agent.assert_no_leaks()


@each({name: CIPHERS[name] for name in ("vos", "avs", "n2c")})
def test_plain_sip_is_still_understood(sandbox, cipher):
    agent = start(sandbox, cipher).register()
    agent.server.cipher = None
    agent.server.request("OPTIONS")
    agent.server.cipher = cipher
    agent.server.expect(200, "OPTIONS")


OWN_KEY = "00112233445566778899AABBccddeeff"
OWN_AVS = random.Random(1).randbytes(4096)
OWN_N2C = bytes(random.Random(1).sample(range(256), 256))


def stored(sandbox, value):
    """A table is given by the path of its file."""
    return sandbox.write("/etc/table", value) if isinstance(value, bytes) else value


@pytest.mark.parametrize("cipher, setting, value", [
    (Fast(OWN_KEY), "SIP_FAST_KEY", OWN_KEY),
    (Avs(OWN_AVS), "SIP_AVS_TABLE", OWN_AVS),
    (N2c(OWN_N2C), "SIP_N2C_TABLE", OWN_N2C),
    (RC4, "SIP_FAST_KEY", "bad, but of a cipher that is off"),
    (FAST, "SIP_FAST_KEY", ""),  # an empty setting is none, and the built-in one applies
    (Avs(), "SIP_AVS_TABLE", ""),
    (N2c(), "SIP_N2C_TABLE", ""),
], ids=["fast", "avs", "n2c", "unused", "fast-empty", "avs-empty", "n2c-empty"])
def test_the_softswitchs_key_or_table_is_used(sandbox, cipher, setting, value):
    agent = start(sandbox, cipher, **{setting: stored(sandbox, value)}).register()
    agent.call_in()
    assert OWN_KEY.lower() not in agent.log().lower()


@pytest.mark.parametrize("name, setting, value", [
    ("fast", "SIP_FAST_KEY", OWN_KEY[:-1]),
    ("avs", "SIP_AVS_TABLE", "/no/such/file"),
    ("n2c", "SIP_N2C_TABLE", bytes(256)),
], ids=["fast", "avs", "n2c"])
def test_a_bad_key_or_table_stops_the_start(sandbox, name, setting, value):
    agent = start(sandbox, CIPHERS[name], **{setting: stored(sandbox, value)})
    agent.wait_log("App init error!")
    agent.advance(60)
    agent.server.expect_nothing()
    assert setting in agent.log() and OWN_KEY[:-1] not in agent.log()
