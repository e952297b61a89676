"""Several accounts in a group, and several numbers in an account."""

import pytest

from harness.agent import LONG_EXPIRY, Agent, account
from harness.link import NEWUI_GREETING, REGISTER_REPORT, state_message
from harness.sip import Peer, check_digest

IDLE, IDLE_ERROR = state_message("IDLE"), state_message("IDLE-ERROR")
DIALECTS = ["standard", "oldui", "newui"]


def dialect_options(dialect):
    return [] if dialect == "standard" else [f"--{dialect}"]


def registered_texts(dialect, first_registered, announced):
    """What a line hears when an account or a number registers: in the standard dialect the line
    names its group's first registered account, and then the report names the one announced."""
    return {"standard": [f"SVRD{first_registered}", f"SVRD{announced}"], "oldui": ["LOGIN"],
            "newui": [IDLE, REGISTER_REPORT]}[dialect]


def with_two_servers(sandbox, *options, **second):
    """Accounts 2 and 3, which "#1" and "#2" select."""
    other = Peer(sandbox, 5080)
    settings = {"SIP_CONTACT0_DISABLE": 1} | account(2) | account(3, "102", other.address, **second)
    agent = Agent(sandbox, *options, source="store", settings=settings)
    return agent, agent.server, other


def with_two_numbers(sandbox, *options):
    return Agent(sandbox, "--mul-num", "--u3", 103, "--l3", "carol", "--p3", "third", *options)


@pytest.mark.parametrize("dialect", DIALECTS)
@pytest.mark.parametrize("options", [["--backup_svr"], ["--pmode", 2]])
def test_fail_over_and_back(sandbox, options, dialect):
    agent, primary, backup = with_two_servers(sandbox, *options, *dialect_options(dialect))
    primary.expect("REGISTER")
    agent.after(32, backup)
    backup.reply(backup.expect("REGISTER"), 200)
    greeting = {"standard": ["RSIP"], "oldui": [], "newui": [NEWUI_GREETING]}[dialect]
    agent.link.expect_only(*greeting, *registered_texts(dialect, 3, 3))

    # The primary is tried all the while, and its time-outs disturb nobody.
    agent.advance(10 + 32 + 10)
    assert (backup.drain(), agent.link.drain()) == ([], [])
    _, latest = primary.drain()
    primary.reply(latest, 200)
    request = backup.expect("REGISTER")
    assert request["Expires"] == "0"
    backup.reply(request, 200)
    logged_out = {"standard": ["logout"], "oldui": [], "newui": [REGISTER_REPORT]}[dialect]
    agent.link.expect_only(*registered_texts(dialect, 2, 2), *logged_out)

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


def test_an_invite_that_the_server_never_answers_registers_the_primary_and_backup_anew(sandbox):
    agent, primary, backup = with_two_servers(sandbox, "--backup_svr")
    agent.register()
    agent.dial()
    agent.advance(32.5)
    *_, again = primary.drain(repeats=True)
    assert (again.kind, again["Expires"]) == ("REGISTER", str(LONG_EXPIRY))
    # Only the timer of a backup that never registered is set off: it asks for no expiry of its
    # own, and leaves it to its server.
    [request] = backup.drain()
    assert (request.kind, request["Expires"], request["Contact"]) == (
        "REGISTER", None, "<sip:102@127.0.0.1:5060>")


def test_without_backup_mode_only_the_primary_registers(sandbox):
    agent, _, other = with_two_servers(sandbox)
    agent.advance(100)
    assert other.drain() == [] and other.keepalives == []


@pytest.mark.parametrize("dialect, greeting, lost", [
    ("standard", ["RSIP"], "RSIP"), ("oldui", [], "FAIL"), ("newui", [NEWUI_GREETING], IDLE_ERROR)])
def test_several_servers(sandbox, dialect, greeting, lost):
    agent, first, second = with_two_servers(sandbox, "--mul-svr", *dialect_options(dialect),
                                            EXPIRED=60)
    agent.link.expect_only(*greeting, "RSIP2", "RSIP3")
    second.reply(second.expect("REGISTER"), 200)
    agent.link.expect_only(*registered_texts(dialect, 3, 3))
    first.reply(first.expect("REGISTER"), 200)
    agent.link.expect_only(*registered_texts(dialect, 2, 2))

    agent.after(30 + 32, agent.link)
    agent.link.expect_only("RSIP3")
    agent.advance(150 - 30 + 1)
    assert agent.link.drain()[-2:] == ["RSIP2", lost]


def test_an_account_with_expiry_0_needs_no_register(sandbox):
    agent, _, second = with_two_servers(sandbox, "--mul-svr", EXPIRED=0)
    agent.link.expect_only("RSIP", "RSIP2", "SVRD3", "SVRD3")
    second.expect_nothing()


@pytest.mark.parametrize("dialect, greeting", [
    ("standard", ["RSIP"]), ("oldui", []), ("newui", [NEWUI_GREETING])])
def test_several_numbers(sandbox, dialect, greeting):
    agent = with_two_numbers(sandbox, *dialect_options(dialect))
    server = agent.server
    agent.link.expect_only(*greeting, "RSIP2", "RSIP4")
    first, second = server.drain()
    assert (first.from_user, second.from_user) == ("101", "103")
    assert first.call_id != second.call_id

    server.reply(first, 200)
    agent.link.expect_only(*registered_texts(dialect, 0, 2))
    server.challenge(second)
    second, = server.drain()
    check_digest(second, "carol", "third")
    server.reply(second, 200)
    agent.link.expect_only(*registered_texts(dialect, 0, 4))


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


def test_a_log_in_takes_up_again_an_account_that_needs_no_register(sandbox):
    agent, _, _ = with_two_servers(sandbox, "--mul-svr", EXPIRED=0)
    agent.link.drain()
    agent.link.send(":logout")
    agent.drain()
    # That account is usable at once, before the line has left LOGOUT.
    agent.link.send(":login")
    agent.link.expect_only("SVRD3", "login", "SVRD3")
    agent.link.send("hd")
    agent.link.expect_only("dial", "dl")
