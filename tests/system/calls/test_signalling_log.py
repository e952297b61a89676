"""What signalling writes in the log as it places calls and hears their answers.

Each test names the lines it is about, and expects those exactly, in their order."""

import pytest

from harness.calls import reject
from harness.features import refer, transfer_blindly
from harness.sip import sdp

TARGET = ("user = ", "host = ", "no host", "url=", "Replaces:")
ANSWER = ("status code is ", "something wrong!", "init dialog!", "Can not find session by dialog uac!", "update tag!",
          "no body", "line not found!")
NO_SESSION = "Can not find session by dialog uac!"


@pytest.mark.parametrize("dialled, redirect, lines", [
    ("200", None, ["no host"]),
    ("200@127.0.0.1:5070", None, ["user = 200", "host = 127.0.0.1"]),
    ("200", "<sip:300@127.0.0.1:5072>", ["no host", "user = 300", "host = 127.0.0.1"]),
])
def test_the_target_of_a_new_call(registered, dialled, redirect, lines):
    agent = registered()
    agent.link.send("hd", dialled)
    if redirect:
        reject(agent.server.take_call(), 302, {"Contact": redirect})
    agent.settle()
    assert agent.said(*TARGET) == lines


def test_the_target_of_a_transfer(registered):
    """Only a target without a user is named once it has been completed."""
    agent = registered()
    transfer_blindly(agent)
    assert agent.said(*TARGET) == ["no host", "url=sip:300@127.0.0.1:5070"]


@pytest.mark.parametrize("refer_to, lines", [
    ("<sip:300@127.0.0.1:5070?Replaces=abc%40host%3Bto-tag%3D1>",
     ["user = 300", "host = 127.0.0.1", "Replaces:abc@host;to-tag=1"]),
    ("<sip:300>", []),
], ids=["with a user", "without"])
def test_the_target_that_the_peer_transfers_us_to(registered, refer_to, lines):
    agent = registered()
    refer(agent, agent.call_in(), refer_to)
    assert agent.said(*TARGET) == lines


# Each 180 looks for a transfer session first. The INVITE is done with once its 200 has been
# reported, so that its transaction's end finds no line; without SDP the call has ended by then.
@pytest.mark.parametrize("answer, lines", [
    (sdp(), ["status code is 100", NO_SESSION, "update tag!", "line not found!"]),
    (b"", ["status code is 100", NO_SESSION, "update tag!", "no body", "line not found!"]),
], ids=["with SDP", "without"])
def test_the_answers_to_a_call(registered, answer, lines):
    agent = registered()
    call = agent.dial()
    for status in (100, 180, 181):
        call.reply(status)
    call.reply(200, body=answer)
    agent.settle()
    assert agent.said(*ANSWER) == lines


# The second 180 belongs to the dialog of the first, unless it comes from another branch of a
# fork. An answered target is the line's call when its INVITE ends; one without SDP has failed.
@pytest.mark.parametrize("second, answer, lines", [
    ({}, sdp(), ["something wrong!", NO_SESSION, "init dialog!"]),
    ({}, b"", ["something wrong!", NO_SESSION, "init dialog!", "no body!", "line not found!"]),
    ({"tag": "fork"}, sdp(),
     ["something wrong!", NO_SESSION, "init dialog!", NO_SESSION, "init dialog!"]),
], ids=["with SDP", "without", "forked"])
def test_the_answers_to_the_call_to_a_transfer_target(registered, second, answer, lines):
    """The call to the target is on no line, so its 100 is something that no line expects."""
    agent = registered()
    call = agent.call_in()
    target = refer(agent, call)
    before = agent.said(*ANSWER)
    target.reply(100)
    target.reply(180)
    target.reply(180, **second)
    target.reply(200, body=answer, **second)
    agent.settle()
    assert agent.said(*ANSWER)[len(before):] == lines


def test_the_end_of_an_invite_that_came_in(registered):
    """Only the INVITE of a line's current call has a line to find; a re-INVITE's has none."""
    agent = registered()
    call = agent.call_in()
    agent.settle()
    assert agent.said("line not found!") == []
    call.reinvite(sdp())
    agent.settle()
    assert agent.said("line not found!") == ["line not found!"]


def test_the_outbound_proxy_of_each_request_in_a_call_is_found_by_its_user(registered):
    agent = registered("--obdproxy", "127.0.0.1:5070")
    call = agent.call_out()
    agent.link.send("hu")
    call.accept("BYE")
    assert agent.said("ls_user_name:") == ["ls_user_name:101"] * 2  # the ACK and the BYE
