"""Several accounts in a group, and several numbers in an account."""

import pytest

from harness.agent import Agent, account
from harness.sip import Peer, check_digest


def with_two_servers(sandbox, *options, **second):
    """Accounts 2 and 3, which "#1" and "#2" select."""
    other = Peer(sandbox, 5080)
    settings = {"SIP_CONTACT0_DISABLE": 1} | account(2) | account(3, "102", other.address, **second)
    agent = Agent(sandbox, *options, source="store", settings=settings)
    return agent, agent.server, other


def with_two_numbers(sandbox, *options):
    return Agent(sandbox, "--mul-num", "--u3", 103, "--l3", "carol", "--p3", "third", *options)


@pytest.mark.parametrize("options", [["--backup_svr"], ["--pmode", 2]])
def test_fail_over_and_back(sandbox, options):
    agent, primary, backup = with_two_servers(sandbox, *options)
    primary.expect("REGISTER")
    agent.after(32, backup)
    backup.reply(backup.expect("REGISTER"), 200)
    agent.link.expect_only("RSIP", "SVRD3", "SVRD3")

    # The primary is tried all the while, and its time-outs disturb nobody.
    agent.advance(10 + 32 + 10)
    assert (backup.drain(), agent.link.drain()) == ([], [])
    _, latest = primary.drain()
    primary.reply(latest, 200)
    request = backup.expect("REGISTER")
    assert request["Expires"] == "0"
    backup.reply(request, 200)
    agent.link.expect_only("SVRD2", "SVRD2", "logout")

    agent.advance(149)
    backup.expect_nothing()


def test_the_lines_lose_service_only_with_the_last_backup(sandbox):
    agent, primary, backup = with_two_servers(sandbox, "--backup_svr")
    primary.reply(primary.expect("REGISTER"), 200)
    agent.link.drain()
    agent.advance(150 + 32 + 1)
    backup.expect("REGISTER")
    agent.link.expect_nothing()
    agent.advance(32)
    agent.link.expect_only("RSIP")


def test_without_backup_mode_only_the_primary_registers(sandbox):
    agent, _, other = with_two_servers(sandbox)
    agent.advance(100)
    assert other.drain() == [] and other.keepalives == []


def test_several_servers(sandbox):
    agent, first, second = with_two_servers(sandbox, "--mul-svr", EXPIRED=60)
    agent.link.expect_only("RSIP", "RSIP2", "RSIP3")
    second.reply(second.expect("REGISTER"), 200)
    agent.link.expect_only("SVRD3", "SVRD3")
    first.reply(first.expect("REGISTER"), 200)
    agent.link.expect_only("SVRD2", "SVRD2")

    agent.after(30 + 32, agent.link)
    agent.link.expect_only("RSIP3")
    agent.advance(150 - 30 + 1)
    assert agent.link.drain()[-2:] == ["RSIP2", "RSIP"]


def test_an_account_with_expiry_0_needs_no_register(sandbox):
    agent, _, second = with_two_servers(sandbox, "--mul-svr", EXPIRED=0)
    agent.link.expect_only("RSIP", "RSIP2", "SVRD3", "SVRD3")
    second.expect_nothing()


@pytest.mark.parametrize("options, greeting, first_up, second_up", [
    ([], ["RSIP"], ["SVRD0", "SVRD2"], ["SVRD0", "SVRD4"]),
    (["--oldui"], [], ["LOGIN"], ["LOGIN"]),
])
def test_several_numbers(sandbox, options, greeting, first_up, second_up):
    agent = with_two_numbers(sandbox, *options)
    server = agent.server
    agent.link.expect_only(*greeting, "RSIP2", "RSIP4")
    first, second = server.drain()
    assert (first.from_user, second.from_user) == ("101", "103")
    assert first.call_id != second.call_id

    server.reply(first, 200)
    agent.link.expect_only(*first_up)
    server.challenge(second)
    second, = server.drain()
    check_digest(second, "carol", "third")
    server.reply(second, 200)
    agent.link.expect_only(*second_up)


def test_a_log_out_waits_for_every_number(sandbox):
    agent = with_two_numbers(sandbox).register(2)
    server = agent.server
    agent.link.send(":logout")
    first, second = server.drain()
    server.reply(first, 200)
    server.challenge(second)
    second, = server.drain()
    assert second["Expires"] == "0"
    agent.link.expect_nothing()
    server.reply(second, 200)
    agent.link.expect_only("logout")
    agent.advance(600)
    server.expect_nothing()
