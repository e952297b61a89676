"""Calls that the adapter places: its requests, and what it makes of each answer."""

import re

import pytest

from harness.agent import LONG_EXPIRY, LOGIN, PASSWORD, Agent, account
from harness.calls import BROKEN_SDP, IDLE, NEW_CALL, assert_no_media, media_of, reject
from harness.features import (NONE_PENDING, accept_hold, call_target, expect_in_any_order,
                              put_aside, refer)
from harness.media import OFF, ON
from harness.sip import Peer, check_digest, sdp, uri_of

ALLOW = "INVITE, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REFER, REGISTER, MESSAGE, INFO, SUBSCRIBE"
UNANSWERED = 'CDR O 200  "" 0 0'  # without a dialog the number is the dial text, with its blank


def dial(agent, number="200"):
    call = agent.dial(number)
    agent.drain()
    return call


def test_invite_ack_and_bye_on_the_wire(registered):
    agent = registered("-n", "Alice", "--obddtmf", 1, "--ptime", 30)
    agent.link.send("RPID Front desk")
    call = agent.dial("200#")
    invite = call.invite
    assert re.fullmatch(
        r"INVITE sip:200@127.0.0.1:5070;transport=udp SIP/2.0\n"
        r"Via: SIP/2.0/UDP 127.0.0.1:5060;rport;branch=z9hG4bK\d+\n"
        r'From: "Alice" <sip:101@127.0.0.1:5070;user=phone>;tag=\d+\n'
        r"To: <sip:200@127.0.0.1:5070>\n"
        r"Call-ID: \d+@127.0.0.1:5060\n"
        r"CSeq: 2 INVITE\n"
        r"Contact: <sip:101@127.0.0.1:5060>\n"
        r"Max-Forwards: 30\n"
        r"User-Agent: Varn SIP\n"
        r'Remote-Party-ID: "Front desk"<sip:101@127.0.0.1>;party=calling;screen=no;privacy=off\n'
        rf"Allow: {ALLOW}\n"
        r"Content-Type: application/sdp\n"
        r"Content-Length: +\d+\n\n"
        r"v=0\no=Varn (\d+) \1 IN IP4 127.0.0.1\ns=Varn Session\nc=IN IP4 127.0.0.1\nt=0 0\n"
        r"m=audio 40000 RTP/AVP 0 8 18 101\n"
        r"a=rtpmap:0 PCMU/8000\na=rtpmap:8 PCMA/8000\na=rtpmap:18 G729/8000\n"
        r"a=rtpmap:101 telephone-event/8000\na=fmtp:101 0-15\na=ptime:30\n",
        invite.raw.decode().replace("\r\n", "\n")), invite.raw.decode()

    ack = call.answer(sdp((18, 101), attributes=["ptime:20"]))
    assert (ack.uri, ack["CSeq"], ack["Via"]) == ("sip:200@127.0.0.1:5070", "2 ACK", invite["Via"])
    session = media_of(agent)
    channel, codec = session.channel, session.channel.codec
    assert (channel.remote_rtp[1], channel.remote_rtcp[1], session.enable) == (30000, 30001, ON)
    assert (codec.name, codec.frames_per_packet, session.dtmf_payload_type) == ("g729", 2, 101)

    agent.link.send("hu")
    bye = call.accept("BYE")
    assert (bye.cseq, bye["From"], bye.to_tag) == (3, invite["From"], call.local_tag)


@pytest.mark.parametrize("options, commands, user, caller", [
    ([], ["5"], "5", "sip:101@127.0.0.1:5070;user=phone"),
    ([], ["1234#99"], "1234", "sip:101@127.0.0.1:5070;user=phone"),
    (["--pkey"], ["*21#"], "*21%23", "sip:101@127.0.0.1:5070;user=phone"),
    ([], ["PNUM 555", "200"], "200", "sip:555@127.0.0.1:5070;user=phone"),
    ([], ["_200"], "200", "Anonymous <sip:anonymous@127.0.0.1>"),
    (["--mul-num", "--u2", 102], ["#2200"], "200", "sip:102@127.0.0.1:5070;user=phone"),
])
def test_who_calls_whom(sandbox, options, commands, user, caller):
    agent = Agent(sandbox, *options).register(count=2 if "--u2" in options else 1)
    agent.link.send("hd", *commands)
    call = agent.server.take_call()
    assert call.invite.uri == f"sip:{user}@127.0.0.1:5070;transport=udp"
    assert call.invite["From"].partition(";tag=")[0] == caller
    reject(call, 486)
    assert not any("_2" in text for text in agent.link.drain())

    agent.link.send("hu")
    assert agent.dial("200").invite.from_user == "101"


@pytest.mark.parametrize("options, number, display", [
    (["--mul-num"], "#3200", "NOT REGISTERED"), ([], "#", "LINE ERROR")])
def test_a_number_that_cannot_be_called_leaves_the_line_dialling(registered, options, number,
                                                                 display):
    agent = registered(*options)
    agent.link.send("hd", number)
    agent.link.expect_only("dial", "dl", "ss", f"display {display}", "bz")
    agent.link.send("200")
    agent.server.take_call()


def test_a_keyed_address_is_called_directly(sandbox):
    agent = Agent(sandbox, "--p2p", source=None).ready()
    neighbour = Peer(sandbox, host="127.0.0.9", port=5060)
    agent.link.send("hd", "127*0*0*9")
    neighbour.take_call().answer()
    agent.link.skip_to("CONNECTED")


def test_a_neighbour_that_never_answers_sends_the_device_no_register_of_its_own(sandbox):
    agent = Agent(sandbox, "--p2p", "--lport", 5062, source=None, port=5062).ready()
    own_address = Peer(sandbox, host="127.0.0.1", port=5060)  # that of the pseudo-account
    neighbour = Peer(sandbox, host="127.0.0.9", port=5060)
    agent.link.send("hd", "127*0*0*9")
    neighbour.take_call()
    agent.advance(33)
    assert [message.kind for message in neighbour.drain()] == ["CANCEL"]
    own_address.expect_nothing()
    agent.link.send("hu", "hd", "127*0*0*9")
    neighbour.take_call().answer()
    agent.link.skip_to("CONNECTED")


@pytest.mark.parametrize("status", [183, 180])
def test_early_media_is_played_and_then_replaced(registered, status):
    agent = registered("--obddtmf", 2)
    call = dial(agent)
    call.reply(183)
    call.reply(183, body=BROKEN_SDP)
    agent.link.expect_nothing()
    call.reply(status, body=sdp((8,), 32000))
    agent.link.expect_only("ss")
    session = media_of(agent)
    assert (session.enable, session.channel.codec.name) == (ON, "alaw")
    assert session.channel.remote_rtp == ("127.0.0.1", 32000)

    agent.link.send("1")
    assert call.accept("INFO").cseq == call.invite.cseq + 1
    assert call.answer().cseq == call.invite.cseq
    agent.link.expect_only("ss", "callstate 200,,0", *NONE_PENDING, "CONNECTED")
    assert (session.enables(), session.channel.codec.name) == ([ON, OFF, ON], "ulaw")
    assert session.channel.remote_rtp == ("127.0.0.1", 30000)


def test_a_key_pressed_in_early_media_does_not_become_the_transfer_target(registered):
    agent = registered()
    call_target(agent, agent.call_out(), "300").reply(183, body=sdp())
    agent.link.expect("ss")
    agent.link.send("1", "hu")
    _, refer = expect_in_any_order(agent.server, "CANCEL", "REFER")
    assert uri_of(refer["Refer-to"]) == "sip:300@127.0.0.1:5070"


def test_virtual_ring_back_plays_instead_of_early_media(registered):
    agent = registered("--vrb")
    call = agent.dial()
    agent.link.expect_only("dial", "dl", NEW_CALL, "ss", "display CONNECTING 200 ", "wt")
    call.reply(183, body=sdp())
    agent.link.expect_nothing()
    assert media_of(agent).enable == OFF
    call.answer()
    assert media_of(agent).enable == ON


def test_an_answer_without_sdp_goes_on_with_the_early_one(registered):
    agent = registered()
    call = dial(agent)
    call.reply(183, body=sdp((8,), 32000))
    call.answer(b"")
    agent.link.skip_to("CONNECTED")
    session = media_of(agent)
    assert (session.enable, session.channel.remote_rtp[1]) == (ON, 32000)


@pytest.mark.parametrize("body", [b"", BROKEN_SDP])
def test_an_answer_without_any_sdp_is_acknowledged_and_ended(registered, body):
    agent = registered()
    call = dial(agent)
    call.answer(body)
    call.accept("BYE")
    agent.link.expect_only("display LINE BUSY", "bz", 'CDR O 200 "" 0 0')
    assert_no_media(agent)


def test_each_refusal_shows_its_own_reason(registered):
    agent = registered()
    for status, text in [(404, "VACANT NUMBER"), (503, "LINE BUSY"), (408, "NO ANSWER"),
                         (484, "PARTIAL DIAL"), (603, "LINE BUSY"), (486, "LINE BUSY")]:
        reject(dial(agent), status)
        agent.link.expect_only(f"display {text}", "bz", UNANSWERED)
        agent.after(30, agent.link)
        agent.link.expect_only(*IDLE)


def test_a_refused_reinvite_leaves_its_status_to_the_busy_display(registered):
    agent = registered()
    held = agent.call_out()
    agent.link.send("hf")
    held.expect("INVITE")
    agent.link.send("300")
    current = agent.server.take_call()
    # The hold is refused once the next call is on its way, whose refusal has no text of its own.
    held.reply(408)
    held.expect("ACK")
    reject(current, 503)
    agent.link.skip_to("display NO ANSWER")


@pytest.mark.parametrize("command, then", [("hu", ()), ("hf", ("dial", "dl"))])
def test_giving_up_cancels_the_invite(registered, command, then):
    agent = registered("--obdproxy", "127.0.0.1:5070")
    call = dial(agent)
    call.reply(180)
    agent.link.expect("wt")
    agent.link.send(command)
    agent.advance(0.01)
    agent.link.expect_only(*IDLE, 'CDR O 200 "" 0 0', *then)
    cancel = call.accept("CANCEL")
    assert (cancel.uri, cancel.cseq) == (call.invite.uri, call.invite.cseq)
    for name in ("Via", "Route", "From", "To"):
        assert cancel.all(name) == call.invite.all(name) != []
    reject(call, 487)
    agent.link.expect_nothing()


def test_a_bye_before_the_answer_leaves_the_call_to_the_end_of_its_invite(registered):
    agent = registered()
    call = dial(agent)
    call.reply(180)
    agent.link.expect("wt")
    call.hang_up()
    agent.link.expect_nothing()
    reject(call, 487)
    agent.link.expect_only("bz", "display LINE BUSY", 'CDR O 200 "" 0 0')


def cancelled_while_ringing(agent):
    """A call that rang and that the telephone gave up: its CANCEL answered, its INVITE not yet."""
    call = dial(agent)
    call.reply(180)
    agent.link.send("hu")
    call.accept("CANCEL")
    return call


def test_an_answer_that_crosses_our_cancel_is_ended_and_spares_the_next_call(registered):
    agent = registered()
    first = cancelled_while_ringing(agent)
    agent.call_out("300")
    first.answer()
    assert first.accept("BYE").cseq > first.invite.cseq
    agent.link.expect_nothing()
    assert [session.enable for session in agent.media.open_sessions()] == [ON]


def test_an_answer_that_crosses_our_cancel_leaves_the_calling_name_for_the_next_call(registered):
    agent = registered()
    first = cancelled_while_ringing(agent)
    agent.link.send("RPID Front desk")
    first.answer()
    first.accept("BYE")
    call = agent.dial("300")
    assert call.invite["Remote-Party-ID"].startswith('"Front desk"<sip:101@')


@pytest.mark.parametrize("trying", [False, True])
def test_an_invite_without_real_answer_times_out_and_puts_the_server_in_doubt(registered, trying):
    agent = registered(settings={"INVITE_TS_EXP": 10})
    call = dial(agent)
    if trying:
        call.reply(100)
    agent.after(10, agent.link)
    agent.link.expect("display CALL END", "bz", UNANSWERED)
    assert sorted(message.kind for message in agent.server.drain()) == ["CANCEL", "REGISTER"]
    assert_no_media(agent)


def test_a_time_out_registers_no_account_that_needs_no_registration(sandbox):
    settings = account(2, EXPIRED=0) | {"SIP_CONTACT0_DISABLE": 1}
    agent = Agent(sandbox, "--mul-svr", source="store", settings=settings).ready()
    dial(agent)
    agent.advance(33)
    assert [message.kind for message in agent.server.drain()] == ["CANCEL"]
    agent.link.send("hu")
    agent.dial()


@pytest.mark.parametrize("status", [180, 182])
def test_a_call_that_rings_is_not_timed_out(registered, status):
    agent = registered()
    call = dial(agent)
    call.reply(status)
    agent.advance(600)
    call.answer()
    agent.link.skip_to("CONNECTED")


@pytest.mark.parametrize("status, body, texts", [(180, b"", ("display CALL END", "bz")),
                                                 (183, sdp(), ("bz", "display CALL END"))],
                         ids=["ringing", "early media"])
def test_ringing_may_be_limited(registered, status, body, texts):
    agent = registered(settings={"CALLEE_UNANSWER_EXP": 20})
    call = dial(agent)
    call.reply(status, body=body)
    agent.drain()
    agent.after(20, agent.link, agent.server)
    agent.link.expect_only(*texts, 'CDR O 200 "" 0 0')
    call.accept("CANCEL")
    reject(call, 487)
    agent.server.expect_nothing()


def test_a_call_with_a_dialog_times_out_when_its_transaction_ends_unanswered(registered):
    agent = registered()
    call = dial(agent)
    call.reply(180)
    reject(call, 380)
    agent.advance(33)
    agent.link.expect_only("wt", "display CALL END", "bz", 'CDR O 200 "" 0 0')


def two_numbers(sandbox):
    return Agent(sandbox, "--mul-num", "--u2", 102).register(count=2)


def two_servers(sandbox):
    """Accounts 2 and 3 on servers of their own; "#2" selects account 3, with the number 102."""
    other = Peer(sandbox, port=5074)
    settings = {"SIP_CONTACT0_GROUP": None} | account(2, "101") | account(3, "102", other.address)
    agent = Agent(sandbox, "--mul-svr", source="store", settings=settings)
    for server in (agent.server, other):
        server.reply(server.expect("REGISTER"), 200, {"Expires": LONG_EXPIRY})
    agent.server = other
    return agent.ready()


@pytest.mark.parametrize("start", [two_numbers, two_servers])
def test_a_redirect_is_followed_under_the_same_identity(sandbox, start):
    agent = start(sandbox)
    elsewhere = Peer(sandbox, port=5072)
    reject(dial(agent, "_#2200"), 302, {"Contact": f"<sip:300@{elsewhere.address}>"})
    call = elsewhere.take_call()
    assert call.invite.uri == "sip:300@127.0.0.1:5072;transport=udp"
    assert call.invite.from_user == "anonymous"
    assert call.invite["Contact"] == "<sip:102@127.0.0.1:5060>"
    agent.server.expect_nothing(repeats=True)
    call.answer()
    agent.link.skip_to("callstate 300,,0")
    assert len(agent.media.open_sessions()) == 1


@pytest.mark.parametrize("missing", ["From", "To", "Call-ID"])
def test_an_answer_that_lacks_a_header_of_its_dialog_is_dropped(registered, missing):
    """The transaction knows its answers by the Via and the CSeq alone."""
    agent = registered()
    call = dial(agent)
    for status in (180, 183, 200, 486):
        call.reply(status, {missing: None}, body=sdp() if status in (183, 200) else b"")
    agent.link.expect_nothing()
    agent.server.expect_nothing()
    reject(call, 486)
    agent.link.skip_to("display LINE BUSY")


@pytest.mark.parametrize("early", [[], [180]])
def test_a_redirect_is_acknowledged_in_the_dialog_that_it_ends(registered, early):
    """The transaction acknowledges it at the INVITE's address; the call's own ACK, which needs a
    dialog, goes to the peer's Contact."""
    agent = registered()
    call = dial(agent)
    for status in early:
        call.reply(status)
    call.reply(302, {"Contact": "<sip:300@127.0.0.1:5070>"})
    acks = [call.expect("ACK") for _ in ["the transaction's", *early]]
    assert [(ack.uri, ack.cseq, ack.to_tag) for ack in acks] == [
        (call.invite.uri, call.invite.cseq, call.local_tag),
        *[("sip:200@127.0.0.1:5070", call.invite.cseq, call.local_tag)] * len(early)]
    assert agent.server.take_call().invite.uri == "sip:300@127.0.0.1:5070;transport=udp"


@pytest.mark.parametrize("contact, invites", [("<sip:200@127.0.0.1:5070>", 6), (None, 1), ("*", 1),
                                              ("<tel:+123>", 1)])
def test_redirects_that_lead_nowhere_end_as_busy(registered, contact, invites):
    agent = registered()
    agent.link.send("hd", "200")
    for _ in range(invites):
        reject(agent.server.take_call(), 302, {"Contact": contact})
    agent.link.skip_to("display LINE BUSY")
    agent.server.expect_nothing()
    assert_no_media(agent)


@pytest.mark.parametrize("status, header, commands", [
    (407, "Proxy-Authorization", ["200"]), (401, "Authorization", ["_200"]),
    (407, "Proxy-Authorization", ["PNUM 555", "200"])])
def test_a_challenged_invite_and_bye_are_sent_again(registered, status, header, commands):
    agent = registered()
    agent.link.send("hd", *commands)
    first = agent.server.expect("INVITE")
    agent.server.challenge(first, status)
    agent.server.expect("ACK")
    call = agent.server.take_call()
    check_digest(call.invite, LOGIN, PASSWORD, header)
    assert (call.call_id, call.invite["From"]) == (first.call_id, first["From"])
    assert (call.invite.cseq, call.invite.to_tag) == (first.cseq + 1, None)
    assert call.invite.body == first.body
    ack = call.answer()
    assert (ack.cseq, ack["Proxy-Authorization"]) == (call.invite.cseq,
                                                      call.invite["Proxy-Authorization"])

    agent.link.send("hu")
    bye = call.expect("BYE")
    agent.server.challenge(bye, status)
    again = call.expect("BYE")
    check_digest(again, LOGIN, PASSWORD, header)
    assert again.cseq == bye.cseq + 1
    agent.server.challenge(again, status)
    agent.server.expect_nothing()


# An account keeps its last INVITE, a re-INVITE too: only that one is sent again to the proxy.
@pytest.mark.parametrize("held, sent_to", [
    (False, "sip:300@127.0.0.1:5070"), (True, "sip:300@192.0.2.7")], ids=["last", "overtaken"])
def test_a_challenged_invite_goes_to_the_proxy_while_it_is_its_accounts_last(registered, held,
                                                                              sent_to):
    agent = registered("--obdproxy", "127.0.0.1:5070", lines=2)
    current = agent.call_out()
    agent.links[1].send("hd", "300@192.0.2.7")
    first = agent.server.expect("INVITE")
    if held:
        agent.link.send(":hold")
        current.expect("INVITE")
    agent.server.challenge(first, 407)
    agent.server.expect("ACK")
    again = agent.server.expect("INVITE")
    assert (again.call_id, uri_of(again["To"])) == (first.call_id, sent_to)


def test_two_byes_at_once_are_both_authorised(registered):
    agent = registered(lines=2)
    for line in (0, 1):
        agent.call_out(line=line)
    for link in agent.links:
        link.send("hu")
    for bye in [agent.server.expect("BYE") for _ in agent.links]:
        agent.server.challenge(bye, 407)
        again = agent.server.expect("BYE")
        assert again.call_id == bye.call_id and check_digest(again, LOGIN, PASSWORD)


def test_the_sixth_challenge_fails_the_call(registered):
    agent = registered()
    agent.link.send("hd", "200")
    for _ in range(6):
        agent.server.challenge(agent.server.expect("INVITE"), 407)
        agent.server.expect("ACK")
    agent.link.skip_to("display LINE BUSY")
    agent.server.expect_nothing()


def test_the_dialog_is_that_of_the_branch_that_answers(sandbox, registered):
    agent = registered()
    near = Peer(sandbox, port=5072)
    call = dial(agent)
    call.reply(180, {"Record-Route": "<sip:127.0.0.1:5099;lr>"}, tag="loser")
    routes = ["<sip:far.example;lr>", f"<sip:{near.address};lr>"]
    call.reply(200, {"Record-Route": routes, "Contact": "<sip:winner@192.0.2.1>"}, sdp())
    agent.link.skip_to("CONNECTED")
    agent.link.send("hu")
    for request in (near.expect("ACK"), near.expect("BYE")):
        assert (request.uri, request.to_tag) == ("sip:winner@192.0.2.1", call.local_tag)
        assert request.all("Route") == routes[::-1]


@pytest.mark.parametrize("options, record_route, uri, routes", [
    ([], "<sip:127.0.0.1:5070>", "sip:127.0.0.1:5070", ["sip:bob@192.0.2.1"]),
    (["--obdproxy", "127.0.0.1:5070"], "<sip:far.example;lr>", "sip:bob@192.0.2.1",
     ["sip:127.0.0.1:5070;lr", "sip:far.example;lr"]),
    (["-r", 1], "<sip:127.0.0.1:5070;lr>", "sip:bob@192.0.2.1", []),
    (["--ignore_contact"], None, "sip:bob@127.0.0.1:5070", []),
], ids=["strict router", "outbound proxy", "no Route", "ignore_contact"])
def test_the_way_of_requests_in_a_dialog(registered, options, record_route, uri, routes):
    agent = registered(*options)
    call = dial(agent)
    ack = call.answer(headers={"Record-Route": record_route, "Contact": "<sip:bob@192.0.2.1>"})
    agent.link.send("hu")
    bye = call.expect("BYE")
    agent.advance(0.6)
    assert call.expect("BYE", repeats=True).raw == bye.raw
    for request in (ack, bye):
        assert (request.uri, [uri_of(route) for route in request.all("Route")]) == (uri, routes)


def test_a_provisional_answer_to_a_reinvite_moves_the_dialog_to_its_contact(registered):
    agent = registered()
    call = dial(agent)
    call.answer(headers={"Record-Route": "<sip:127.0.0.1:5070;lr>"})
    agent.link.send(":hold")
    accept_hold(call)
    agent.link.send(":hold")
    call.expect("INVITE")
    call.reply(180, {"Contact": "<sip:bob@192.0.2.7>"})
    assert call.answer().uri == "sip:bob@192.0.2.7"
    agent.link.send("hu")
    assert call.expect("BYE").uri == "sip:bob@192.0.2.7"


def test_a_repeated_200_gets_the_same_ack_for_ten_seconds(registered):
    agent = registered()
    call = dial(agent)
    ack = call.answer()
    agent.drain()
    for delay, answers in ((9.9, [ack.raw]), (0.2, [])):
        agent.advance(delay)
        call.reply(200, body=sdp((0, 101)))
        assert [message.raw for message in agent.server.drain(repeats=True)] == answers
    agent.link.expect_nothing()


def test_a_repeated_200_without_to_tag_gets_the_ack_again(registered):
    """An RFC 2543 peer may answer without a To tag: the stored ACK has none either, and the two
    missing tags are equal."""
    agent = registered()
    call = dial(agent)
    call.reply(200, body=sdp((0, 101)), tag=None)
    ack = call.expect("ACK")
    assert ack.to_tag is None
    agent.advance(1)
    call.reply(200, body=sdp((0, 101)), tag=None)
    assert [message.raw for message in agent.server.drain(repeats=True)] == [ack.raw]


def taken_back_after_a_call_on_another_account(sandbox):
    """A call of 102 through the agent's server, taken back after the line's call of 103 was
    refused: the line last used the account of 103, whose outbound proxy is another server."""
    servers = [Peer(sandbox, port) for port in (5070, 5072)]
    settings = account(2, "102") | account(3, "103", servers[1].address,
                                           OUTBOUND_PROXY=servers[1].address)
    agent = Agent(sandbox, "--mul-svr", "--ignore_contact", source="store", server=servers[0],
                  settings=settings | {"SIP_CONTACT0_DISABLE": 1})
    agent.register().register(server=servers[1])
    first = agent.call_out()
    put_aside(agent, first, "hf")
    agent.link.send("#2300")
    second = servers[1].take_call()
    assert second.invite.from_user == "103"
    reject(second, 486)
    agent.link.send(":retrieve")
    return agent, first


def test_requests_in_a_dialog_keep_to_the_account_of_their_call(sandbox):
    agent, first = taken_back_after_a_call_on_another_account(sandbox)
    reinvite = first.expect("INVITE")
    assert (reinvite["Contact"], reinvite.all("Route")) == (
        "<sip:102@127.0.0.1:5060;transport=udp>", [])
    first.answer()
    agent.link.send("hu")
    assert first.accept("BYE").uri == "sip:200@127.0.0.1:5070"


def test_the_call_to_a_transfer_target_keeps_to_the_account_of_the_call_transferred(sandbox):
    agent, first = taken_back_after_a_call_on_another_account(sandbox)
    first.expect("INVITE")
    first.answer()
    target = refer(agent, first)
    assert (target.invite.from_user, target.invite["Contact"]) == (
        "102", "<sip:102@127.0.0.1:5060>")
