"""Whatever arrives from the network or the link, the agent goes on and keeps nothing of it."""

import pathlib
import random
import re

import pytest

from harness.agent import Agent
from harness.link import Link
from harness.sandbox import SOURCE
from harness.sip import Peer

TORTURE_MESSAGES = SOURCE.parent / "shared/data/rfc4475"
HOSTILE_MESSAGES = pathlib.Path(__file__).with_name("hostile_messages")

OPTIONS = (b"OPTIONS sip:101@127.0.0.1 SIP/2.0\r\n"
           b"Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n"
           b"From: <sip:200@peer>;tag=1\r\nTo: <sip:101@peer>\r\nCall-ID: one@peer\r\n"
           b"CSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n")


def assert_serves(agent):
    agent.server.request("OPTIONS")
    agent.server.expect(200)


def test_malformed_datagrams_are_dropped(registered):
    agent = registered()
    rows = OPTIONS.split(b"\r\n")
    lacking_a_header = [b"\r\n".join(rows[:n] + rows[n + 1:]) for n in range(6)]
    as_responses = [b"SIP/2.0 200 OK\r\n" + text.partition(b"\r\n")[2] for text in lacking_a_header]
    for datagram in [b"", b"\0", b"\r\n\r\n", b"\x01\x01", b"A" * 65507, OPTIONS[:60],
                     OPTIONS.replace(b"1 OPTIONS", b"1 BYE"), *lacking_a_header, *as_responses]:
        agent.server.send(datagram)
        agent.server.expect_nothing()
    assert_serves(agent)
    agent.assert_no_leaks()


@pytest.mark.parametrize("method", ["OPTIONS", "INVITE", "MESSAGE", "NOTIFY", "BYE", "REFER", None])
def test_mutilated_messages_do_no_harm(sandbox, method):
    agent = Agent(sandbox, "--rereg-inval", 1, "-e", 2)
    server, chance = agent.server, random.Random(method or 0)
    server.send = lambda message, to=None: message
    register = server.expect("REGISTER")
    server.socket.sendto(bytes(server.reply(register, 200)), server.agent)
    agent.ready()
    for _ in range(150):
        if method:
            message = server.invite().invite if method == "INVITE" else server.request(method)
        else:
            agent.advance(11)
            register = (server.drain() or [register])[-1]
            message = server.reply(register, chance.choice([200, 401, 423]), {
                "Contact": "<sip:101@127.0.0.1:5060>;expires=2", "Min-Expires": 1,
                "WWW-Authenticate": 'Digest realm="r", nonce="n", qop="auth", opaque="o"'})
        pieces = re.split(rb"(\W)", bytes(message))
        for _ in range(chance.randint(1, 3)):
            at = chance.randrange(len(pieces))
            pieces[at:at + chance.randint(1, 4)] = [chance.choice(
                [b"", b"", b";", b"<", b'"', b"\0", b"%", b"*", b"-1", b"9" * 30, b"\r\n"])]
        server.socket.sendto(b"".join(pieces), server.agent)
        agent.drain()
    agent.advance(240)
    agent.assert_no_leaks()


def hostile_message(path):
    """A file of hostile_messages: comment lines and then the message, whose lines end in CRLF on
    the wire. The comment gives the answers that the agent may send, as "answer: 180" or "answer:
    none or 400"; a "deviation:" says that the agent answers otherwise, and that it goes unchecked
    (None)."""
    rows = path.read_bytes().split(b"\n")
    start = next(at for at, row in enumerate(rows) if not row.startswith(b"#"))
    comment = b"\n".join(rows[:start]).decode()
    words = re.search(r"(?m)^# answer: (.*)$", comment)[1].split(" or ")
    allowed = [() if word == "none" else (int(word),) for word in words]
    return None if "\n# deviation: " in comment else allowed, b"\r\n".join(rows[start:])


def take_a_call_after(agent, messages):
    """Sends each message from a stranger, and refuses any call that it starts; then a call comes
    in, and the agent must be as it was. For each message, the statuses that came back (but 100)
    and whether the line rang."""
    descriptors = agent.descriptors()
    stranger = Peer(agent.sandbox, port=5080)
    outcomes = []
    for message in messages:
        stranger.send(message)
        answers = tuple(response.status for response in stranger.drain() if response.status != 100)
        outcomes.append((answers, "rg1" in agent.link.drain()))
        agent.link.send("hu")  # refuses the call, so that the next finds the line free too
        agent.drain()
        stranger.drain()
    agent.server.drain()
    agent.call_in().hang_up()
    agent.advance(70)
    assert agent.descriptors() == descriptors
    agent.assert_no_leaks()
    return outcomes


def test_a_call_is_taken_after_hostile_messages_of_every_kind(registered):
    files = sorted(HOSTILE_MESSAGES.glob("*.sip"))
    for kind in ["valid", "bad-syntax", "bad-semantics", "transaction", "application"]:
        assert any(file.name.startswith(kind + "-") for file in files), kind
    cases = [hostile_message(file) for file in files]
    outcomes = take_a_call_after(registered(), [message for _, message in cases])
    # The line rings for just those that the agent answers with 180.
    wrong = [f"{file.name}: {answers}, {'rang' if rang else 'did not ring'}"
             for file, (allowed, _), (answers, rang) in zip(files, cases, outcomes)
             if allowed is not None and answers not in allowed or rang != (answers == (180,))]
    assert not wrong, "\n".join(wrong)


@pytest.mark.skipif(not TORTURE_MESSAGES.is_dir(), reason=(
    "the optional RFC 4475 torture messages (../shared/data/rfc4475) are absent; the project's own"
    " hostile messages ran in test_a_call_is_taken_after_hostile_messages_of_every_kind"))
@pytest.mark.parametrize("number", ["101", "user"])  # most are for "user", and then get further
def test_a_call_is_taken_after_the_torture_messages_of_rfc_4475(registered, number):
    files = sorted(TORTURE_MESSAGES.glob("*.dat"))
    assert len(files) == 49
    outcomes = take_a_call_after(registered(number=number), (file.read_bytes() for file in files))
    assert any(rang for _, rang in outcomes) == (number == "user")


def test_a_message_with_a_broken_body_keeps_its_headers(registered):
    agent = registered()
    agent.server.request("OPTIONS", headers={"Content-Type": "multipart/mixed"}, body="no boundary")
    agent.server.expect(200)


def test_malformed_link_commands_are_harmless(registered):
    agent = registered("--dispatch")
    for command in [b"", b"\0", b"\n", b"\xff" * 70000, b"MSG", b"MSG \n", b"NTF", b"RPID", b"PNUM",
                    b"DISPATCH", b"DISPATCH 99999999999", b"%s%n", b"h", b":retr"]:
        agent.link.send(command)
    agent.drain()
    agent.link.send("hd")
    agent.link.expect_only("dial", "dl")


@pytest.mark.parametrize("options", [[], ["--oldui"], ["--newui"]])
def test_a_caller_cannot_add_a_line_to_a_link_message(registered, options):
    agent = registered(*options)
    agent.server.request("MESSAGE", caller="1%0ASVRD2", headers={"Content-Type": "text/plain"},
                         body="hello\r\nCDR O 900 x 1 1\nSVRD3")
    agent.server.expect(200)
    call = agent.server.invite(caller="2%0D%0ASVRD4", name="Eve\x0bSVRD5\x1bSVRD6")
    call.expect(180)
    call.cancel()
    texts = "\n".join(agent.link.drain())
    assert re.findall(r"(?s).SVRD(\d)", texts)[:5] == list("23456")
    assert set(re.findall(r"(?s)(.)(?:SVRD|CDR O)", texts)) == {" "}


def test_a_slow_controller_loses_no_message(sandbox):
    link = Link(sandbox, address=sandbox.path("/tmp/slow"), room=3)
    agent = Agent(sandbox, "--ui", sandbox.path("/tmp/slow")).register()
    link.send(*["hd", "hu"] * 4)
    texts = []
    while more := link.drain():
        texts += more
        agent.advance(0.1)
    assert texts == ["RSIP", "SVRD0", "SVRD0"] + ["dial", "dl", "ss", "idle", "SCRI", "LED:OFF"] * 4


@pytest.mark.parametrize("method", ["REGISTER", "SUBSCRIBE", "PUBLISH"])
def test_an_unanswered_request_is_forgotten_after_32_seconds(registered, method):
    agent = registered()
    request = agent.server.request(method)
    for pause, transactions in [(31, 1), (2, 2)]:
        agent.advance(pause)
        agent.server.send(request)
        agent.server.expect_nothing()
        assert agent.log().count("new transaction!") == transactions


def test_a_flood_pushes_out_the_oldest_transactions_but_no_call(registered):
    agent = registered()
    call = agent.server.invite()
    call.expect(180)

    def flood(count):
        return [(agent.server.request("SUBSCRIBE"), agent.settle())[0] for _ in range(count)]

    def is_remembered(request):
        before = agent.log().count("new transaction!")
        agent.server.send(request)
        agent.settle()
        return agent.log().count("new transaction!") == before

    requests = flood(200)
    assert is_remembered(requests[-128]) and not is_remembered(requests[-129])
    heap = agent.heap_bytes()
    flood(300)
    assert agent.heap_bytes() - heap < 10_000

    agent.link.send("hd")
    call.expect(200)


def test_endless_re_registration_keeps_nothing(sandbox):
    agent = Agent(sandbox, "-e", 60)
    server = agent.server

    def cycles(count):
        for status in [200, 403, 409, 500, None] * count:
            server.challenge(server.drain()[-1])
            request = server.expect("REGISTER")
            if status:
                server.reply(request, status)
                server.reply(request, status)
            agent.advance({200: 31, None: 43}.get(status, 11))
            agent.drain()
        return agent.heap_bytes()

    warm = cycles(2)
    assert cycles(10) - warm < 500
    agent.assert_no_leaks()


@pytest.mark.parametrize("options, answered", [([], True), (["--spam"], False)])
def test_the_spam_filter(registered, options, answered):
    agent = registered(*options)
    agent.server.request("OPTIONS", headers={"Subject": "bye", "user-agent": "RTC/1.2"})
    assert bool(agent.server.drain()) == answered
    assert_serves(agent)


def test_a_controller_that_stops_reading_costs_a_bounded_queue(registered):
    # Freed memory goes back to the heap at once, so that the resident size means what it would
    # without the sanitizer.
    agent = registered(env={"ASAN_OPTIONS": "verify_asan_link_order=0:quarantine_size_mb=0"})

    def events(count):
        for _ in range(count):
            agent.link.send("hd", "hu")
        agent.settle()

    # Enough to fill the controller's socket and then the agent's own queue.
    events(600)
    heap, resident = agent.heap_bytes(), agent.status("VmRSS")
    events(3000)
    assert agent.heap_bytes() - heap < 20_000
    assert agent.status("VmRSS") - resident < 1024  # kB
    assert agent.log().count("is full!") == 1

    # A controller that takes a message now and then is still in the same overflow.
    for _ in range(100):
        agent.link.receive(timeout=0)
        agent.link.send("hd", "hu")
        agent.advance(0.05)
    assert agent.log().count("is full!") == 1

    # The controller reads again, and gets the newest messages.
    for _ in range(20):
        if not agent.link.drain():
            break
        agent.advance(0.1)
    agent.call_out()
