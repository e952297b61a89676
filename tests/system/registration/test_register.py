"""One account: what a REGISTER looks like, and what each answer to it leads to."""

import calendar
import re
import time

import pytest

from harness.agent import LOGIN, PASSWORD, Agent
from harness.link import NEWUI_GREETING, REGISTER_REPORT, state_message
from harness.sip import Peer, check_digest

OURS = "<sip:101@127.0.0.1:5060>"


def next_register(agent, after):
    agent.settle()
    if after:
        agent.after(after, agent.server)
    return agent.server.expect("REGISTER")


def test_the_request_on_the_wire(sandbox):
    agent = Agent(sandbox)
    first = agent.server.expect("REGISTER")
    assert re.sub(r"(z9hG4bK|tag=|Call-ID: )\d+", r"\1N", first.raw.decode()).split("\r\n") == [
        "REGISTER sip:127.0.0.1:5070 SIP/2.0",
        "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKN",
        "From: sip:101@127.0.0.1;tag=N",
        "To: sip:101@127.0.0.1",
        "Call-ID: N@127.0.0.1:5060",
        "CSeq: 2 REGISTER",
        f"Contact: {OURS};expires=300",
        "Max-Forwards: 30",
        "User-Agent: Varn SIP",
        "Expires: 300",
        "Content-Length: 0", "", ""]

    agent.server.reply(first, 200)
    second = next_register(agent, after=150)
    assert (second.call_id, second.cseq) == (first.call_id, 3)
    assert second.branch != first.branch and second.from_tag != first.from_tag


@pytest.mark.parametrize("options, granted, refresh, then_asks", [
    ([], {"Expires": 3600}, 1800, 3600),
    ([], {"Expires": 60, "Contact": f"{OURS};expires=90"}, 30, 60),
    ([], {"Contact": ["<sip:101@10.0.0.9:5080>;expires=20", "<sip:101@127.0.0.1>;expires=90"]},
     45, 90),
    ([], {"Contact": ["<sip:101@127.0.0.1:5060>", "<sip:101@127.0.0.1>;expires=90"]}, 150, 300),
    ([], {"Contact": ["<sip:101@127.0.0.1:05060>;expires=20", "<sip:101@127.0.0.1>;expires=90"]},
     45, 90),
    (["-e", 3600, "--exp-mode", 1], {"Expires": 7200}, 1080, 3600),
    (["--exp-mode", 1], {"Expires": 200}, 100, 200),
    (["--rereg-inval", 7], {"Expires": 0}, 7, 300),
], ids=["header", "header first", "our contact", "our first contact", "our port as written",
        "exp-mode long", "exp-mode short", "zero"])
def test_refresh(sandbox, options, granted, refresh, then_asks):
    agent = Agent(sandbox, *options)
    agent.server.reply(agent.server.expect("REGISTER"), 200, granted)
    request = next_register(agent, after=refresh)
    assert request["Contact"] == f"{OURS};expires={then_asks}"
    assert request["Expires"] == (None if "--exp-mode" in options else str(then_asks))


def test_an_expiry_of_0_asks_for_none_and_waits_the_retry_interval(sandbox):
    agent = Agent(sandbox, "-e", 0, "--rereg-inval", 15)
    request = agent.server.expect("REGISTER")
    assert (request["Contact"], request["Expires"]) == (OURS, None)
    agent.server.reply(request, 200)
    request = next_register(agent, after=15)
    assert (request["Contact"], request["Expires"]) == (OURS, None)


@pytest.mark.parametrize("expiry", [8_589_935, 2**31 - 1, 10**30])
def test_a_huge_expiry_does_not_wrap_round(sandbox, expiry):
    agent = Agent(sandbox)
    agent.server.reply(agent.server.expect("REGISTER"), 200, {"Expires": expiry})
    agent.advance(1000)
    agent.server.expect_nothing()


@pytest.mark.parametrize("status, challenge, qop", [
    (401, {}, None),
    (401, {"realm": None}, None),
    (401, {"qop": "auth,auth-int", "opaque": "abc", "algorithm": "MD5"}, "auth"),
    (407, {"qop": "auth-int,auth"}, "auth-int"),
    (407, {"qop": "token"}, None),
    (401, {"qop": "auth", "algorithm": "MD5-SESS"}, "auth"),
])
def test_a_challenge_is_answered_once(sandbox, status, challenge, qop):
    agent = Agent(sandbox)
    nonce = agent.server.challenge(agent.server.expect("REGISTER"), status, **challenge)
    request = agent.server.expect("REGISTER")
    header = "Authorization" if status == 401 else "Proxy-Authorization"
    given = check_digest(request, LOGIN, PASSWORD, header)
    assert (given["uri"], given["nonce"]) == ("sip:127.0.0.1:5070", nonce)
    assert (given.get("qop"), given.get("nc")) == (qop, qop and "00000001")
    assert [given.get(name) for name in ("opaque", "algorithm")] == \
        [challenge.get(name) for name in ("opaque", "algorithm")]

    agent.server.reply(request, 200)
    assert header not in next_register(agent, after=150)


def test_success_ends_the_back_off(sandbox):
    agent = Agent(sandbox, "--rereg-inval", 25)
    for pause in [0, 0, 4, 4, 4, 4, 25]:
        agent.server.challenge(next_register(agent, after=pause))
    agent.server.reply(next_register(agent, after=25), 200)
    agent.server.challenge(next_register(agent, after=150))
    next_register(agent, after=0)


def test_interval_too_brief(sandbox):
    agent = Agent(sandbox)
    agent.server.reply(agent.server.expect("REGISTER"), 423, {"Min-Expires": 600})
    request = agent.server.expect("REGISTER")
    assert request["Expires"] == "600"
    agent.server.reply(request, 200, {"Expires": 100})  # below the minimum, so not believed
    assert next_register(agent, after=300)["Expires"] == "600"


def test_a_refresh_found_too_brief_leaves_the_account_registered(sandbox):
    """Even when the minimum is no more than we asked for, and so the retry waits."""
    agent = Agent(sandbox)
    agent.server.reply(agent.server.expect("REGISTER"), 200, {"Expires": 60})
    agent.server.reply(next_register(agent, after=30), 423, {"Min-Expires": 60})
    agent.ready()
    agent.dial()
    assert agent.link.drain()[:2] == ["dial", "dl"]


# The minimum that a 423 gives, even one no higher than we asked for, is what a later grant may not
# go below; a 423 that gives none leaves it as it was.
@pytest.mark.parametrize("headers, logged, refresh, then_asks", [
    ({"Min-Expires": 60}, ["min-expires=60"], 30, 60),
    ({"Expires": 60}, ["min-expires=60"], 30, 60),
    ({}, [], 15, 30),
], ids=["Min-Expires", "Expires", "neither"])
def test_a_refresh_found_too_brief_keeps_the_minimum(sandbox, headers, logged, refresh, then_asks):
    agent = Agent(sandbox, "--rereg-inval", 20)
    agent.server.reply(agent.server.expect("REGISTER"), 200, {"Expires": 60})
    agent.server.reply(next_register(agent, after=30), 423, headers)
    request = next_register(agent, after=20)
    assert request["Expires"] == "60"
    agent.server.reply(request, 200, {"Expires": 30})
    assert next_register(agent, after=refresh)["Expires"] == str(then_asks)
    assert agent.said("min-expires=") == logged


# A transaction ends 5 s after its final response.
@pytest.mark.parametrize("options, status, headers, pause, texts", [
    ([], 403, {}, 10, []),
    ([], 302, {}, 10, []),
    ([], 503, {}, 10, []),
    ([], 409, {}, 10, ["LOGOUT"]),
    (["--reg_409_ignore"], 409, {}, 150, []),
    (["--rereg-inval", 20], 423, {"Min-Expires": 300}, 20, []),
    (["--rereg-inval", 20], 423, {"Min-Expires": "soon"}, 20, []),
])
def test_a_refusal_is_tried_again(sandbox, options, status, headers, pause, texts):
    agent = Agent(sandbox, *options)
    agent.server.reply(agent.server.expect("REGISTER"), status, headers)
    assert next_register(agent, after=pause)["Expires"] == "300"
    agent.link.expect_only("RSIP", *texts)


@pytest.mark.parametrize("options, greeting, up, down, out", [
    ([], ["RSIP"], ["SVRD0", "SVRD0"], ["RSIP"], ["logout"]),
    (["--oldui"], [], ["LOGIN"], ["FAIL"], []),
    (["--newui"], [NEWUI_GREETING], [state_message("IDLE"), REGISTER_REPORT],
     [state_message("IDLE-ERROR")], [state_message("LOGOUT"), REGISTER_REPORT]),
], ids=["standard", "oldui", "newui"])
def test_what_every_line_is_told(sandbox, options, greeting, up, down, out):
    agent = Agent(sandbox, *options, lines=2)
    server = agent.server
    server.reply(server.expect("REGISTER"), 200)
    assert agent.drain() == [greeting + up] * 2
    assert [data.endswith(b"\0") for data in agent.link.datagrams] == \
        [False] * len(greeting) + [True] * len(up)

    server.reply(next_register(agent, after=150), 200)
    assert agent.drain() == [up] * 2

    # One time-out is forgiven, the second is not.
    next_register(agent, after=150)
    next_register(agent, after=32 + 10)
    agent.after(32, agent.link)
    assert agent.drain() == [down] * 2
    agent.advance(10)
    server.reply(server.expect("REGISTER"), 200)
    assert agent.drain() == [up] * 2

    agent.link.send(":logout")
    request = server.expect("REGISTER")
    assert (request["Contact"], request["Expires"]) == (f"{OURS};expires=0", "0")
    server.reply(request, 200)
    agent.link.expect_only(*out)
    agent.advance(600)
    server.expect_nothing()

    agent.link.send(":login")
    server.reply(server.expect("REGISTER"), 200)
    agent.link.expect_only("login", *(down if "--newui" in options else []), *up)


def test_lifting_the_handset_before_and_after_registration(sandbox):
    agent = Agent(sandbox)
    request = agent.server.expect("REGISTER")
    agent.link.send("hd", "200")
    agent.link.expect_only("RSIP", "idle", "bz", "ss", "display NOT REGISTERED", "bz")
    agent.server.reply(request, 200)
    agent.link.expect_only("SVRD", "dial", "dl", "SVRD0")
    agent.advance(150 + 32 + 10 + 32 + 1)
    agent.link.expect_only("RSIP", "idle", "bz")


def test_mode_2_reports_a_failed_registration(sandbox):
    agent = Agent(sandbox, "--newui", "--mode", 2)
    agent.link.drain()
    agent.after(32, agent.link)
    agent.link.expect_only(state_message("REGISTRY-FAIL"))


@pytest.mark.parametrize("status", [None, 403, 409, 423, 503])
def test_a_failed_log_out_is_given_up_and_never_registers_again(registered, status):
    agent = registered()
    agent.link.send(":logout")
    request = agent.server.expect("REGISTER")
    if status:
        agent.server.reply(request, status, {"Min-Expires": 60})
    agent.after(5 if status else 32, agent.link)
    agent.link.expect_only("LOGOUT")
    agent.advance(600)
    agent.server.expect_nothing()


def test_a_log_in_overtakes_a_log_out(registered):
    agent = registered()
    agent.link.send(":logout")
    leaving = agent.server.expect("REGISTER")
    agent.link.send(":login")
    returning = agent.server.expect("REGISTER")
    assert returning["Expires"] != "0"
    agent.server.reply(leaving, 200)
    agent.server.reply(returning, 200)
    agent.link.expect_only("login", "SVRD0", "SVRD0")


def test_login_mode_asks_for_a_missing_login(sandbox):
    agent = Agent(sandbox, "--login-logout", "-l", "")
    agent.server.challenge(agent.server.expect("REGISTER"))
    agent.link.expect_only("RSIP", "AUTH")
    assert "Authorization" not in next_register(agent, after=120)


@pytest.mark.parametrize("challenged, text", [(False, "ERRID"), (True, "REAUTH")])
def test_login_mode_reports_the_third_refusal(sandbox, challenged, text):
    agent = Agent(sandbox, "--login-logout")
    for pause, texts in [(0, ["RSIP"]), (10, []), (10, [text])]:
        request = next_register(agent, after=pause)
        if challenged:
            agent.server.challenge(request)
            request = agent.server.expect("REGISTER")
        agent.server.reply(request, 403)
        agent.link.expect_only(*texts)


@pytest.mark.parametrize("options", [["--pmode", 1], ["--pmode", 1, "--pmode", 2]])
def test_provider_mode_1_first_removes_all_bindings(sandbox, options):
    agent = Agent(sandbox, *options)
    request = agent.server.expect("REGISTER")
    assert (request["Contact"], request["Expires"]) == ("*", "0")
    agent.server.challenge(request)
    request = agent.server.expect("REGISTER")
    assert (request["Contact"], request["Expires"]) == (OURS, "300")
    agent.server.reply(request, 200)
    assert next_register(agent, after=150)["Contact"] == f"{OURS};expires=300"


@pytest.mark.parametrize("options, uri", [([], "sip:101@127.0.0.1:5070"),
                                          (["--link-test"], "sip:127.0.0.1:5070")])
def test_reg_mode_keeps_the_challenge_and_sends_options(sandbox, options, uri):
    sandbox.write("/etc/hosts", "10.1.2.3 home.test\n")
    agent = Agent(sandbox, "--reg-mode", 1, "--domain", "home.test", *options)
    server = agent.server
    server.challenge(server.expect("REGISTER"))
    register = server.expect("REGISTER")
    assert register["To"] == "sip:101@10.1.2.3"
    server.reply(register, 200)
    for pause, cseq in [(1, 4), (90, 5)]:
        agent.after(pause, server)
        request = server.expect("OPTIONS")
        assert (request.uri, request.call_id, request.cseq) == (uri, register.call_id, cseq)
        server.reply(request, 200)
    agent.advance(60)
    check_digest(server.expect("REGISTER"), LOGIN, PASSWORD)


@pytest.mark.parametrize("options, route", [([], "<sip:127.0.0.2:5080;lr>"), (["-r", 1], None),
                                            (["-r", -1], None), (["-r", 0], "<sip:127.0.0.2:5080;lr>")])
def test_an_outbound_proxy_gets_the_requests(sandbox, options, route):
    proxy = Peer(sandbox, 5080, "127.0.0.2")
    Agent(sandbox, "-s", "unknown.test", "--obdproxy", proxy.address, *options)
    request = proxy.expect("REGISTER")
    assert (request.uri, request["Route"]) == ("sip:unknown.test", route)


@pytest.mark.parametrize("options, date, year", [
    (["--update-systime"], "Sat, 01 Jan 2000 00:00:00 GMT", 2000),
    (["--update-systime"], "Mon, 01 Jan 2035 00:00:00 GMT", 2035),
    (["--update-systime"], "the day after tomorrow", None),
    ([], "Sat, 01 Jan 2000 00:00:00 GMT", None),
])
def test_the_servers_date_sets_the_clock_and_moves_no_timer(sandbox, options, date, year):
    agent = Agent(sandbox, *options, env={"TZ": "EST5"})
    wanted = calendar.timegm((year, 1, 1, 0, 0, 0)) if year else agent.wall_clock()
    agent.server.reply(agent.server.expect("REGISTER"), 200, {"Date": date})
    assert agent.wall_clock() == pytest.approx(wanted, abs=1)
    next_register(agent, after=150)


@pytest.mark.parametrize("options, hours", [([], -5), (["--update-systime"], 0)])
def test_local_time_is_gmt_once_the_servers_date_has_set_the_clock(sandbox, options, hours):
    """It shows in the Date of our answer to a message summary."""
    agent = Agent(sandbox, *options, env={"TZ": "EST5"})
    agent.server.reply(agent.server.expect("REGISTER"), 200,
                       {"Expires": 600, "Date": "Sat, 01 Jan 2000 00:00:00 GMT"})
    agent.server.request("NOTIFY", headers={"Event": "message-summary"},
                         body="Messages-Waiting: no\r\n")
    date = agent.server.expect(200, "NOTIFY")["Date"]
    shown = calendar.timegm(time.strptime(date, "%a,  %d  %b  %Y  %H:%M:%S GMT"))
    assert shown == pytest.approx(agent.wall_clock() + hours * 3600, abs=1)
