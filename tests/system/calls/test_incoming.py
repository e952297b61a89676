"""Calls to the adapter: which line rings, what is answered, and how an unanswered call ends."""

import re

import pytest

from harness.agent import Agent, account
from harness.calls import BROKEN_SDP, HOLD, IDLE, NEW_CALL, assert_no_media, media_of, refused
from harness.calls import reject, ringing
from harness.features import NONE_PENDING, accept_resume, expect_in_any_order, put_aside, refer
from harness.media import OFF, ON
from harness.sip import sdp

MISSED = 'CDR I 200 "" 0 0'


def contact_of(number):
    return f"<sip:{number}@127.0.0.1:5060>"


def test_responses_and_bye_on_the_wire(sandbox):
    """Our Contact names the account's current number: the first, until a call has used another.
    The call to 102 makes that number current only as it rings, after its 100 and 180."""
    agent = Agent(sandbox, "--mul-num", "--u2", 102).register(count=2)
    routes = ["<sip:127.0.0.1:5070;lr>", "<sip:far.example;lr>"]
    call = agent.server.invite("102", headers={"Record-Route": routes, "CSeq": "77 INVITE"})
    responses = [call.expect(100), call.expect(180)]
    agent.link.expect_only(NEW_CALL, "ci(#2200,)", "rg1")
    assert media_of(agent).enable == OFF
    agent.link.send("hd")
    responses.append(call.expect(200))
    agent.link.expect_only("ss", "CONNECTED", "callstate 200,,0", *NONE_PENDING, "LINEX NOPEND",
                           "LINE2 USED 200")
    assert media_of(agent).enable == ON
    for response in responses:
        assert response.all("Record-Route") == routes
        assert response["To"] == f"<sip:102@127.0.0.1>;tag={responses[0].to_tag}"
    assert [response["Contact"] for response in responses] == [contact_of(101)] * 2 + [
        contact_of(102)]
    call.ack()
    changes = [call.reinvite(HOLD), call.reinvite(sdp())]
    assert [change["Contact"] for change in changes] == [contact_of(102)] * 2

    agent.link.send("hu")
    bye = call.accept("BYE")
    assert (bye.uri, bye.all("Route"), bye.cseq) == ("sip:200@127.0.0.1:5070", routes, 2)
    assert (bye["From"], bye["To"]) == (responses[0]["To"], call.invite["From"])

    agent.drain()
    later = agent.server.invite("101")
    assert [later.expect(status)["Contact"] for status in (100, 180)] == [contact_of(102)] * 2
    agent.link.send("hd")
    assert later.expect(200)["Contact"] == contact_of(101)
    assert re.findall(r"\(\):contact=(.*)", agent.log()) == [
        contact_of(number) for number in (101, 101, 102, 102, 102, 102, 102, 102, 102, 101)]


def test_a_response_is_logged_as_built_and_again_as_it_is_sent(registered):
    """It is logged before the To tag and the Contact are added, so the two texts differ."""
    agent = registered()
    ringing_sent = agent.server.invite("101").expect(180)
    built, sent = (re.search(rf"{start}[^\n]*\nSIP/2.0 180 Ringing\r\n(.*?)\r\n\r\n", agent.log(),
                             re.S)[1] for start in ("Response msg:", "Sending Message to "))
    assert re.search(r"^To: <sip:101@[^>]*>\r$", built, re.M) and "\nContact: " not in built
    assert re.search(rf"^To: <sip:101@[^>]*>;tag={ringing_sent.to_tag}\r$", sent, re.M)
    assert re.search(r"^Contact: <sip:101@", sent, re.M)


@pytest.mark.parametrize("invite, texts", [
    ({"name": "Bob", "headers": {"Call-Info": "<3>"}}, ["ci(200,Bob)", "rg3"]),
    ({"headers": {"Call-Info": "<http://example.com/photo>"}}, ["ci(200,)", "rg1"]),
    ({"headers": {"Remote-Party-ID": '" Carol" <sip:9@x>'}}, ["ci(Carol,)", "rg1"]),
    ({"headers": {"Remote-Party-ID": "<sip:9@x>"}}, ["ci(200,)", "rg1"]),
    ({"headers": {"Accept": ["application/sdp", "a/b"]}}, ["T_OB_DTMF 1", "ci(200,)", "rg1"]),
    ({"caller": "2%0Ahu"}, ["ci(2 hu,)", "rg1"]),
])
def test_what_the_telephone_is_told_of_the_caller(registered, invite, texts):
    agent = registered()
    ringing(agent, **invite)
    agent.link.expect_only(NEW_CALL, *texts)


def test_a_call_without_call_info_rings_with_the_first_cadence_whatever_the_last_had(registered):
    agent = registered()
    for headers, cadence in [({"Call-Info": "<3>"}, "rg3"), ({}, "rg1")]:
        call = ringing(agent, headers=headers)
        agent.link.expect_only(NEW_CALL, "ci(200,)", cadence)
        agent.link.send("hu")
        refused(call, 486)
        agent.drain()


VIDEO = "m=video 30002 RTP/AVP 31\r\n"
WIDEBAND = {96: "opus/48000/2", 8: None, 110: "telephone-event/48000", 100: "telephone-event/8000"}


@pytest.mark.parametrize("offer, media, attributes, codec, events", [
    (sdp((3, 8, 0, 101), attributes=["ptime:30"]) + VIDEO, ["audio 40000 RTP/AVP 8 0 101"],
     ["rtpmap:8 PCMA/8000", "rtpmap:0 PCMU/8000", "rtpmap:101 telephone-event/8000",
      "fmtp:101 0-15", "ptime:30"], ("alaw", 8), 101),
    (sdp({97: "g729a/8000"}), ["audio 40000 RTP/AVP 97"],
     ["rtpmap:97 G729/8000", "rtpmap:101 telephone-event/8000", "fmtp:101 0-15"],
     ("g729", 97), None),
    (sdp(WIDEBAND).replace("m=", "m=text 9 RTP/AVP 98\r\nm="),
     ["text 0 RTP/AVP 98", "audio 40000 RTP/AVP 8 100"],
     ["rtpmap:8 PCMA/8000", "rtpmap:100 telephone-event/8000", "fmtp:100 0-15"], ("alaw", 8), 100),
], ids=["with video", "dynamic payload", "wideband, after another stream"])
def test_the_answer_to_an_offer(registered, offer, media, attributes, codec, events):
    agent = registered("--obddtmf", 1)
    answer = agent.call_in(body=offer).final.sdp
    assert (answer.values("m"), answer.attributes) == (media, attributes)
    session = media_of(agent)
    assert (session.channel.codec.name, session.channel.codec.payload_type) == codec
    assert session.dtmf_payload_type == events


def test_an_account_may_have_its_own_codecs(registered):
    agent = registered("--alias-codec", source="store",
                       settings={"P0_AUDIO_CODEC_PREFERENCE": "g729,alaw"})
    call = agent.call_in(body=sdp((0, 8)))
    assert call.final.sdp.payloads == [8]
    call.hang_up()
    agent.link.send("hu")
    assert agent.dial().invite.sdp.payloads == [18, 8]


def with_codecs_for_each_account(sandbox):
    """Accounts 2 and 3, which "#1" and "#2" select, with codecs of their own."""
    settings = {"SIP_CONTACT0_DISABLE": 1} | account(2) | account(3, "102") | {
        "P2_AUDIO_CODEC_PREFERENCE": "alaw", "P3_AUDIO_CODEC_PREFERENCE": "ulaw"}
    agent = Agent(sandbox, "--mul-svr", "--alias-codec", source="store", settings=settings)
    return agent.register(2)


def refused_through_the_second_account(agent):
    agent.link.send("#2300")
    reject(agent.server.take_call(), 486)


def test_an_answer_and_an_offer_are_made_from_the_codecs_of_the_account_called(sandbox):
    agent = with_codecs_for_each_account(sandbox)
    # A call for 101 of account 2 after the line's call through account 3: the line takes the
    # account called before it answers or offers.
    for offer, payloads in [(sdp((0, 8)), [8]), (b"", [8])]:
        agent.link.send("hd")
        refused_through_the_second_account(agent)
        agent.link.send("hu")
        call = agent.call_in(body=offer)
        assert call.final.sdp.payloads == payloads
        agent.link.send("hu")
        call.accept("BYE")
    assert "PCMU/8000\tulaw" not in agent.log()  # building the sets prints no table


def test_the_answer_to_our_offer_is_read_with_the_codecs_of_the_lines_account(sandbox):
    agent = with_codecs_for_each_account(sandbox)
    first = agent.call_out("#1200")
    put_aside(agent, first, "hf")
    refused_through_the_second_account(agent)
    agent.link.send(":retrieve")
    accept_resume(first)
    target = refer(agent, first)  # placed for account 2, while the line used account 3 last
    assert target.invite.sdp.payloads == [0]
    target.reply(200, body=sdp((0,)))
    expect_in_any_order(agent.server, "NOTIFY", "ACK")
    assert (media_of(agent).enable, media_of(agent).channel.codec.name) == (ON, "ulaw")


@pytest.mark.parametrize("invite", [
    {"body": b""}, {"body": "--x", "headers": {"Content-Type": "multipart/mixed"}}])
def test_an_invite_without_offer_gets_one_and_the_ack_answers_it(registered, invite):
    agent = registered()
    call = ringing(agent, **invite)
    agent.link.send("hd")
    assert call.expect(200).sdp.payloads == [0, 8, 18]
    assert media_of(agent).enable == OFF
    call.ack(body=sdp((8,), 32000))
    session = media_of(agent)
    assert (session.enable, session.channel.codec.name) == (ON, "alaw")
    assert session.channel.remote_rtp == ("127.0.0.1", 32000)


def test_refused_invites_leave_a_call_in_progress_alone(registered):
    agent = registered("--obddtmf", 1)
    talking = agent.call_out()
    for invite, status in [
        ({"user": "999"}, 404), ({"uri": "sip:127.0.0.1:5060"}, 400), ({"body": BROKEN_SDP}, 400),
        ({"headers": {"To": "<sip:101@127.0.0.1>;tag=unknown"}}, 400),
        ({"body": sdp({97: "iLBC/8000"})}, 606), ({"body": sdp((3, 101))}, 606),
        ({"body": sdp().partition("m=")[0] + VIDEO}, 606),
    ]:
        assert refused(agent.server.invite(**invite), status)["To"].count(";tag=") == 1
    assert set(agent.link.drain()) == {NEW_CALL}
    assert agent.media.open_sessions() == [media_of(agent, 0)]
    assert media_of(agent, 0).enables() == [ON]
    talking.hang_up()


def test_early_media_for_the_caller_but_not_for_one_who_waits(registered):
    agent = registered("--early-media")
    for enable in (ON, OFF):
        progress = agent.server.invite().expect(183)
        assert (progress.reason, progress.sdp.payloads) == ("Ringing", [0, 8])
        assert media_of(agent).enable == enable


@pytest.mark.parametrize("ending, status", [("CANCEL", 487), ("BYE", 487), ("hu", 486),
                                            ("DND", 480)])
def test_ways_to_end_a_call_that_rings(registered, ending, status):
    agent = registered()
    call = ringing(agent)
    agent.drain()
    if status == 487:
        call.cancel() if ending == "CANCEL" else call.request("BYE")
        call.expect(200, ending)
    else:
        agent.link.send(ending)
    final = refused(call, status)
    assert final.to_tag == call.remote_tag
    # The 487 to the INVITE of a caller who gave up names no Contact.
    assert ("Contact" in final) == (status != 487)
    agent.link.expect_only("ss", *IDLE, MISSED)
    agent.advance(200)
    agent.server.expect_nothing(repeats=True)
    agent.link.expect_nothing()


def test_ringing_is_repeated_every_minute_until_the_call_is_given_up(registered):
    agent = registered()
    call = ringing(agent)
    agent.drain()
    for _ in range(2):
        agent.advance(59.9)
        agent.server.expect_nothing(repeats=True)
        agent.advance(0.12)
        call.expect(180, repeats=True)
    agent.after(180 - 2 * 60.02, agent.link, agent.server)
    refused(call, 408)
    agent.link.expect_only("ss", *IDLE, MISSED)


def test_each_180_sent_is_repeated_on_its_own(registered):
    agent = registered()
    call = ringing(agent)
    agent.drain()
    agent.advance(5)
    agent.server.send(call.invite)  # which the stack answers with its 180 again
    call.expect(180, repeats=True)
    for pause in (54.9, 4.88):
        agent.advance(pause)
        agent.server.expect_nothing(repeats=True)
        agent.advance(0.12)
        call.expect(180, repeats=True)


@pytest.mark.parametrize("ack_after, repeats", [(1.7, 3), (30, 19)])
def test_the_200_is_repeated_until_its_ack_or_for_ten_seconds(registered, ack_after, repeats):
    agent = registered()
    call = ringing(agent)
    agent.link.send("hd")
    answer = call.expect(200)
    agent.drain()
    agent.server.send(call.invite)
    agent.advance(ack_after)
    call.ack()
    agent.advance(120)
    sent = [message.raw for message in agent.server.drain(repeats=True)]
    assert set(sent) == {answer.raw} and len(sent) in (repeats, repeats + (ack_after > 10))
    agent.link.expect_nothing()


def test_an_ack_without_tags_stops_the_200_of_an_invite_without_them(registered):
    """An RFC 2543 peer puts no tag in its From: two missing tags are equal."""
    agent = registered()
    call = ringing(agent, headers={"From": "<sip:200@127.0.0.1:5070>"})
    agent.link.send("hd")
    call.expect(200)
    call.ack()
    agent.advance(2)
    agent.server.expect_nothing(repeats=True)


def test_a_cancel_stops_the_ringing_of_its_own_call_only(registered):
    """Both calls have the same From tag and CSeq, and only their Call-IDs tell them apart."""
    agent = registered(lines=2)
    same = {"From": "<sip:200@127.0.0.1:5070>;tag=same"}
    first, second = ringing(agent, headers=same), ringing(agent, headers=same)
    first.cancel()
    first.expect(200, "CANCEL")
    refused(first, 487)
    agent.advance(60.1)
    second.expect(180, repeats=True)


def test_requests_that_must_not_touch_a_call(registered):
    agent = registered()
    call = ringing(agent)
    agent.drain()
    first = call.invite
    call.reinvite(sdp(), status=500)
    call.request("REFER", {"Refer-To": "<sip:900@127.0.0.1:5070>"})
    call.expect(400, "REFER")
    agent.link.expect_nothing()

    call.invite = first
    agent.link.send("hd")
    call.expect(200)
    agent.drain()
    call.cancel()
    call.expect(200, "CANCEL")
    call.ack()
    call.request("BYE", {"To": "<sip:101@127.0.0.1>;tag=guessed"})
    call.expect(481, "BYE")
    agent.link.expect_nothing()
    assert media_of(agent).enable == ON


@pytest.mark.parametrize("kind, when_idle, when_busy", [
    (1, "at once", "at once"), (2, "never", "at once"), (3, "later", "never"),
    (4, "later", "at once")])
def test_forwarding(registered, kind, when_idle, when_busy):
    agent = registered("-f", 300, "-t", kind, settings={"UNANSWER_FW_EXP": 10})
    for when in (when_idle, when_busy):
        call = agent.server.invite()
        if when != "at once":
            call.expect(180)
            agent.drain()
            agent.after(10, agent.server, agent.link)
        if when == "never":
            call.cancel()
            call.expect(200, "CANCEL")
            refused(call, 487)
            agent.drain()
        else:
            assert refused(call, 302)["Contact"] == "<sip:300@127.0.0.1:5070>"
            agent.link.expect_only(*(("ss", *IDLE, MISSED) if when == "later" else ()))
        assert_no_media(agent)
        agent.link.send("hd")
        agent.drain()


@pytest.mark.parametrize("options, lifted, parameter, outcome", [
    ([], [], "", 2),  # lines that are found by their sockets are listed last to first
    ([], [2], "", 1),
    ([], [], ";port=1", 0),
    ([], [1], ";port=2", 403),
    (["--df-line", 2], [], "", 1),
    (["--df-line", 2], [1], "", 2),
    (["--user-type", 2], [2], "", 2),
    (["--user-type", 2, "--mode", 2], [2], "", 486),  # where dial tone lets no call in
    (["--nowait"], [0, 1, 2], "", 486),
])
def test_the_choice_of_line(registered, options, lifted, parameter, outcome):
    agent = registered(*options, lines=3)
    for line in lifted:
        agent.links[line].send("hd")
    agent.drain()
    agent.server.invite(uri=f"sip:101@127.0.0.1:5060{parameter}")
    assert agent.server.drain()[-1].status == (outcome if outcome > 100 else 180)
    rung = [line for line, texts in enumerate(agent.drain()) if "rg1" in texts]
    assert rung == ([] if outcome > 100 else [outcome])


def test_without_a_server_any_user_rings_a_line_that_can(sandbox):
    agent = Agent(sandbox, "--p2p", source=None).ready()
    ringing(agent, user="anyone")
    agent.link.expect_only(NEW_CALL, "ci(200,)", "rg1")


def replaces(call, call_id="{}", to_tag="{}", from_tag="{}"):
    return {"Replaces": f"{call_id.format(call.call_id)};to-tag={to_tag.format(call.remote_tag)}"
                        f";from-tag={from_tag.format(call.local_tag)}"}


@pytest.mark.parametrize("held", [False, True])
def test_replaces_takes_over_the_call_that_it_names(registered, held):
    agent = registered()
    old = agent.call_in()
    if held:
        old.reinvite(HOLD)
    new = ringing(agent, caller="300", headers=replaces(old), body=sdp(port=32000))
    new.expect(200)
    new.ack()
    old.accept("BYE")
    agent.link.skip_to("callstate 300,,0")
    session, = agent.media.open_sessions()
    assert (session.enable, session.channel.remote_rtp[1]) == (ON, 32000)


def test_replaces_needs_the_whole_call_id_and_both_tags(registered):
    agent = registered("--nowait")
    call = agent.call_in()
    for wrong in ({"call_id": "{}x"}, {"to_tag": "{}0"}, {"from_tag": "other"}, {"to_tag": ""}):
        refused(agent.server.invite(headers=replaces(call, **wrong)), 486)
    agent.link.expect_nothing()
    call.hang_up()


@pytest.mark.parametrize("state", ["ringing", "held"])
def test_replaces_is_refused_for_a_call_that_is_not_in_use(registered, state):
    agent = registered()
    if state == "ringing":
        call = ringing(agent)
    else:
        call = agent.call_in()
        put_aside(agent, call, ":hold")
    refused(ringing(agent, headers=replaces(call)), 486)
    agent.server.expect_nothing()
    assert agent.media.open_sessions() == [media_of(agent, 0)]

