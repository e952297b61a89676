"""An established call: being held, changing its media, fax, keys, and the peer's small requests."""

import re

import pytest

from harness.agent import LOGIN, PASSWORD
from harness.calls import BROKEN_SDP, HOLD, IDLE, assert_no_media, media_of, reject, ringing
from harness.calls import t38_sdp
from harness.features import NONE_PENDING, accept_resume, put_aside, record
from harness.media import EVENT, OFF, ON, SET_INFO
from harness.sip import check_digest, sdp

BROKEN_OFF = ("display CALL END", record("O", 200, 0), "bz")
# Re-INVITEs that we refuse: an SDP that does not parse, and one with no codec of ours.
UNANSWERABLE = [(BROKEN_SDP, 400), (sdp({97: "iLBC/8000"}), 606)]


def steering(session):
    return session.enable, session.channel.codec.name, session.channel.remote_rtp[1]


@pytest.mark.parametrize("options, texts", [([], ["music"]), (["--music-on-hold", 0], [])])
def test_the_peer_holds_and_resumes(registered, options, texts):
    agent = registered(*options)
    call = agent.call_out()
    for payload, codec, port in ((0, "ulaw", 30000), (8, "alaw", 32000)):
        assert call.reinvite(HOLD).sdp.host == "127.0.0.1"
        agent.link.expect_only(*texts)
        assert media_of(agent).enable == OFF
        call.reinvite(sdp((payload,), port))
        agent.link.expect_only("ss")
        assert steering(media_of(agent)) == (ON, codec, port)


def test_a_reinvite_moves_the_audio_and_only_the_null_address_holds(registered):
    agent = registered()
    call = agent.call_in()
    agent.advance(5)
    call.reinvite(sdp((8,), 32000, attributes=["sendonly"]))
    agent.link.expect_only("callstate 200,,5", *NONE_PENDING)
    assert steering(media_of(agent)) == (ON, "alaw", 32000)
    agent.server.send(call.invite)
    agent.server.expect_nothing(repeats=True)

    call.request("INVITE")
    assert call.expect(200).sdp.payloads == [0, 8, 18]
    call.ack(body=sdp((18,), 34000))
    assert steering(media_of(agent)) == (ON, "g729", 34000)


def test_a_link_test_is_answered_without_sdp(registered):
    agent = registered("--link-test")
    assert agent.call_in().reinvite(b"").body == b""
    assert media_of(agent).enables() == [ON]


# Held before it rang, the call is taken back while the re-INVITE is read: its ACK leaves at once,
# ahead of the 100 and the 200, which leave when the stack runs the re-INVITE's transaction. Held
# while it rang, it is taken back once the peer has the 200 to its re-INVITE.
@pytest.mark.parametrize("status, body, order", [
    (None, b"", ["ACK", 100, 200]), (180, b"", [100, 200, "ACK"]), (183, sdp(), [100, 200])],
    ids=["dialling", "ringing", "early media"])
def test_an_answer_that_holds_gets_audio_when_the_peer_resumes(registered, status, body, order):
    agent = registered()
    call = agent.dial()
    if status:
        call.reply(status, body=body)
    call.answer(HOLD)
    assert media_of(agent).enable == OFF
    agent.drain()
    call.request("INVITE", body=sdp((8,), 32000))
    assert [message.status or message.method for message in agent.server.drain()] == order
    agent.link.expect("ss")
    assert steering(media_of(agent)) == (ON, "alaw", 32000)


def test_a_call_held_while_it_rang_stays_held_while_its_peer_repeats_the_hold(registered):
    agent = registered()
    call = agent.dial()
    call.reply(180)
    call.answer(HOLD)
    agent.drain()
    switched = media_of(agent).enables()
    # As a peer that refreshes its session does: the call is still on hold, not taken back.
    call.request("INVITE", body=HOLD)
    assert [message.status or message.method for message in agent.server.drain()] == [100, 200]
    agent.link.expect_nothing()
    assert media_of(agent).enables() == switched
    call.request("INVITE", body=sdp((8,), 32000))
    assert [message.status or message.method for message in agent.server.drain()] == [
        100, 200, "ACK"]
    agent.link.expect("ss")
    assert steering(media_of(agent)) == (ON, "alaw", 32000)


@pytest.mark.parametrize("offer, status", UNANSWERABLE, ids=["broken", "no codec"])
def test_a_reinvite_that_cannot_be_answered_ends_the_call(registered, offer, status):
    agent = registered()
    call = agent.call_out()
    call.reinvite(offer, status=status)
    call.accept("BYE")
    agent.link.expect_only(*BROKEN_OFF)
    assert_no_media(agent)


@pytest.mark.parametrize("mode", [2, 3, 4, 5])
def test_in_the_other_modes_a_reinvite_that_cannot_be_answered_leaves_the_call(registered, mode):
    agent = registered("--mode", mode)
    call = agent.call_out()
    call.reinvite(sdp({97: "iLBC/8000"}), status=606)
    agent.server.expect_nothing()
    agent.link.expect_nothing()
    assert media_of(agent).enables() == [ON]


@pytest.mark.parametrize("offer, status", UNANSWERABLE, ids=["broken", "no codec"])
def test_after_the_peer_fails_to_take_back_a_held_call_our_ack_has_our_own_via(registered, offer,
                                                                              status):
    agent = registered("--mode", 2)
    call = agent.call_out()
    put_aside(agent, call, ":hold")
    # The refused re-INVITE's transaction lives on while we take the call back ourselves.
    call.reinvite(offer, status=status)
    agent.drain()
    agent.link.send(":hold")
    assert call.expect("INVITE").sdp.host == "127.0.0.1"
    via, = call.answer().all("Via")
    assert via.startswith("SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK"), via


@pytest.mark.parametrize("options, delay", [([], None), (["--auto-idle", 5000], 5)])
def test_after_a_bye_the_line_waits_for_the_handset_or_its_timer(registered, options, delay):
    agent = registered(*options)
    agent.call_in().hang_up()
    agent.link.expect_only("bz", "display CALL END", record("I", 200, 0))
    agent.after(delay or 600, agent.link)
    agent.link.expect_only(*(IDLE if delay else ()))


@pytest.mark.parametrize("start", ["call_out", "call_in"])
def test_a_challenged_reinvite_stays_in_its_dialog_and_acks_follow_their_invites(registered, start):
    agent = registered("--obddtmf", 2)
    call = getattr(agent, start)()
    agent.link.send(":hold")
    first = call.expect("INVITE")
    agent.server.challenge(first, 407)
    call.expect("ACK")
    again = call.expect("INVITE")
    check_digest(again, LOGIN, PASSWORD)
    for name in ("From", "To", "Contact"):
        assert again[name] == first[name]
    assert (again.uri, again.body, again.cseq) == (first.uri, first.body, first.cseq + 1)
    assert again.branch != first.branch

    # The next requests overtake its 200.
    agent.link.send(":hold", "1")
    resume = call.expect("INVITE")
    assert again.cseq < resume.cseq < call.accept("INFO").cseq
    for invite in (again, resume):
        call.reply(200, body=sdp(), to=invite)
        assert call.expect("ACK").cseq == invite.cseq
    agent.server.expect_nothing()


def test_a_line_break_in_the_peers_number_stays_out_of_our_credentials(registered):
    agent = registered()
    call = agent.call_in(caller="2%0D%0AX-Evil%3A%20yes")
    agent.link.send(":hold")
    agent.server.challenge(call.expect("INVITE"), 407)
    call.expect("ACK")
    again = call.expect("INVITE")
    assert check_digest(again, LOGIN, PASSWORD)["uri"] == "sip:2  X-Evil: yes@127.0.0.1"
    assert "X-Evil" not in again


@pytest.mark.parametrize("method, headers, body, status", [
    ("OPTIONS", {}, b"", 200),
    ("MESSAGE", {"Content-Type": "text/plain"}, "hello", 200),
    ("NOTIFY", {"Event": "refer", "Content-Type": "message/sipfrag"}, "SIP/2.0 100 Trying\r\n", 200),
    ("REFER", {}, b"", 400),
    ("INVITE", {}, BROKEN_SDP, 400),
], ids=["OPTIONS", "MESSAGE", "NOTIFY", "REFER", "re-INVITE"])
def test_answers_in_the_dialog_keep_its_to_tag(registered, method, headers, body, status):
    call = registered().call_out()
    request = call.request(method, headers, body)
    assert call.expect(status, method).to_tag == request.to_tag


def test_the_cseq_of_a_dialog_never_goes_back(registered):
    agent = registered("--obddtmf", 2, lines=2)
    placed = agent.call_out(line=0)
    received = agent.call_in(line=1)
    agent.links[1].send(*"123")
    last = [received.accept("INFO").cseq for _ in "123"][-1]
    put_aside(agent, placed, ":hold")
    agent.links[1].send("hu")
    assert received.accept("BYE").cseq > last


def left_on_hold(agent):
    """A call put on hold and left there, which its peer then holds as well."""
    call = agent.call_out()
    put_aside(agent, call, ":hold")
    agent.link.send("hu")
    agent.drain()
    call.reinvite(HOLD)
    return call


@pytest.mark.parametrize("command, answer, texts", [
    ("hd", None, ["dial", "ss", "callstate 200,,0", *NONE_PENDING]),
    ("hu", "BYE", ["ss", *IDLE, record("O", 200, 0)])])
def test_a_call_left_on_hold_rings_back_when_its_peer_resumes(registered, command, answer, texts):
    agent = registered()
    call = left_on_hold(agent)
    agent.link.expect_nothing()
    call.reinvite(sdp())
    agent.link.expect_only("SCRI PICK UP TO RECONNECT 200", "lchold")
    assert media_of(agent).enable == OFF
    agent.link.send(command)
    agent.link.expect_only(*texts)
    if answer:
        call.accept(answer)
        assert_no_media(agent)
    else:
        assert media_of(agent).enable == ON
        agent.after(0.5, agent.link)
        agent.link.expect_only("tonef5")


def test_a_held_call_that_its_peer_holds_too_stays_held_beside_the_next_call(registered):
    agent = registered()
    left_on_hold(agent)
    agent.call_in(caller="300")
    agent.server.expect_nothing()
    # Had the re-INVITE left it as the line's current call, the new call would have dropped it.
    assert media_of(agent, 0).enable == OFF and len(agent.media.open_sessions()) == 2


def test_while_holding_two_calls_the_one_that_got_the_bye_is_released(registered):
    agent = registered()
    first = agent.call_out("200")
    put_aside(agent, first, ":hold")
    agent.link.send("300")
    second = agent.server.take_call()
    second.answer()
    first.reinvite(sdp(), status=403)
    put_aside(agent, second, ":hold")
    second.hang_up()
    agent.link.expect_only("bz", "display CALL END", record("O", 300, 0))
    assert agent.media.open_sessions() == [media_of(agent, 0)]
    first.reinvite(sdp())
    agent.link.expect_only("ss", "callstate 200,,0", *NONE_PENDING)
    assert media_of(agent, 0).enable == ON


def test_the_log_names_the_call_of_each_answer_and_each_close_of_media_but_the_last(registered):
    agent = registered()
    named = re.compile(r"match (a|current) call (0x[0-9a-f]+ to 0x[0-9a-f]+)")
    seen = 0

    def matches():
        """Since the last look; each step here has one call and transaction to name."""
        nonlocal seen
        found = named.findall(agent.log())[seen:]
        seen += len(found)
        assert len({pair for _, pair in found}) <= 1
        return [kind for kind, _ in found]

    # The answers to our INVITE find its line, and its end finds no call.
    call = agent.dial()
    for status in (100, 180):
        call.reply(status)
    call.answer()
    agent.settle()
    assert matches() == []
    # The answer to a re-INVITE finds the call that sent it, the current call by name once more.
    put_aside(agent, call, ":hold")
    agent.settle()
    assert matches() == ["a"]
    agent.link.send(":hold")
    accept_resume(call)
    agent.settle()
    assert matches() == ["a", "current"]
    # A call that rings outlives our own deadline twice; the end of the INVITE that we answered
    # finds its call.
    agent.link.send("hu")
    call.accept("BYE")
    incoming = ringing(agent)
    agent.advance(2 * 32 + 1)
    assert matches() == []
    agent.link.send("hd")
    incoming.expect(200)
    incoming.ack()
    agent.settle()
    assert matches() == ["a", "current"]
    incoming.hang_up()
    agent.link.send("hu")
    agent.settle()
    assert "call close media" not in agent.log()  # the end of a call closes its media quietly
    reject(agent.dial("300"), 486)
    agent.settle()
    assert agent.log().count("call close media") == 1
    # Also for a call whose session went with the media process.
    agent.link.send("hu")
    placed = agent.dial("400")
    agent.media.die()
    agent.wait_log("restart mg....")
    agent.media.revive()
    agent.ready()
    reject(placed, 486)
    agent.settle()
    assert agent.log().count("call close media") == 2
    # An INVITE that only 100 answers meets our deadline, and then its end.
    agent.link.send("hu")
    agent.dial("500").reply(100)
    agent.advance(32 + 1)
    assert matches() == []


FAX = t38_sdp(attributes=["T38FaxVersion:1", "T38FaxMaxDatagram:400", "T38FaxUdpEC:t38UDPFEC"])


def assert_fax_channel(agent, ours, flag):
    agent.settle()
    session, = agent.media.open_sessions()
    codec = session.channel.codec
    assert (ours.media, ours.protocol, ours.formats) == ("image", "udptl", ["t38"])
    assert steering(session) == (ON, "t38fax", 31000)
    assert session.requests[-2].channel.local_rtp == (ours.host, ours.port)
    assert (codec.payload_type, codec.frame_samples, codec.frames_per_packet) == (1, 400, 1)
    assert (codec.bitrate, codec.clock_rate) == (flag, 1)


def test_the_fax_tone_switches_to_t38(registered):
    agent = registered("--t38")
    call = agent.call_in()
    agent.link.send("ced")
    offer = call.expect("INVITE").sdp
    assert media_of(agent).enable == OFF
    call.answer(FAX)
    assert_fax_channel(agent, offer, flag=0)
    agent.link.expect_nothing()


@pytest.mark.parametrize("held", [False, True])
def test_the_peer_switches_to_t38_and_back(registered, held):
    agent = registered("--t38")
    call = agent.call_out()
    if held:
        call.reinvite(HOLD)
        agent.drain()
    assert_fax_channel(agent, call.reinvite(FAX).sdp, flag=1)
    agent.link.expect_only(*["ss"] * held, "T38")
    assert call.reinvite(sdp()).sdp.media == "audio"
    assert steering(media_of(agent)) == (ON, "ulaw", 30000)


def test_a_call_that_begins_as_fax(registered):
    agent = registered("--t38")
    assert agent.call_in(body=FAX).final.sdp.media == "image"
    assert steering(media_of(agent)) == (ON, "t38fax", 31000)


@pytest.mark.parametrize("offer", [FAX, sdp(port=0) + FAX[FAX.index("m="):]],
                         ids=["instead of audio", "beside closed audio"])
def test_without_t38_a_fax_stays_audio(registered, offer):
    agent = registered()
    call = agent.call_out()
    agent.link.send("ced")
    call.reinvite(offer, status=606)
    agent.server.expect_nothing()
    agent.link.expect_nothing()
    assert media_of(agent).enables() == [ON]


@pytest.mark.parametrize("answers", [True, False])
def test_a_peer_that_does_not_accept_t38_keeps_the_audio(registered, answers):
    agent = registered("--t38")
    call = agent.call_out()
    agent.link.send("ced")
    call.expect("INVITE")
    if answers:
        reject(call, 488)
    else:
        agent.advance(33)
    agent.link.expect_nothing()
    assert steering(media_of(agent)) == (ON, "ulaw", 30000)
    agent.link.send(":hold")
    assert call.expect("INVITE").sdp.media == "audio"


@pytest.mark.parametrize("offered_by", ["peer", "us"])
def test_a_fax_channel_that_the_media_process_refuses_ends_the_call(registered, offered_by):
    agent = registered("--t38")
    call = agent.call_out()
    agent.media.fail_next(SET_INFO)
    if offered_by == "peer":
        call.reinvite(FAX, status=403)
    else:
        agent.link.send("ced")
        call.expect("INVITE")
        call.answer(FAX)
    call.accept("BYE")
    agent.link.expect_only(*BROKEN_OFF)
    assert_no_media(agent)


@pytest.mark.parametrize("status, held, texts", [
    (481, False, BROKEN_OFF), (500, False, BROKEN_OFF),
    (491, True, ("bz", "display CALL END", record("O", 200, 0))),
    (500, True, ("bz", "display CALL END", record("O", 200, 0)))])
def test_any_other_refusal_of_our_reinvite_ends_the_call(registered, status, held, texts):
    agent = registered("--t38")
    call = agent.call_out()
    agent.link.send("ced")
    ours = call.expect("INVITE")
    if held:
        call.reinvite(HOLD)
        agent.drain()
    call.reply(status, to=ours)
    call.expect("ACK")
    call.accept("BYE")
    agent.link.expect_only(*texts)
    assert_no_media(agent)


def test_keys_go_to_the_media_process_under_the_offered_payload_type(registered):
    agent = registered("--obddtmf", 1)
    agent.call_in(body=sdp({0: None, 96: "telephone-event/8000"}))
    agent.link.send("5", "#")
    assert [event.payload for event in media_of(agent).of_type(EVENT)] == [b"\x605", b"\x60#"]
    agent.server.expect_nothing()


RELAY = ("application/dtmf-relay", b"Signal=0\r\nDuration=160\r\n")


@pytest.mark.parametrize("method, accept, info", [
    (0, None, None), (2, None, RELAY), (3, None, ("audio/telephone-event", bytes([0, 7, 0, 160]))),
    (1, ["application/sdp", "application/dtmf-relay"], RELAY)])
def test_keys_as_info(registered, method, accept, info):
    agent = registered("--obddtmf", method)
    agent.dial().answer(headers={"Accept": accept})
    assert ("T_OB_DTMF 1" in agent.link.drain()) == bool(accept)
    agent.link.send("0")
    sent = agent.server.drain()
    assert [(message["Content-Type"], message.body) for message in sent] == [info] * bool(info)
    assert method != 3 or b"Content-Length:     4\r\n" in sent[0].raw
    assert media_of(agent).keys() == ""


def test_info_from_the_peer(registered):
    agent = registered()
    call = agent.call_in()
    for content_type, body, texts in [
        ("application/dtmf-relay", "Signal=5\r\nDuration=160\r\n", ["DTMF 5"]),
        ("application/dtmf-relay", "Duration=160\r\nsignal= *\r\n", ["DTMF *"]),
        ("application/dtmf-relay", "Signal=\r\nSignal=1", []),
        ("text/plain", "calling-number: 300", ["SCRI 300 pending"]),
        ("text/plain", "stop CallWaitingTone\r\n", ["SCRI"]),
        ("audio/telephone-event", bytes([11, 7, 0, 160]), ["DTMF 11"]),
        ("Audio/Telephone-Event", bytes([0, 0, 0, 0]), ["DTMF 0"]),
        ("audio/telephone-event", bytes([1, 7, 1]), []),
        ("audio/telephone-event", b"", []),
    ]:
        call.request("INFO", {"Content-Type": content_type}, body)
        call.expect(200, "INFO")
        assert agent.link.drain() == texts, body


def test_requests_outside_a_call(registered):
    agent = registered()
    server = agent.server
    server.request("OPTIONS")
    capabilities = server.expect(200)
    assert capabilities.to_tag and capabilities["Contact"] == "<sip:101@127.0.0.1:5060>"
    assert capabilities["Allow"] == ("INVITE, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REFER, REGISTER, "
                                     "MESSAGE, INFO, SUBSCRIBE")
    for method, how, status in [("OPTIONS", {"user": "999"}, 404),
                                ("OPTIONS", {"uri": "sip:127.0.0.1"}, 400), ("BYE", {}, 481),
                                ("CANCEL", {}, 481), ("INFO", {}, 481), ("REFER", {}, 400)]:
        server.request(method, **how)
        server.expect(status, method)
    for method in ("REGISTER", "SUBSCRIBE", "PUBLISH", "ACK"):
        server.request(method)
    server.expect_nothing()
    ringing(agent)
