"""The peer hands the agent over to a third party, or has a third party take its place."""

import pytest

from harness.agent import LOGIN, PASSWORD
from harness.features import (NONE_PENDING, RELEASE_DELAY, accept_resume, be_held, call_waiting,
                              channels, escaped, expect_in_any_order, pending, pick_up, put_aside,
                              record, refer)
from harness.media import ENABLE, OFF, ON, OPEN
from harness.sip import check_digest, sdp

TIMER_B = 32


def expect_report(agent, transferor, status_line, *others):
    notify, *_ = expect_in_any_order(agent.server, "NOTIFY", *others)
    assert (notify.call_id, notify.text) == (transferor.call_id, status_line + "\r\n")
    assert [notify[name] for name in ("Event", "Subscription-State", "Content-Type")] == \
        ["refer", "terminated", "message/sipfrag"]
    transferor.reply(200, to=notify)


ANSWERED = ("callstate 300,,0", *NONE_PENDING)


# The target comes to the line as a call that its peer resumes, and then as a change of its calls;
# each state that the line may be in meanwhile tells of it in its own way.
@pytest.mark.parametrize("put_aside_by, texts", [
    (None, ANSWERED),
    ("its peer", ("ss", *ANSWERED)),
    ("hf", ("ss", *ANSWERED, *ANSWERED)),
    (":hold", ("ss", "callstate 300,,0", *ANSWERED)),
])
def test_the_target_takes_the_place_of_the_transferor(registered, put_aside_by, texts):
    agent = registered()
    transferor = agent.call_in()
    if put_aside_by == "its peer":
        be_held(agent, transferor)
    agent.advance(20)
    target = refer(agent, transferor, "<sip:300>")
    assert target.invite.uri == f"sip:300@{agent.server.address};transport=udp"
    assert channels(agent) == [OFF, OFF]
    if put_aside_by in ("hf", ":hold"):
        put_aside(agent, transferor, put_aside_by)  # and the line has no current call

    target.reply(180)
    target.reply(200, body=sdp(port=31000))
    expect_report(agent, transferor, "SIP/2.0 200 OK", "ACK")
    agent.link.expect_only(*texts)
    agent.after(RELEASE_DELAY, agent.server)
    transferor.accept("BYE")
    assert channels(agent) == [ON]
    assert agent.media.open_sessions()[0].channel.remote_rtp == ("127.0.0.1", 31000)
    agent.link.send("hu")
    target.accept("BYE")


def test_a_transferor_who_resumes_meanwhile_does_not_overhear_the_target(registered):
    agent = registered()
    transferor = agent.call_in()
    target = refer(agent, transferor)
    transferor.reinvite(sdp(version=2))
    target.reply(200, body=sdp())
    assert channels(agent) == [OFF, ON]


def test_replaces_is_passed_on_to_the_target_even_through_a_challenge(registered):
    agent = registered()
    value = "abc@host;to-tag=1;from-tag=2"
    target = refer(agent, agent.call_in(),
                   f'"Carol, desk" <sip:300@{agent.server.address}?Replaces={escaped(value)}>')
    assert target.invite["Replaces"] == value
    assert "?" not in target.invite.uri + target.invite["To"]
    agent.server.challenge(target.invite, 407)
    _, again = expect_in_any_order(agent.server, "ACK", "INVITE")
    assert again["Replaces"] == value
    check_digest(again, LOGIN, PASSWORD)


@pytest.mark.parametrize("answers", [[486], [180, 603], [183, 404], [302], [], [100]])
def test_a_target_that_is_not_reached_leaves_the_call_as_it_was(registered, answers):
    agent = registered()
    transferor = agent.call_in()
    target = refer(agent, transferor)
    for status in answers:
        target.reply(status)
    refuses = max(answers, default=0) >= 300
    if not refuses:
        agent.advance(TIMER_B + 1)
        assert agent.said("line not found!") == ["line not found!"]
    expect_report(agent, transferor, "SIP/2.0 480 Remote Busy", *["ACK"] * refuses)
    agent.advance(2 * RELEASE_DELAY)
    agent.server.expect_nothing()
    agent.link.expect_nothing()
    assert channels(agent) == [ON]
    refer(agent, transferor)


def test_the_transferor_hears_of_a_refusal_before_the_targets_media_is_closed(registered):
    agent = registered()
    transferor = agent.call_in()
    target = refer(agent, transferor)
    targets_media = agent.media.wait_session(1)
    still_open = []
    agent.media.look_before_next(ENABLE, lambda: still_open.append(targets_media.held()))
    target.reply(486)
    expect_report(agent, transferor, "SIP/2.0 480 Remote Busy", "ACK")
    assert channels(agent) == [ON]
    assert still_open == [True]  # the transferor's channel went on first


def test_a_target_that_redirects_us_is_not_reached(registered):
    """The redirect would put a new call in the place of the transferor's."""
    agent = registered()
    transferor = agent.call_in()
    target = refer(agent, transferor)
    target.reply(302, {"Contact": f"<sip:400@{agent.server.address}>"})
    expect_report(agent, transferor, "SIP/2.0 480 Remote Busy", "ACK")
    agent.link.expect_nothing()
    assert channels(agent) == [ON]
    transferor.hang_up()


def test_a_bye_from_a_target_that_has_not_answered_leaves_the_outcome_to_its_invite(registered):
    agent = registered()
    transferor = agent.call_in()
    target = refer(agent, transferor)
    target.reply(180)
    target.hang_up()  # in its early dialog
    agent.advance(2 * RELEASE_DELAY)
    agent.server.expect_nothing()
    target.reply(486)
    expect_report(agent, transferor, "SIP/2.0 480 Remote Busy", "ACK")
    assert channels(agent) == [ON]


def test_a_failed_transfer_does_not_lift_the_transferors_hold(registered):
    agent = registered()
    transferor = agent.call_in()
    be_held(agent, transferor)
    refer(agent, transferor).reply(486)
    expect_report(agent, transferor, "SIP/2.0 480 Remote Busy", "ACK")
    assert channels(agent) == [OFF]
    transferor.reinvite(sdp(version=3))
    assert channels(agent) == [ON]


def test_the_transferors_bye_cancels_the_target(registered):
    agent = registered()
    transferor = agent.call_in()
    target = refer(agent, transferor)
    target.reply(180)
    transferor.hang_up()
    target.expect("CANCEL")
    agent.link.expect_only("bz", "display CALL END", record("I", 200))


def test_hanging_up_on_the_transferor_while_the_target_rings_cancels_the_target(registered):
    agent = registered()
    transferor = agent.call_in()
    target = refer(agent, transferor)
    target.reply(180)
    agent.link.send("hu")
    bye, cancel = expect_in_any_order(agent.server, "BYE", "CANCEL")
    assert (bye.call_id, cancel.call_id) == (transferor.call_id, target.call_id)


def test_a_target_that_answers_while_another_call_is_current_waits_first_on_hold(registered):
    agent = registered()
    transferor = agent.call_in()
    target = refer(agent, transferor)
    call_waiting(agent, "500")
    put_aside(agent, transferor, ":hold")
    agent.link.send("hf", "400")
    pick_up(agent, agent.server.take_call())
    target.reply(200, body=sdp())
    expect_report(agent, transferor, "SIP/2.0 200 OK", "ACK")
    agent.link.expect_only("callstate 400,,0", *pending(300))  # in front of the caller who waits
    assert channels(agent) == [OFF, OFF, OFF, ON]


def expect_refusal(agent, call, target):
    call.request("REFER", {"Refer-To": target})
    expect_in_any_order(agent.server, 400)


def test_a_refer_without_a_usable_target_disturbs_nothing(registered):
    agent = registered()
    call = agent.call_in()
    for target in (None, "", "<", "<>", "<sip:>", "<sip:300@>", "300", '"open <sip:300@a>',
                   "<tel:300>"):
        expect_refusal(agent, call, target)
    agent.link.expect_nothing()
    assert channels(agent) == [ON]


def test_a_target_that_cannot_have_media_leaves_the_transferor_heard(registered):
    agent = registered()
    call = agent.call_in()
    agent.media.fail_next(OPEN)
    expect_refusal(agent, call, f"<sip:300@{agent.server.address}>")
    assert channels(agent) == [ON]


def test_only_the_peer_of_the_current_call_may_refer_once_it_is_answered(registered):
    agent = registered()
    target = f"<sip:300@{agent.server.address}>"
    agent.server.request("REFER", headers={"Refer-To": target})
    agent.server.expect(400)
    ringing = call_waiting(agent)
    expect_refusal(agent, ringing, target)

    agent.link.send("hd")
    ringing.expect(200)
    ringing.ack()
    put_aside(agent, ringing, ":hold")
    expect_refusal(agent, ringing, target)

    agent.link.send(":hold")
    accept_resume(ringing)
    refer(agent, ringing)
    # A second REFER while the first target is being called is taken like the first.
    assert refer(agent, ringing, f"<sip:400@{agent.server.address}>").invite.uri.startswith(
        "sip:400@")


def test_a_target_cannot_add_lines_to_the_invite_or_the_link(registered):
    agent = registered()
    transferor = agent.call_in()
    target = refer(agent, transferor,
                   f"<sip:300%0D%0Ahu@{agent.server.address}?Replaces=a%0D%0AEvil:%201>")
    assert "Evil" not in target.invite
    target.reply(200, body=sdp())
    agent.link.expect_only("callstate 300  hu,,0", *NONE_PENDING)


@pytest.mark.parametrize("held", [False, True])
def test_a_call_with_replaces_takes_over_without_ringing(registered, held):
    agent = registered()
    old = agent.call_in()
    if held:
        be_held(agent, old)
    new = agent.server.invite(caller="300", headers={
        "Replaces": f"{old.call_id};to-tag={old.remote_tag};from-tag={old.local_tag}"})
    *_, bye = expect_in_any_order(agent.server, 180, 200, "BYE")
    assert bye.call_id == old.call_id != new.call_id
    agent.link.expect_only("T_OB_DTMF 0", *["ss"] * held, "callstate 300,,0", *NONE_PENDING)
    assert channels(agent) == [ON]
