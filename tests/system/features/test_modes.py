"""What sets each of the five operation modes apart from the default."""

import re

import pytest

from harness.agent import Agent
from harness.features import (BLIND_WINDOW, NONE_PENDING, RELEASE_DELAY, accept_hold,
                              accept_resume, accept_swap, call_waiting, channels, escaped,
                              expect_in_any_order, pending, pick_up, put_aside, record, refer,
                              replaces, report, two_calls)
from harness.link import state_message
from harness.media import OFF, ON
from harness.sandbox import MARGIN
from harness.sip import sdp


def refer_to(agent, user, replaced=None):
    header = f"?Replaces={escaped(replaces(replaced))}" if replaced else ""
    return f"<sip:{user}@{agent.server.address}{header}>"


def test_mode_1_transfers_as_soon_as_the_target_is_dialled(registered):
    agent = registered("--mode", 1)
    call = agent.call_out()
    put_aside(agent, call, ":transfer")
    agent.link.send("300#")
    assert call.accept("REFER", 202)["Refer-To"] == refer_to(agent, "300%23")
    agent.link.expect_only("idle", *NONE_PENDING)
    agent.advance(BLIND_WINDOW + MARGIN)
    agent.server.expect_nothing()


def test_a_mode_has_the_default_states_that_its_rows_lead_to(registered):
    agent = registered("--mode", 1)
    agent.link.send("HWF", "hd")
    agent.link.expect_only("idle", "bz")


def test_mode_2_has_states_for_the_first_registration(sandbox):
    agent = Agent(sandbox, "--mode", 2, "--newui")
    agent.server.expect("REGISTER")
    agent.drain()
    agent.link.send("hd")
    agent.link.expect_only(state_message("START-IN-PROGRESS", "reason: NOT LOGIN\n"))
    agent.advance(33)  # no answer
    agent.link.expect_only(state_message("REGISTRY-FAIL"))
    agent.advance(10)
    agent.server.reply(agent.server.expect("REGISTER"), 200, {"Expires": 600})
    assert state_message("IDLE") in agent.link.drain()


def dial_after_a_flash(agent):
    call = agent.call_out("200")
    put_aside(agent, call, "hf")
    agent.link.send("300#")
    return call


def test_mode_2_calls_a_number_dialled_while_a_caller_only_waits(registered):
    agent = registered("--mode", 2)
    agent.call_out().hang_up()
    call_waiting(agent)
    agent.link.send("hu", "hd", "300#")
    target = agent.server.take_call()
    assert target.invite.uri.startswith("sip:300@")
    agent.link.send("hu")
    expect_in_any_order(agent.server, "CANCEL")


@pytest.mark.parametrize("target_is_called", [False, True])
def test_mode_2_transfers_to_a_number_dialled_after_a_flash(registered, target_is_called):
    agent = registered("--mode", 2)
    call = dial_after_a_flash(agent)
    agent.link.expect_only("ss", "display HANGUP FOR BLNDXFR")
    if target_is_called:
        agent.after(BLIND_WINDOW, agent.server)
        agent.server.take_call().reply(100)
        agent.link.expect_only("T_OB_DTMF 0", "ss", "display CONNECTING 300")
    agent.link.send("hu")
    request, *_ = expect_in_any_order(agent.server, "REFER", *["CANCEL"] * target_is_called)
    assert (request.call_id, request["Refer-To"]) == (call.call_id, refer_to(agent, 300))
    agent.link.expect_only(*NONE_PENDING)
    agent.advance(BLIND_WINDOW + MARGIN)
    agent.server.expect_nothing()
    assert channels(agent) == [OFF]


def test_mode_2_keeps_the_held_call_first_when_its_blind_refer_cannot_be_sent(registered):
    agent = registered("--mode", 2)
    held = agent.call_out("200")
    waiting = call_waiting(agent)
    put_aside(agent, held, ":hold")  # after the caller who waits
    agent.link.send("hf", "300@#")  # a target that no REFER can name
    agent.drain()
    agent.link.send("hu")
    agent.link.expect_nothing()
    agent.server.expect_nothing()
    agent.link.send("hd", "hf")
    accept_resume(held)  # not the caller who waits


def held_and_current(agent):
    """Like two_calls, also where the second call is placed only after a wait."""
    held = dial_after_a_flash(agent)
    agent.settle()
    agent.advance(BLIND_WINDOW + MARGIN)
    return held, pick_up(agent, agent.server.take_call())


@pytest.mark.parametrize("mode", [2, 3])
def test_modes_2_and_3_join_the_held_call_to_the_current_one_at_once(registered, mode):
    agent = registered("--mode", mode)
    held, current = held_and_current(agent)
    agent.link.send(":transfer")
    assert held.accept("REFER", 202)["Refer-To"] == refer_to(agent, 300, current)
    agent.link.expect_only("idle", *NONE_PENDING)
    report(held, 200)
    expect_in_any_order(agent.server, 200, "BYE")
    current.hang_up()  # its call stays with the transfer until that is released
    assert channels(agent) == [OFF]
    agent.after(RELEASE_DELAY, agent.server)
    current.accept("BYE", 481)
    assert channels(agent) == []


def test_after_a_swap_the_held_call_is_joined_to_the_number_of_the_current_one(registered):
    agent = registered("--mode", 3)
    first, second = two_calls(agent)
    agent.link.send("hf")
    accept_swap(second, first)
    agent.link.send(":transfer")
    assert second.accept("REFER", 202)["Refer-To"] == refer_to(agent, 200, first)


def test_a_call_that_came_in_is_joined_by_its_callers_number(registered):
    agent = registered("--mode", 3)
    held = agent.call_out("200")
    current = call_waiting(agent, "400")
    agent.link.send("hf")
    held.expect("INVITE")
    current.expect(200)
    held.answer()
    agent.link.send(":transfer")
    assert held.expect("REFER")["Refer-To"] == refer_to(agent, 400, current)


def test_a_transfer_whose_refer_cannot_be_sent_still_leaves_the_line_idle(registered):
    agent = registered("--mode", 3)
    # Both calls came in, so nothing was dialled, and the caller who waits has no user part: there
    # is no number to refer the held party to.
    held = agent.call_in()
    current = call_waiting(agent, headers={"From": f"<sip:{agent.server.host}>;tag=nobody"})
    agent.link.send("hf")
    held.expect("INVITE")
    current.expect(200)
    held.answer()
    agent.drain()
    agent.link.send(":transfer")
    current.accept("BYE")
    agent.server.expect_nothing()
    agent.link.expect_only("idle", *pending(200), record("I", ""))
    agent.link.send("hd", "hf")
    accept_resume(held)


def test_mode_2_asks_the_server_for_a_conference(registered):
    agent = registered("--mode", 2)
    held, current = held_and_current(agent)
    agent.link.send(":conf")
    assert current.accept("REFER", 403)["Refer-To"] == refer_to(agent, "conf_101", held)
    agent.link.expect_nothing()
    assert channels(agent) == [OFF, ON]


def test_mode_2_asks_for_no_conference_with_a_caller_who_only_waits(registered):
    agent = registered("--mode", 2)
    agent.call_out()
    call_waiting(agent)
    agent.link.send(":conf")
    agent.server.expect_nothing()


@pytest.mark.parametrize("waiting", [False, True], ids=["alone", "beside a waiting caller"])
@pytest.mark.parametrize("mode, texts", [(2, []), (3, ["LED:ON", "dial", "dl"]), (4, [])])
def test_the_transfer_command_without_a_held_call(registered, mode, texts, waiting):
    agent = registered("--mode", mode)
    call = agent.call_out()
    if waiting:
        call_waiting(agent)
    agent.link.send(":transfer")
    if texts:
        accept_hold(call)
    agent.link.expect_only(*texts)
    agent.server.expect_nothing()


def test_mode_4_passes_a_flash_to_the_server(registered):
    agent = registered("--mode", 4)
    call = agent.call_out()
    agent.link.send(":retrieve", ":conf", "hf")
    info = call.accept("INFO")
    assert (info["Content-Type"], info.text) == ("application/broadsoft", "event flashhook\r\n")
    agent.link.expect_nothing()
    assert channels(agent) == [ON]


def test_mode_4_drops_a_call_that_it_is_referred_to_and_answers_the_next_at_once(registered):
    agent = registered("--mode", 4)
    transferor = agent.call_out()
    target = refer(agent, transferor)
    target.reply(200, body=sdp())
    *_, bye = expect_in_any_order(agent.server, "ACK", "NOTIFY", "BYE")
    assert bye.call_id == target.call_id
    transferor.hang_up()

    call = agent.server.invite(caller="400")
    call.expect(180)
    call.expect(200)
    agent.link.expect_only("T_OB_DTMF 0")
    assert channels(agent) == [ON]


@pytest.mark.parametrize("command, own_text, state", [
    (":hold", "IDLE\nreason: hold\n", "HOLDING"), ("hf", "DIAL\nreason: hold\n", "DIAL")])
def test_mode_5_undoes_a_hold_that_is_refused(registered, command, own_text, state):
    agent = registered("--mode", 5, "--newui")
    call = agent.call_out()
    agent.link.send(command)
    agent.link.expect_only(own_text, state_message(state))
    call.expect("INVITE")
    call.reply(488)
    call.expect("ACK")
    agent.link.expect_only(state_message("CONNECTED"))
    assert channels(agent) == [ON]


@pytest.mark.parametrize("mode, channel", [(0, ON), (5, OFF)])
def test_mode_5_leaves_the_sound_off_when_the_peer_ends_our_hold(registered, mode, channel):
    agent = registered("--mode", mode)
    call = agent.call_out()
    put_aside(agent, call, ":hold")
    call.reinvite(sdp(version=2))
    agent.link.expect_only("ss", "callstate 200,,0")
    assert channels(agent) == [channel]


def test_mode_5_holds_only_one_call(registered):
    agent = registered("--mode", 5)
    two_calls(agent)
    agent.link.send("hf", ":hold")
    agent.server.expect_nothing()
    agent.link.expect_nothing()


def test_mode_5_lets_no_call_wait(registered):
    agent = registered("--mode", 5)
    agent.call_out()
    call = agent.server.invite(caller="400")
    assert call.expect(180).to_tag != call.expect(486).to_tag


@pytest.mark.parametrize("put_aside_by, texts, complete_by", [
    ("hf", ["ss", "display PRESS 'Esc' FOR UNATTENDED TRANSFER"], ":btransfer"),
    (":transfer", ["ss", "display CONNECTING 300", "ss", "display HANGUP FOR BLNDXFR"], "hu"),
])
def test_mode_5_transfers_by_hanging_up_on_both(registered, put_aside_by, texts, complete_by):
    agent = registered("--mode", 5)
    held = agent.call_out()
    put_aside(agent, held, put_aside_by)
    agent.link.send("300#")
    target = agent.server.take_call()
    target.reply(180)
    agent.link.expect_only("T_OB_DTMF 0", *texts, "wt")
    agent.link.send(complete_by)
    held.expect("BYE")
    target.expect("CANCEL")
    agent.link.expect_only("idle", *NONE_PENDING)
    assert channels(agent) == []


def test_mode_5_sends_texts_of_its_own_beside_the_state_messages(registered):
    agent = registered("--mode", 5, "--newui")
    attempt = agent.dial("200")
    assert agent.link.drain()[-2:] == ["CONNECTING\nreason: call\n", state_message("DIALING")]
    agent.link.send(":btransfer")
    attempt.expect("CANCEL")
    agent.link.expect_only("ss", "idle", 'CDR O 200  "" 0 0', state_message("IDLE", "pending: \n"))

    call = agent.call_out("200")
    put_aside(agent, call, ":hold")
    call.hang_up()
    agent.link.expect_only(
        "CALLEND\n", re.compile(r"CDR\ndirection: OUT\nnumber: 200\nname: \nstart: \d+\n"
                                r"duration: 0\n"), state_message("CALL-END"))

    agent.link.send("hu")
    put_aside(agent, agent.call_out("200"), ":transfer")
    agent.link.send("300")
    agent.link.expect_only("T_OB_DTMF 0", "TRANSFERING\nmessage: HANGUP FOR BLIND TRANSFER\n",
                           state_message("CT-WAITING", "number: 300 \n"))


@pytest.mark.parametrize("mode, options, texts, last", [
    (2, [], ["ss", "display CONNECTING 200"], 'CDR O 200 "" 0 0'),
    (5, [], ["ss", "display CONNECTING 200"], 'CDR O 200 "" 0 0'),
    (2, ["--newui"], [state_message("DIALING", "number: 200\n")],
     state_message("IDLE", "pending: \n")),
    (5, ["--newui"], ["CONNECTING\nreason: call\n", state_message("DIALING")],
     state_message("IDLE")),
])
def test_a_call_that_cannot_be_placed_waits_in_dialing_for_the_handset(registered, mode, options,
                                                                      texts, last):
    agent = registered("--mode", mode, *options)
    agent.link.send("hd")
    agent.drain()
    agent.media.fail_next()
    agent.link.send("200#")
    agent.link.expect_only("T_OB_DTMF 0", *texts)
    agent.advance(40)
    agent.server.expect_nothing()
    agent.link.expect_nothing()
    agent.link.send("hu")
    assert agent.link.drain()[-1] == last


LONG_NUMBER = "1" * 150


# Mode 2 forms the text into 128 bytes, and the default mode into 512.
@pytest.mark.parametrize("options, text", [
    ([], f"number: {LONG_NUMBER}\n"), (["--mode", 2], f"number: {LONG_NUMBER}"[:127])])
def test_the_number_dialled_in_the_state_text_of_mode_2_is_cut_to_a_display(registered, options,
                                                                               text):
    agent = registered("--newui", *options)
    agent.link.send("hd")
    agent.drain()
    agent.link.send(LONG_NUMBER + "#")
    agent.link.expect_only("T_OB_DTMF 0", state_message("DIALING", text))


@pytest.mark.parametrize("mode", [2, 3, 4, 5])
def test_modes_2_to_5_ignore_a_fax_tone_and_end_a_call_that_cannot_be_resumed(registered, mode):
    agent = registered("--mode", mode, "--t38")
    call = agent.call_out()
    agent.link.send("ced")
    put_aside(agent, call, ":hold")
    agent.link.send(":hold")
    call.expect("INVITE")
    agent.drain()
    call.reply(481)
    expect_in_any_order(agent.server, "ACK", "BYE")
    agent.link.expect_only("bz", "display CALL END", record("O", 200))
