"""A media process that fails, and what is left of calls once they are over."""

import pytest

from harness.agent import Agent, account
from harness.calls import BROKEN_SDP, HOLD, IDLE, NEW_CALL, assert_no_media, media_of, refused
from harness.calls import reject, ringing, t38_sdp
from harness.features import put_aside
from harness.media import OFF, ON, OPEN, SET_INFO, MediaProcess
from harness.sandbox import MARGIN
from harness.sip import sdp


def test_a_call_from_before_a_restart_of_the_media_process_cannot_touch_a_new_one(registered):
    agent = registered("--obddtmf", 1)
    old = agent.call_out()
    agent.media.die()
    agent.link.send("1")
    refused(agent.server.invite(), 606)
    agent.advance(3)
    agent.media.revive()
    agent.ready()

    # The new call gets the slot that the old one had.
    new = ringing(agent, caller="300")
    session = media_of(agent)
    agent.link.send("2")
    old.hang_up()
    assert [request.type for request in session.requests] == [OPEN]
    agent.link.send("hf")
    new.expect(200)
    assert media_of(agent).enable == ON and agent.media.open_sessions() == [session]


def test_a_call_held_through_a_restart_of_the_media_process_ends_when_it_is_picked_up(registered):
    agent = registered()
    call = agent.call_out()
    put_aside(agent, call, ":hold")
    agent.media.die()
    agent.wait_log("restart mg....")
    agent.media.revive()
    agent.ready().link.send("hu", "hd", "hf")
    call.accept("BYE")
    agent.drain()
    agent.link.send("hu")
    agent.link.expect_only("ss", *IDLE)


def test_without_a_media_process_no_call_is_made(sandbox):
    agent = Agent(sandbox, source="store", media=False).register()
    refused(agent.server.invite(), 606)
    agent.link.send("hd", "200")
    agent.link.expect_only(NEW_CALL, "dial", "dl", NEW_CALL, "ss", "display LINE ERROR", "bz")
    agent.server.expect_nothing()


@pytest.mark.parametrize("address", ["tcp:127.0.0.1:7000", "tcp:127.0.0.1", "127.0.0.1:7000",
                                     "unix:{}"])
def test_every_form_of_address_reaches_the_media_process_again_and_again(sandbox, address):
    port = 7000 if "7000" in address else 6221
    media = MediaProcess(sandbox, tcp=[] if "unix" in address else [("127.0.0.1", port)])
    agent = Agent(sandbox, source="store", media=media,
                  settings={"SIP_LINE0_MG": address.format(sandbox.path("/tmp/mg0"))}).register()
    media.die()
    agent.wait_log("restart mg....")
    media.revive()
    agent.ready().call_out()
    assert media_of(agent).enable == ON


@pytest.mark.parametrize("mishap", ["fail_next", "shorten_next", "hang_up"])
def test_a_channel_that_cannot_be_opened_fails_only_its_own_call(registered, mishap):
    agent = registered(lines=2)
    agent.call_out(line=1)
    for start in ("invite", "dial"):
        if mishap == "hang_up":
            agent.media.answer_next(None, OPEN)
        else:
            getattr(agent.media, mishap)(OPEN)
        if start == "invite":
            refused(agent.server.invite(), 606)
        else:
            agent.link.send("hd", "300")
            agent.link.skip_to("display LINE ERROR")
    agent.links[1].expect_nothing()
    assert [session.enables() for session in agent.media.open_sessions()] == [[ON]]


def test_oversized_replies_are_read_whole(registered):
    agent = registered()
    agent.media.oversize_next(OPEN)
    agent.media.oversize_next(SET_INFO)
    assert agent.call_in().final.sdp.port == 40000
    assert media_of(agent).enable == ON


@pytest.mark.parametrize("answer", [
    sdp(port=0), sdp().replace("c=IN IP4 127.0.0.1\r\n", ""),
    sdp().replace("IN IP4 127.0.0.1", "IN IP6 ::1"), t38_sdp(), sdp({97: "iLBC/8000"})],
    ids=["no port", "no address", "IPv6", "no audio", "no codec"])
def test_an_answer_that_cannot_be_used_switches_no_channel_on(registered, answer):
    agent = registered()
    agent.dial().answer(answer)
    session = media_of(agent)
    assert (session.of_type(SET_INFO), session.enable) == ([], OFF)


def test_a_peer_whose_host_cannot_be_found_gets_no_channel(sandbox):
    """The call's account has a proxy of that kind too, which would stand in for it."""
    agent = Agent(sandbox, source="store", settings=account(1, "102", "far.invalid:5070"))
    call = agent.register().server.invite(user="102", body=sdp(host="other.invalid"))
    call.expect(180)
    agent.link.send("hd")
    agent.advance(5 + MARGIN)  # while the name is looked up
    call.expect(200)
    call.ack()
    session = media_of(agent)
    assert (session.of_type(SET_INFO), session.enable) == ([], OFF)
    assert "no usable address in the remote sdp!" in agent.log()


def test_a_codec_that_the_media_process_lacks_is_passed_over(registered):
    agent = registered()
    call = agent.dial()
    call.reply(183, body=sdp())
    call.answer(sdp((3, 8)))
    assert media_of(agent).channel.codec.name == "alaw"


def end_calls_in_every_way(agent):
    link, server = agent.link, agent.server

    def we_hang_up():
        link.send("hu")
        agent.drain()
        server.drain()
        assert_no_media(agent)

    for start in (agent.call_out, agent.call_in):
        start()
        we_hang_up()  # and the BYE gets no answer
        start().hang_up()
        we_hang_up()
        for offer, status in ((HOLD, 200), (t38_sdp(), 200), (BROKEN_SDP, 400)):
            start().reinvite(offer, status=status)
            we_hang_up()
        start()
        link.send("ced")  # nor does this re-INVITE
        we_hang_up()

    for status in (100, 180, 183):
        agent.dial().reply(status, body=sdp() if status == 183 else b"")
        we_hang_up()  # nor the CANCEL
    for status in (404, 503, 301):
        reject(agent.dial(), status)
        we_hang_up()
    reject(agent.dial(), 302, {"Contact": server.contact("300")})
    server.challenge(server.expect("INVITE"), 407)
    we_hang_up()
    agent.dial().answer(b"")
    we_hang_up()

    for end in (lambda call: call.cancel(), lambda call: call.request("BYE"),
                lambda call: link.send("DND"), lambda call: link.send("hd"),
                lambda call: agent.advance(181)):
        end(ringing(agent))
        agent.settle()
        we_hang_up()
    agent.call_in()
    ringing(agent).cancel()
    agent.settle()
    server.request("PUBLISH")
    we_hang_up()
    agent.advance(70)
    server.drain()


def test_nothing_is_left_of_a_call_however_it_ends(registered):
    agent = registered("--t38")
    descriptors = agent.descriptors()
    end_calls_in_every_way(agent)
    heap = agent.heap_bytes()  # buffers have their size now
    end_calls_in_every_way(agent)
    assert (agent.descriptors(), agent.heap_bytes()) == (descriptors, heap)
    agent.assert_no_leaks()
    agent.advance(600)
    agent.server.expect_nothing(repeats=True)
    agent.link.expect_nothing()


def test_a_media_process_without_codecs_gets_no_call_offered(sandbox):
    """An offer without a media line would be one that nobody can answer."""
    agent = Agent(sandbox, media=MediaProcess(sandbox, codecs=())).register()
    agent.link.send("hd", "300")
    agent.link.skip_to("display LINE ERROR")
    agent.server.expect_nothing()
