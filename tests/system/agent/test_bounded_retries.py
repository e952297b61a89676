"""An answer that cannot be satisfied costs a bounded effort: every request that the agent sends
is tried a few times at the most, and the line can still place and take a call afterwards."""

import pytest

from harness.agent import LONG_EXPIRY, Agent
from harness.features import dial_target
from harness.sandbox import MARGIN
from harness.sip import unique

WATCH = 9  # seconds; the retry interval after a refused REGISTER or SUBSCRIBE is 10 s

# What the server answers instead of a challenge that can be answered, by header value.
BAD = {
    "missing": None,
    # The library drops a header that does not parse, which leaves the answer without one.
    "malformed": 'Digest realm="test", nonce="unterminated',
    "scheme": 'Basic realm="test"',
    "algorithm": 'Digest realm="test", nonce="n1", algorithm=SHA-256',
}


def challenge_header(status):
    return "WWW-Authenticate" if status == 401 else "Proxy-Authenticate"


def bad_answer(kind, status):
    def answer(server, request):
        server.reply(request, status, {challenge_header(status): BAD[kind]})
    return answer


def fresh_challenge(status):
    def answer(server, request):
        server.challenge(request, status)
    return answer


def count_requests(agent, method, answer, seconds=WATCH):
    """Answers every request of that method in that time; returns how many came."""
    count = 0
    for _ in range(int(seconds / 0.5)):
        # A storm needs no time to pass: each answer brings the next request at once.
        for _ in range(50):
            requests = [message for message in agent.server.drain()
                        if message.method == method]
            for request in requests:
                answer(agent.server, request)
            count += len(requests)
            if not requests:
                break
        agent.advance(0.5)
    return count


def registered_agent(sandbox, *options, **how):
    return Agent(sandbox, "-e", LONG_EXPIRY, *options, **how).register()


def still_works(agent):
    """The line places a call and takes one."""
    agent.link.send("hu")
    agent.advance(1)
    agent.drain()
    agent.server.drain()
    agent.call_out("300")
    agent.link.send("hu")
    agent.server.expect("BYE")
    agent.server.drain()
    agent.drain()
    call = agent.call_in()
    call.hang_up()


# Each brings about the first request of its method, and returns it; `watch` answers any others.

def first_register(agent):
    return agent.server.expect("REGISTER")


def first_invite(agent):
    agent.link.send("hd", "200")
    return agent.server.expect("INVITE")


def first_reinvite(agent):
    agent.call_out()
    agent.link.send(":hold")
    return agent.server.expect("INVITE")


def first_bye(agent):
    agent.call_out()
    agent.link.send("hu")
    return agent.server.expect("BYE")


def first_cancel(agent):
    call = agent.dial()
    call.reply(180)
    agent.link.send("hu")
    return agent.server.expect("CANCEL")


def first_refer(agent):
    call = agent.call_out()
    dial_target(agent, call)
    agent.link.send("hu")
    return agent.server.expect("REFER")


def first_notify(agent):
    agent.link.send("NTF 200 " + unique("m"))
    return agent.server.expect("NOTIFY")


def first_info(agent):
    agent.call_out()
    agent.link.send("5")
    return agent.server.expect("INFO")


def first_subscribe(agent):
    agent.advance(1 + MARGIN)
    return agent.server.expect("SUBSCRIBE")


def first_message(agent):
    agent.link.send(b"MSG 200\nHello")
    return agent.server.expect("MESSAGE")


def first_options(agent):
    agent.advance(1 + MARGIN)
    return agent.server.expect("OPTIONS")


# method: how to bring it about, the options it needs, and whether the agent answers challenges
# to it; those carry the credentials builder's own text in the log.
METHODS = {
    "REGISTER": (first_register, [], True),
    "INVITE": (first_invite, [], True),
    "re-INVITE": (first_reinvite, [], True),
    "BYE": (first_bye, [], True),
    "CANCEL": (first_cancel, [], False),
    "REFER": (first_refer, [], False),
    "NOTIFY": (first_notify, [], False),
    "INFO": (first_info, ["--obddtmf", 2], False),
    "SUBSCRIBE": (first_subscribe, ["--mwi", 1], False),
    "MESSAGE": (first_message, [], False),
    "OPTIONS": (first_options, ["--reg-mode", 1], False),
}

# After an answered challenge that is challenged again: at once and after 4 s twice (REGISTER),
# five times in a row before the call fails (INVITE and re-INVITE), once (BYE).
ANSWERED_TWICE = {"REGISTER": 3, "INVITE": 5, "re-INVITE": 5, "BYE": 1}


def cases():
    for method, (_, _, answers) in METHODS.items():
        for status in (401, 407):
            for kind in BAD:
                yield pytest.param(method, status, kind, id=f"{method}-{status}-{kind}")
            if answers:
                yield pytest.param(method, status, "twice", id=f"{method}-{status}-twice")


def wire_method(method):
    return "INVITE" if method == "re-INVITE" else method


@pytest.mark.parametrize("method, status, kind", cases())
def test_a_challenge_costs_a_bounded_effort(sandbox, method, status, kind):
    bring_about, options, answers = METHODS[method]
    if method == "REGISTER":
        agent = Agent(sandbox, "-e", LONG_EXPIRY, *options)
    else:
        agent = registered_agent(sandbox, *options)
    first = bring_about(agent)
    if kind == "twice":
        agent.server.challenge(first, status)
        followers = count_requests(agent, wire_method(method), fresh_challenge(status))
        assert followers == ANSWERED_TWICE[method]
    else:
        bad_answer(kind, status)(agent.server, first)
        assert count_requests(agent, wire_method(method), bad_answer(kind, status)) == 0
        if method == "INVITE":
            agent.link.skip_to("display LINE BUSY")
        if answers:
            # A proxy challenge is answered where there is one, and else a server challenge.
            proxy = status == 407 and BAD[kind] and kind != "malformed"
            own = "add proxy auth error!" if proxy else "add www auth error!"
            assert "create auth error!" in agent.log()
            assert method == "REGISTER" or own in agent.log()

    if method == "REGISTER":
        agent.advance(WATCH)
        agent.register()
    still_works(agent)


def test_a_minimum_expiry_that_rises_with_every_answer_is_followed_only_twice_at_once(sandbox):
    agent = Agent(sandbox, "-e", 60)

    def raise_minimum(server, request):
        server.reply(request, 423, {"Min-Expires": int(request["Expires"]) + 1})

    raise_minimum(agent.server, agent.server.expect("REGISTER"))
    assert count_requests(agent, "REGISTER", raise_minimum) == 2
    agent.advance(WATCH)
    agent.register()
    still_works(agent)
