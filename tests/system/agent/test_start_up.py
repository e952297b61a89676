"""Start-up: the three sources of settings, the lines that are made, and the ways to fail."""

import os
import pathlib
import signal
import socket
import subprocess
import time

import pytest

from harness.agent import PASSWORD, Agent, account
from harness.link import Link
from harness.media import MediaProcess
from harness.sandbox import ip, wait_until
from harness.sip import Peer, check_digest

OPTIONS = ["-n", "Alice A", "--domain", "home.test", "-e", 120, "--portfwd", "192.0.2.1:7000",
           "--agent", "box 1"]
SETTINGS = account(DISPLAY_NAME="Alice A", HOME_DOMAIN="home.test", EXPIRED=120) | {
    "SIP_PORTFWD_GW": "192.0.2.1:7000", "VENID": "box 1"}


@pytest.mark.parametrize("source, options", [
    ("options", OPTIONS), ("environment", ["--agent", "x"]), ("store", ["--agent", "x"]),
    ("store", ["--agent", "x", "--agent", ""]),  # an empty text does not switch VENID off again
])
def test_each_source_describes_the_same_phone(sandbox, source, options):
    settings = {} if source == "options" else SETTINGS
    agent = Agent(sandbox, *options, source=source, settings=settings, port=5062)
    agent.server.challenge(agent.server.expect("REGISTER"))
    request = agent.server.expect("REGISTER")
    check_digest(request, "alice", PASSWORD)
    assert request.source == ("127.0.0.1", 5062)
    assert request["Via"].startswith("SIP/2.0/UDP 192.0.2.1:7000;")
    assert [request[name] for name in ("To", "Contact", "User-Agent")] == [
        '"Alice A" <sip:101@home.test>', "<sip:101@192.0.2.1:7000>;expires=120", "BOX 1"]
    assert PASSWORD not in agent.log()


@pytest.mark.parametrize("option", ["-x", "--obdproxy", "--portfwd", "-e", "--domain", "--lport",
                                    "-s"])
def test_an_option_given_empty_counts_as_not_given(sandbox, option):
    """An empty STUN server would hold the registration back for ever, an empty expiry would
    log out, an empty gateway would leave the Contact without a host."""
    agent = Agent(sandbox, option, "", "--proxy", "127.0.0.1:5070")
    request = agent.server.expect("REGISTER")
    assert (request.uri, request.source) == ("sip:127.0.0.1:5070", ("127.0.0.1", 5060))
    assert [request[name] for name in ("To", "Contact")] == [
        "sip:101@127.0.0.1", "<sip:101@127.0.0.1:5060>;expires=300"]


def test_the_environment_does_not_fall_back_on_the_store(sandbox):
    sandbox.configure({"SIP_CONTACT0_EXPIRED": 60})
    assert Agent(sandbox, source="environment").server.expect("REGISTER")["Expires"] == "300"


def test_the_proxy_stands_in_for_the_server(sandbox):
    agent = Agent(sandbox, "--proxy", "localhost:5070", "--obdproxy", "127.0.0.1:5070", "-u", 7,
                  source=None)
    request = agent.server.expect("REGISTER")
    assert (request.uri, request["To"]) == ("sip:localhost:5070", "sip:7@localhost")


def test_groups_lines_and_accounts_from_settings(sandbox):
    settings = {"SIP_GROUP_NUM": 3, "SIP_REGISTRAR": "127.0.0.1:5070", "SIP_LINE1_GROUP": -1,
                "SIP_LINE2_GROUP": 1, "SIP_LINE3_GROUP": 2}
    settings |= account(0, "100", server=None, EXPIRED="")
    settings |= account(1, "101", group=-1) | account(2, "102", group=3)
    settings |= account(3, "103", group=1, DISABLE=1) | account(4, "", group=1)
    settings |= account(17, None, group=1, DIAL_DIGITS_2="117") | account(18, "118", group=2)
    agent = Agent(sandbox, "--syscfg", source=None, settings=settings, lines=5)
    requests = agent.server.drain()
    assert sorted((r.from_user, r["Expires"]) for r in requests) == [("100", "300"), ("117", "300")]
    for request in requests:
        agent.server.reply(request, 200)
    assert agent.drain() == [["RSIP", "SVRD0", "SVRD0"], [], ["RSIP", "SVRD17", "SVRD17"], [], []]
    for name in ("SIP_LINE1_GROUP", "SIP_CONTACT1_GROUP", "no dial digit error!"):
        assert name in agent.log()


def test_lines_end_at_the_first_missing_socket(sandbox):
    agent = Agent(sandbox, lines=3, media=MediaProcess(sandbox, lines=2))
    assert agent.drain() == [["RSIP"], ["RSIP"], []]


def test_a_format_without_index_gives_one_line(sandbox):
    agent = Agent(sandbox, "--mg", sandbox.path("/tmp/mg0"), lines=2)
    assert agent.drain() == [["RSIP"], []]


def test_a_format_never_reaches_printf(sandbox):
    links = [Link(sandbox, n, sandbox.path(f"/tmp/%s%n%s-{n}")) for n in range(2)]
    Agent(sandbox, "--ui", sandbox.path("/tmp/%s%n%s-%d"), lines=2)
    assert [link.drain() for link in links] == [["RSIP"], ["RSIP"]]


def test_secrets_leave_the_command_line(sandbox):
    agent = Agent(sandbox, "--p2=hush2", "--p3", "hush3", "--p4", "hush4", "-phush1",
                  "--rc4-key", "hush5", "--relay-passwd", "hush6", "--pasword=hush7")
    agent.settle()
    visible = pathlib.Path(f"/proc/{agent.process.pid}/cmdline").read_text()
    assert "alice" in visible
    assert not [word for word in [PASSWORD, *(f"hush{n}" for n in range(1, 7))] if word in visible]
    assert "hush" not in agent.log()


@pytest.mark.parametrize("options, settings, missing, text", [
    (["-u", 1], {}, None, "server not set!"),
    (["-s", "127.0.0.1"], {}, None, "no dial digits!"),
    (["-s", "127.0.0.1", "-u", 1, "--no-ui"], {}, None, "no mg error!"),
    (["-s", "127.0.0.1", "-u"], {}, None, "needs an argument"),
    (["-s", "127.0.0.1", "-u", 1], {}, "/etc/hosts", "resolver start error!"),
    (["--syscfg"], {}, None, "group num not set!"),
    (["--syscfg"], {"SIP_GROUP_NUM": 1}, None, "no proxy or server set"),
    (["--syscfg"], {"SIP_GROUP_NUM": 2**31 - 1}, None, "SIP_GROUP_NUM is above"),
    (["--syscfg"], {"SIP_GROUP_NUM": -1}, None, "no proxy or server set"),
])
def test_a_failed_start_blocks_for_ever(sandbox, options, settings, missing, text):
    if missing:
        sandbox.path(missing).unlink()
    agent = Agent(sandbox, *options, source=None, settings=settings)
    agent.settle()
    log = agent.log()
    assert text in log
    agent.advance(3600)
    assert (agent.log(), agent.link.drain()) == (log, [])


def test_without_any_line_it_exits(sandbox):
    agent = Agent(sandbox, lines=0)
    assert agent.wait_exit() == 255
    assert "line create error, no line created!" in agent.log()


def test_it_waits_for_a_route_to_the_server(sandbox):
    agent = Agent(sandbox, "-s", "10.0.0.1:5080")
    agent.advance(5)
    assert agent.log().count("set addr error!") == 3
    ip("address add 10.0.0.1/32 dev lo")
    server = Peer(sandbox, 5080, "10.0.0.1")
    agent.advance(2)
    assert server.expect("REGISTER")["Contact"].startswith("<sip:101@10.0.0.1:5060>")


@pytest.mark.parametrize("options, settings", [
    (["--p2p"], {}), (["--syscfg"], {"SIP_P2P_ENABLE": 1, "SIP_GROUP_NUM": 1})])
def test_peer_to_peer_needs_no_server(sandbox, options, settings):
    agent = Agent(sandbox, *options, source=None, settings=settings)
    agent.link.expect_only("RSIP", "SVRD2")
    agent.link.send("hd")
    agent.link.expect_only("dial", "dl")
    assert "REGISTER" not in agent.log()


def test_a_log_that_nobody_reads_any_more_does_not_end_the_agent(sandbox):
    agent = Agent(sandbox, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    agent.process.stdout.close()
    agent.register()
    agent.server.request("OPTIONS")
    agent.server.expect(200)
    assert agent.alive()


def test_the_type_of_service(sandbox):
    server = Peer(sandbox)
    server.socket.setsockopt(socket.IPPROTO_IP, socket.IP_RECVTOS, 1)
    Agent(sandbox, "--tos", "0xb8", server=server).settle()
    assert server.socket.recvmsg(2000, 64)[1] == [(socket.IPPROTO_IP, socket.IP_TOS, b"\xb8")]


def test_a_link_over_udp(sandbox):
    link = Link(sandbox, address=("127.0.0.1", 7000))
    agent = Agent(sandbox, source="store", settings={"SIP_LINE0_UI": "127.0.0.1:7000"})
    agent.register()
    link.expect_only("RSIP", "SVRD0", "SVRD0")
    link.send("hd")
    link.expect_only("dial", "dl")


def test_the_console_stands_in_for_the_link_until_its_input_ends(sandbox):
    agent = Agent(sandbox, "--no-ui", "--mg", sandbox.path("/tmp/mg0"), stdin=subprocess.PIPE)
    agent.register()
    agent.process.stdin.write(b"hd\nhu\n")
    agent.process.stdin.close()
    wait_until(lambda: b"\x1b[1;36mLED:OFF\n\x1b[m" in agent.log_path.read_bytes(), "the console")
    assert b"\x1b[1;36mdl\n\x1b[m" in agent.log_path.read_bytes()
    agent.advance(1)  # would never return if the end of input kept waking the loop
    agent.server.request("OPTIONS")
    agent.server.expect(200)


def test_a_console_message_comes_after_the_lines_logged_before_it(sandbox):
    """In a round of the poll the SIP socket's callback comes before the console's, and the lines
    that it logs are still gathered when the console writes a message queued a round earlier."""
    agent = Agent(sandbox, "--no-ui", "--mg", sandbox.path("/tmp/mg0"), stdin=subprocess.PIPE)
    agent.register()
    start = len(agent.log_path.read_bytes())
    os.kill(agent.process.pid, signal.SIGSTOP)
    stat = pathlib.Path(f"/proc/{agent.process.pid}/stat")
    wait_until(lambda: stat.read_text().rsplit(")", 1)[1].split()[0] == "T", "the agent to stop")
    try:
        agent.process.stdin.write(b"hd\n")
        agent.process.stdin.flush()
        for number in range(3):
            agent.server.request("OPTIONS", headers={"Call-ID": f"order-{number}@peer"})
    finally:
        os.kill(agent.process.pid, signal.SIGCONT)
    for _ in range(3):
        agent.server.expect(200)
    wait_until(lambda: b"\x1b[1;36mdl\n\x1b[m" in agent.log_path.read_bytes(), "the console")
    log = agent.log_path.read_bytes()[start:]
    # The first round reads the first request and the typed line, which queues the messages.
    assert log.index(b"Call-ID: order-1@peer") < log.index(b"\x1b[1;36m")


def test_the_single_line_of_no_ui_has_no_t38(registered, sandbox):
    agent = registered("--t38", "--no-ui", "--mg", sandbox.path("/tmp/mg0"),
                       "--ui", sandbox.path("/tmp/.ippui0"))
    agent.call_in()
    agent.link.send("ced")
    agent.server.expect_nothing()


def test_the_console_output_never_wakes_the_loop(sandbox):
    """Its standard output is a file here, and a file always reads as ready."""
    agent = Agent(sandbox, "--no-ui", "--mg", sandbox.path("/tmp/mg0"), stdin=subprocess.PIPE)
    agent.register()
    log = agent.log()
    time.sleep(0.5)
    assert agent.log() == log
