"""Commands of the link that need no call."""

import pytest

from harness.agent import Agent
from harness.link import state_message


@pytest.mark.parametrize("mode", [0, 1, 3, 4, 5])  # mode 2 does not hear of the hardware
def test_a_line_comes_back_from_a_hardware_failure_and_a_log_out(registered, mode):
    agent = registered("--newui", "--mode", mode)
    for command, state in [("HWF", "UNKNOWN"), ("HW ok", "IDLE"), (":logout", "LOGOUT")]:
        agent.link.send(command)
        agent.link.expect_only(state_message(state))
    agent.link.send(":login")
    agent.link.expect_only("login", state_message("IDLE-ERROR"))


def test_a_command_is_known_by_its_beginning(registered):
    agent = registered()
    agent.link.send("hdx")
    agent.link.expect_only("dial", "dl")
    # In DIAL, where a text taken for a number would be called.
    agent.link.send("ssack", "mdebug 1", "ced", "DISPATCH 1", "DND", b"")
    agent.link.expect_nothing()
    agent.server.expect_nothing()
    agent.link.send("hurry")
    agent.link.expect_only("ss", "idle", "SCRI", "LED:OFF")


@pytest.mark.parametrize("end", [b"\n", b""], ids=["with its newline", "without"])
def test_a_calling_name_and_number_lose_only_the_newline(registered, end):
    agent = registered()
    agent.link.send(b"RPID Front desk" + end, b"PNUM 555" + end)
    invite = agent.dial("200#").invite
    assert invite["Remote-Party-ID"].startswith('"Front desk"<sip:555@')
    assert invite.from_user == "555"





# Or the dialled text would carry them back to the controller's display and records.
def test_every_control_character_of_a_command_becomes_a_blank(registered):
    agent = registered()
    agent.link.send("hd")
    agent.drain()
    assert agent.said("replace ") == ["replace 0x0a with a blank"]  # the line end of "hd"
    agent.link.send(b"2\r0\x1b0\t\x7f#")
    agent.link.expect_only("T_OB_DTMF 0", "ss", "display CONNECTING 2 0 0  ")
    assert agent.server.take_call().invite.uri.startswith("sip:2%200%200@")
    assert agent.said("replace ")[1:] == [f"replace {code} with a blank"
                                          for code in ("0x0d", "0x1b", "0x09", "0x7f")]


def test_a_path_too_long_for_a_socket_leaves_the_line_without_a_link(sandbox):
    own = str(sandbox.path("/tmp/" + "x" * 120))  # a socket address holds 107 characters
    agent = Agent(sandbox, source="store", settings={"SIP_LINE0_UI_CLI": own})
    agent.settle()
    assert "socket create error!" in agent.log()
    assert agent.link.drain() == []  # not even the greeting, from a socket bound elsewhere
