"""The agent hands its peer over to a third party."""

import pytest

from harness.features import (BLIND_WINDOW, NONE_PENDING, RELEASE_DELAY, accept_resume, call_target,
                              call_waiting, channels, dial_target, escaped, expect_in_any_order,
                              pending, pick_up, put_aside, record, replaces, report,
                              transfer_attended, transfer_blindly)
from harness.calls import ccp_record, reject
from harness.link import state_message
from harness.media import OFF, ON
from harness.sandbox import MARGIN
from harness.sip import sdp

RINGS_BACK = ("rg1", "display TRANSFER FAILED")
TIMER_F = 32


def test_blind_transfer(registered):
    agent = registered()
    call = agent.call_out("200")
    put_aside(agent, call, ":transfer")
    agent.link.send("300#")
    agent.link.expect_only("ss", "display HANGUP FOR BLNDXFR")
    agent.advance(BLIND_WINDOW - MARGIN)
    agent.link.send("hu")
    agent.link.expect_only("idle", *NONE_PENDING)

    request = call.accept("REFER", 202)
    assert request["Refer-To"] == f"<sip:300@{agent.server.address}>"
    assert request["Referred-By"].startswith("sip:101@127.0.0.1")
    report(call, 200)
    _, bye = expect_in_any_order(agent.server, 200, "BYE")
    assert bye.call_id == call.call_id
    agent.link.expect_nothing()
    assert channels(agent) == []


def test_a_caller_who_waits_is_not_the_one_transferred(registered):
    agent = registered()
    held = agent.call_out("200")
    call_waiting(agent)
    put_aside(agent, held, ":hold")
    agent.link.send("hf", ":transfer", "300#", "hu")
    assert held.expect("REFER")["Refer-To"] == f"<sip:300@{agent.server.address}>"
    agent.server.expect_nothing()


def test_attended_transfer(registered):
    agent = registered()
    call = agent.call_out("200")
    dial_target(agent, call)
    agent.after(BLIND_WINDOW, agent.server, agent.link)
    agent.link.expect_only("T_OB_DTMF 0", "ss", "display CONNECTING 300 ")
    target = agent.server.take_call()
    target.local += "_!*'~+"  # a tag of characters that a URI would otherwise keep as they are
    pick_up(agent, target)
    agent.link.send("5", "hu")  # a key pressed meanwhile is not the target
    agent.link.expect_only("idle", *NONE_PENDING)
    assert channels(agent) == [OFF, OFF]

    refer_to = call.accept("REFER", 202)["Refer-To"]
    assert refer_to == f"<sip:300@{agent.server.address}?Replaces={escaped(replaces(target))}>"
    assert f"%3Bto-tag%3D{target.local_tag[:-6]}%5F%21%2A%27%7E%2B%3Bfrom-tag%3D" in refer_to
    report(call, 200, event="refer;id=2")
    _, bye = expect_in_any_order(agent.server, 200, "BYE")
    call.reply(200, to=bye)
    agent.after(RELEASE_DELAY, agent.server)
    target.accept("BYE")
    assert channels(agent) == []


# The texts of a transfer that has begun, in every dialect, and then the call's record.
@pytest.mark.parametrize("options, texts", [
    ([], ["idle", *pending(200), record("O", 300)]),
    (["--oldui"], ["idle"]),
    (["--newui"], ["idle", ccp_record("OUT", 300, 0), state_message("IDLE", "pending: 200\n")]),
])
def test_an_attended_transfer_whose_refer_cannot_be_sent_ends_the_call_to_the_target(
        registered, options, texts):
    agent = registered(*options)
    held = agent.call_out("200")
    put_aside(agent, held, "hf")
    agent.link.send(":transfer", "300#@")  # called as 300, and referred to as typed: no URI
    agent.advance(BLIND_WINDOW + MARGIN)
    agent.drain()
    target = pick_up(agent, agent.server.take_call())
    agent.link.send("hu")
    target.accept("BYE")
    agent.server.expect_nothing()
    agent.link.expect_only(*texts)


@pytest.mark.parametrize("progress, body", [(100, ""), (180, ""), (183, sdp())])
def test_hanging_up_on_a_target_that_has_not_answered_transfers_blindly(registered, progress, body):
    agent = registered()
    call = agent.call_out("200")
    target = call_target(agent, call)
    target.reply(progress, body=body)
    agent.drain()
    agent.link.send("hu")
    target.expect("CANCEL")
    assert call.expect("REFER")["Refer-To"] == f"<sip:300@{agent.server.address}>"
    assert agent.link.drain()[-2:] == [*NONE_PENDING]


@pytest.mark.parametrize("status, sent", [(100, "CANCEL"), (180, "CANCEL"), (486, "ACK")])
def test_the_transfer_command_gives_up_the_target(registered, status, sent):
    agent = registered()
    call = agent.call_out("200")
    call_target(agent, call).reply(status)
    agent.drain()
    agent.link.send(":transfer")
    resume, _ = expect_in_any_order(agent.server, "INVITE", sent)
    assert (resume.call_id, resume.sdp.host) == (call.call_id, "127.0.0.1")
    agent.link.expect_only("ss", "callstate 200,,2", *NONE_PENDING)
    assert channels(agent) == [ON]


def test_a_target_that_cannot_be_called_can_still_be_transferred_to(registered):
    agent = registered()
    call = agent.call_out("200")
    dial_target(agent, call)
    agent.media.fail_next()
    agent.advance(BLIND_WINDOW + MARGIN)
    agent.link.expect_only("T_OB_DTMF 0", "ss", "display LINE ERROR", "bz")
    agent.link.send("hu")
    call.expect("REFER")


def refused(status):
    return lambda agent, call, request: call.reply(status, to=request)


def reported_as_failed(agent, call, request):
    call.reply(202, to=request)
    report(call, 486)
    call.expect(200)


def failure_overtakes_the_answer(agent, call, request):
    report(call, 404)
    call.expect(200)
    call.reply(202, to=request)


def never_answered(agent, call, request):
    agent.after(TIMER_F, agent.link)


def redirected(agent, call, request):
    call.reply(302, to=request)
    agent.advance(5 + MARGIN)


@pytest.mark.parametrize("fail", [refused(403), refused(501), refused(603), reported_as_failed,
                                  failure_overtakes_the_answer, never_answered, redirected])
def test_a_failed_transfer_rings_back_and_gives_the_call_back(registered, fail):
    agent = registered()
    call, request = transfer_blindly(agent)
    fail(agent, call, request)
    agent.link.expect_only(*RINGS_BACK)
    elapsed = int(agent.advance(RELEASE_DELAY + 1) - 1)
    agent.link.send("hd")
    accept_resume(call)
    agent.link.expect_only("ss", "dial", f"callstate 200,,{elapsed}", *NONE_PENDING)
    assert channels(agent) == [ON]


def test_state_messages_of_an_attended_transfer_that_fails(registered):
    agent = registered("--newui")
    call = agent.call_out("200")
    put_aside(agent, call, ":transfer")
    agent.link.send("300")
    agent.link.expect_only(state_message("CT-WAITING", "message: HANGUP FOR BLIND TRANSFER\n"))
    agent.advance(BLIND_WINDOW + MARGIN)
    agent.link.expect_only("T_OB_DTMF 0", state_message("DIALING", "number: 300 \n"))
    target = pick_up(agent, agent.server.take_call())
    agent.link.send("hu")
    agent.link.expect_only("idle", state_message("IDLE", "pending: \n"))

    call.accept("REFER", 403)
    target.accept("BYE")
    agent.link.expect_only(state_message("CT-FAILED"))
    agent.link.send("hd")
    agent.link.expect_only(
        state_message("CONNECTED", "number: 200\nname: \nduration: 2\npending: \n"))


def test_the_ringing_back_stops_when_the_peer_gives_up(registered):
    agent = registered()
    call, request = transfer_blindly(agent)
    call.reply(403, to=request)
    call.hang_up()
    agent.link.expect_only(*RINGS_BACK, "ss", "idle", *NONE_PENDING)
    assert channels(agent) == []


def test_a_call_that_cannot_be_resumed_after_ringing_back_stays_on_hold(registered):
    agent = registered()
    call, request = transfer_blindly(agent)
    call.reply(403, to=request)
    agent.drain()
    agent.media.fail_next()
    agent.link.send("hd", "hu")
    agent.link.expect_only("ss", "idle", *pending(200))
    agent.link.send("hd", "hf")
    accept_resume(call)


def test_a_call_given_back_to_a_line_in_use_is_kept_on_hold(registered):
    agent = registered()
    call, request = transfer_blindly(agent)
    newer = agent.call_out("400")
    call.reply(403, to=request)
    agent.link.expect_only("callstate 400,,0", *pending(200))
    agent.advance(RELEASE_DELAY + MARGIN)
    assert channels(agent) == [OFF, ON]
    newer.hang_up()
    agent.link.send("hf")
    accept_resume(call)


def test_a_call_given_back_during_dial_tone_is_announced(registered):
    agent = registered("--newui")
    call, request = transfer_blindly(agent)
    agent.link.send("hd")
    agent.drain()
    call.reply(403, to=request)
    agent.link.expect_only(state_message("DIAL", "pending: 200\n"))


def test_reports_without_an_outcome_leave_the_transfer_waiting(registered):
    agent = registered()
    call, request = transfer_blindly(agent)
    call.reply(202, to=request)
    for fragment in (100, 180, 202, 503, 603, "", "SIP/2.0", "200 OK", "SIP/2.0 2", "\0\xff\r\n",
                     "INVITE sip:a@b SIP/2.0\r\n", "SIP/2.0 " + "9" * 3000 + " OK\r\n"):
        report(call, fragment)
        expect_in_any_order(agent.server, 200)
    agent.advance(600)
    agent.link.expect_nothing()
    report(call, "SIP/2.0 200 OK")
    expect_in_any_order(agent.server, 200, "BYE")


def test_a_report_is_logged_step_by_step(registered):
    """The session and its dialog are found before the body is missed."""
    agent = registered()
    call, request = transfer_blindly(agent)
    call.reply(202, to=request)
    report(call, "")
    expect_in_any_order(agent.server, 200)
    assert agent.said("event is", "NOTIFY method", "no body", "no transfer") == [
        "event is refer", "NOTIFY method find ct_session!", "NOTIFY method match dialog!",
        "no body!"]


def test_only_the_transferred_peer_reports_the_outcome(registered):
    agent = registered()
    call, target, request = transfer_attended(agent)
    call.reply(202, to=request)
    report(target, 486)
    expect_in_any_order(agent.server, 200)
    agent.link.expect_nothing()


def test_the_call_to_the_target_cannot_overhear_the_next_call_while_the_transfer_lasts(registered):
    agent = registered()
    call, target, request = transfer_attended(agent)
    call.reply(202, to=request)  # and then neither the outcome nor the target's BYE comes
    agent.call_out("400")
    assert channels(agent) == [OFF, OFF, ON]


def test_a_transfer_whose_peer_hangs_up_before_answering_the_refer_ends(registered):
    agent = registered()
    call, target, _ = transfer_attended(agent)
    call.hang_up()
    agent.after(RELEASE_DELAY, agent.server)
    target.accept("BYE")
    assert channels(agent) == []


def test_a_target_that_hangs_up_while_the_outcome_is_awaited_leaves_the_transfer_going(registered):
    agent = registered()
    call, target, request = transfer_attended(agent)
    call.reply(202, to=request)
    target.hang_up()
    assert channels(agent) == [OFF]
    report(call, 200)
    _, bye = expect_in_any_order(agent.server, 200, "BYE")
    call.reply(200, to=bye)
    agent.after(RELEASE_DELAY, agent.server)
    agent.server.expect_nothing()
    assert channels(agent) == []


def test_a_transfer_whose_peer_has_vanished_is_given_up_in_the_end(registered):
    agent = registered()
    call, target, request = transfer_attended(agent)
    call.reply(202, to=request)
    agent.after(15 * 60, agent.server)
    call.accept("BYE")
    target.accept("BYE")
    assert channels(agent) == []


def held_party_leaves(agent, call):
    target = pick_up(agent, call_target(agent, call))
    call.hang_up()
    return target


def held_party_leaves_while_we_dial(agent, call):
    dial_target(agent, call)
    call.hang_up()


def target_leaves_a_conference(agent, call):
    target = pick_up(agent, call_target(agent, call))
    agent.link.send(":conf")
    accept_resume(call)
    target.hang_up()
    return call


def held_party_returns(agent, call):
    pick_up(agent, call_target(agent, call)).hang_up()
    call.reinvite(sdp(version=2))
    return call


@pytest.mark.parametrize("upset", [held_party_leaves, held_party_leaves_while_we_dial,
                                   target_leaves_a_conference, held_party_returns])
def test_a_waiting_caller_is_never_transferred_in_the_place_of_another(registered, upset):
    agent = registered()
    current = upset(agent, agent.call_out("200"))
    call_waiting(agent, "400")
    agent.link.send("hu")
    if current:
        current.accept("BYE")
    agent.server.expect_nothing()
    agent.link.expect("idle", *pending(400))


def test_a_transfer_broken_off_by_a_flash_does_not_take_the_next_call(registered):
    agent = registered()
    call = agent.call_out("200")
    pick_up(agent, call_target(agent, call)).hang_up()
    agent.link.send("hf")
    accept_resume(call)
    agent.link.send("hf", "400")
    call.expect("INVITE")
    other = agent.server.take_call()
    call.answer()
    pick_up(agent, other)
    agent.link.send("hu")
    other.accept("BYE")
    agent.link.expect_only("idle", *pending(200), record("O", 400))


def test_a_call_taken_back_after_the_target_refused_is_no_longer_for_transfer(registered):
    agent = registered()
    first = agent.call_out("200")
    put_aside(agent, first, ":hold")
    agent.link.send("hf", "300")
    second = pick_up(agent, agent.server.take_call())
    put_aside(agent, second, ":hold")
    agent.link.send("hf", ":transfer", "400")
    agent.advance(BLIND_WINDOW + MARGIN)
    reject(agent.server.take_call(), 486)
    agent.link.send(":retrieve")
    accept_resume(first)
    agent.link.send("hu")  # with the other call still held: no REFER for it
    first.accept("BYE")
    agent.server.expect_nothing()
