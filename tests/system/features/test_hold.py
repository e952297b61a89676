"""Holding a call, taking a second one, swapping between the two, and joining them."""

import re

import pytest

from harness.agent import Agent
from harness.calls import reject
from harness.features import (NONE_PENDING, accept_hold, accept_resume, accept_swap, call_waiting,
                              channels, expect_in_any_order, pending, pick_up, put_aside, record,
                              refer, two_calls)
from harness.link import state_message
from harness.media import CONFERENCE, ENABLE, OFF, ON
from harness.sip import sdp


@pytest.mark.parametrize("command, texts", [
    (":hold", ["LED:ON", "display HOLDING", "ss"]),
    ("hf", ["LED:ON", "dial", "dl"]),
    (":retrieve", ["LED:ON", "dial", "dl"]),
    (":transfer", ["LED:ON", "dial", "dl"]),
])
def test_the_command_that_put_a_call_aside_takes_it_back(registered, command, texts):
    agent = registered()
    call = agent.call_in(name="Bob")
    agent.link.send(command)
    accept_hold(call)
    agent.link.expect_only(*texts)
    assert channels(agent) == [OFF]

    agent.advance(7)
    agent.link.send(command)
    accept_resume(call)
    agent.link.expect_only("ss", "callstate 200,Bob,7", *NONE_PENDING)
    assert channels(agent) == [ON]
    agent.link.send("hu")
    call.accept("BYE")


@pytest.mark.parametrize("command, state, text", [
    (":hold", "HOLDING", "number: 200 "),
    ("hf", "DIAL", "reason: hold\n"),
    (":transfer", "CT-DIAL", "reason: transfer\n"),
])
def test_state_messages_of_putting_aside_and_taking_back(registered, command, state, text):
    agent = registered("--newui")
    call = agent.call_out()
    agent.link.send(command)
    accept_hold(call)
    agent.link.expect_only(state_message(state, text))
    agent.link.send(command)
    accept_resume(call)
    agent.link.expect_only(
        state_message("CONNECTED", "number: 200\nname: \nduration: 0\npending: \n"))


def test_a_held_call_that_came_in_is_named_by_its_caller(registered):
    agent = registered("--newui")
    agent.call_out("300").hang_up()
    agent.link.send("hu")
    call = agent.call_in()
    agent.link.send(":hold")
    accept_hold(call)
    agent.link.expect_only(state_message("HOLDING", "number: 200"))


def test_a_redirected_call_is_held_under_the_number_dialled(registered):
    agent = registered("--newui")
    reject(agent.dial("200"), 302, {"Contact": f"<sip:300@{agent.server.address}>"})
    call = agent.server.take_call()
    call.reply(180)
    call.answer(sdp((0, 101)))
    agent.link.drain()
    agent.link.send(":hold")
    accept_hold(call)
    agent.link.expect_only(state_message("HOLDING", "number: 200 "))


def test_while_holding_a_number_is_called_but_a_single_key_is_not(registered):
    agent = registered()
    put_aside(agent, agent.call_out(), ":hold")
    agent.link.send("*", "5", "300")
    assert agent.server.expect("INVITE").uri.startswith("sip:300@")


def test_the_reduced_dialect_neither_transfers_nor_takes_back(registered):
    agent = registered("--oldui")
    call = agent.call_out()
    agent.link.send(":transfer")
    agent.server.expect_nothing()
    put_aside(agent, call, "hf")
    agent.link.send(":hold", "hf")
    agent.server.expect_nothing()
    agent.link.expect_nothing()


def test_a_flash_answers_the_waiting_call_and_then_swaps(registered):
    agent = registered()
    first = agent.call_out("200")
    second = call_waiting(agent)
    agent.link.send("hf")
    assert first.expect("INVITE").sdp.host == "0.0.0.0"
    second.expect(200)
    second.ack()
    first.answer()
    agent.link.expect_only("ss", "callstate 400,,0", *pending(200))
    assert channels(agent) == [OFF, ON]

    agent.link.send("hf")
    accept_swap(second, first)
    agent.link.expect_only("ss", "callstate 200,,0", *pending(400))
    assert channels(agent) == [ON, OFF]


def test_a_call_left_on_hold_is_announced_and_can_be_picked_up(registered):
    agent = registered()
    held, current = two_calls(agent)
    agent.link.send("hu")
    current.accept("BYE")
    agent.link.expect_only("idle", *pending(200), record("O", 300))
    agent.link.send("hd", "hf")
    accept_resume(held)
    agent.link.expect_only("dial", "dl", "ss", "callstate 200,,0", *NONE_PENDING)


def test_a_flash_returns_to_the_held_call_when_the_other_has_ended(registered):
    agent = registered()
    held, current = two_calls(agent)
    current.hang_up()
    agent.link.send("hf")
    accept_resume(held)
    assert channels(agent) == [ON]


def test_a_call_that_the_media_process_will_not_switch_stays_as_it_is(registered):
    agent = registered()
    call = agent.call_out()
    agent.media.fail_next(ENABLE)
    agent.link.send("hf")
    agent.link.expect_nothing()
    put_aside(agent, call, "hf")
    agent.media.fail_next(ENABLE)
    agent.link.send("hf")
    agent.link.expect_nothing()
    agent.link.send("hf")
    accept_resume(call)


@pytest.mark.parametrize("command, logged", [(":hold", 0), (":transfer", 0), ("hf", 1)])
def test_of_the_holds_that_cannot_be_sent_only_a_flash_is_logged(registered, command, logged):
    agent = registered()
    agent.call_out()
    agent.media.fail_next(ENABLE)
    agent.link.send(command)
    agent.link.expect_nothing()
    assert agent.log().count("reinvite failed!") == logged


def test_a_flash_with_a_digit_picks_the_call_of_that_number(sandbox):
    agent = Agent(sandbox, "--mul-num", "--pending-lbc", "--u2", "102", "--u3", "103").register(3)
    current = agent.call_in()
    call_waiting(agent, "400", user="102")
    chosen = call_waiting(agent, "500", user="103")
    agent.link.send("hf2")
    current.expect("INVITE")
    chosen.expect(200)
    agent.link.expect_only("ss", "callstate 500,,0", "LINEX NOPEND", "LINE2 INCOMING 400",
                           "LINE1 PENDING 200", "LINE3 USED 500")


def conference(agent):
    held, current = two_calls(agent)
    agent.link.send(":conf")
    accept_resume(held)
    assert agent.link.receive() == "CONF(300,200)"
    agent.drain()
    assert channels(agent) == [CONFERENCE, CONFERENCE]
    return held, current


@pytest.mark.parametrize("leaver, texts", [
    (0, ["callstate 300,,5"]),
    (1, [record("O", 300, 5), "callstate 200,,5"]),
])
def test_a_conference_becomes_a_plain_call_when_either_party_leaves(registered, leaver, texts):
    agent = registered()
    calls = conference(agent)
    agent.advance(5)
    calls[leaver].hang_up()
    agent.link.expect_only(*texts)
    assert len(channels(agent)) == 1
    agent.link.send("hf")
    accept_hold(calls[1 - leaver])


@pytest.mark.parametrize("options, texts", [
    ([], [record("O", 300), "idle", *NONE_PENDING, record("O", 200)]),
    (["--oldui"], []),
    (["--newui"], [re.compile(r"INFO .*number: 300\n.*", re.S),
                   re.compile(r"INFO .*number: 200\n.*", re.S),
                   state_message("IDLE", "pending: \n")]),
])
def test_hanging_up_ends_both_calls_of_a_conference(registered, options, texts):
    agent = registered(*options)
    held, current = conference(agent)
    agent.link.send("hu")
    current.accept("BYE")
    held.accept("BYE")
    agent.link.expect_only(*texts)
    assert channels(agent) == []


def test_no_conference_without_a_held_call(registered):
    agent = registered()
    agent.call_out()
    agent.link.send(":conf")
    call_waiting(agent)
    agent.link.send(":conf")
    agent.server.expect_nothing()
    assert channels(agent) == [ON, OFF]


def test_a_conference_goes_on_beside_the_target_that_a_member_transfers_us_to(registered):
    agent = registered()
    _, member = conference(agent)
    refer(agent, member).reply(486)
    _, notify = expect_in_any_order(agent.server, "ACK", "NOTIFY")
    member.reply(200, to=notify)
    assert channels(agent) == [CONFERENCE, CONFERENCE]

    # The target takes the member's place beside the conference: it talks with us alone.
    refer(agent, member).reply(200, body=sdp())
    expect_in_any_order(agent.server, "ACK", "NOTIFY")
    member.hang_up()
    assert channels(agent) == [CONFERENCE, ON]


def test_a_conference_ends_cleanly_when_its_held_member_had_transferred_us(registered):
    agent = registered()
    transferor = agent.call_out("200")
    target = refer(agent, transferor)
    target.reply(180)
    put_aside(agent, transferor, "hf")
    agent.link.send("400")
    other = pick_up(agent, agent.server.take_call())
    agent.link.send(":conf")
    accept_resume(transferor)
    target.reply(200, body=sdp())
    expect_in_any_order(agent.server, "ACK", "NOTIFY")
    agent.drain()

    other.hang_up()
    agent.link.expect_only("bz", "display CALL END", record("O", 400))
    agent.link.send("hf")
    accept_resume(target)
