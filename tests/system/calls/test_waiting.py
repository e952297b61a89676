"""A second caller: call waiting with its limits, and the dispatch commands."""

import pytest

from harness.agent import Agent, account
from harness.calls import NEW_CALL, media_of, refused, ringing
from harness.features import NONE_PENDING, channels, pending
from harness.media import OFF, ON
from harness.sip import sdp

WAITS = pending(300)


@pytest.mark.parametrize("ending, record", [("CANCEL", ['CDR I 300 "Carol" 0 0']), ("BYE", [])])
def test_one_caller_may_wait_until_it_gives_up(registered, ending, record):
    agent = registered()
    agent.call_out()
    waiting = ringing(agent, caller="300", name="Carol")
    agent.link.expect_only(NEW_CALL, "callstate 200,,0", *WAITS)
    refused(ringing(agent, caller="400"), 486)
    agent.link.expect_only(NEW_CALL)

    waiting.cancel() if ending == "CANCEL" else waiting.request("BYE")
    waiting.expect(200, ending)
    refused(waiting, 487)
    # Only a cancelled call is a missed one.
    agent.link.expect_only(*record, "callstate 200,,0", *NONE_PENDING)
    assert channels(agent) == [ON]


def test_a_waiting_caller_waits_until_the_user_takes_the_call(registered):
    agent = registered()
    first = agent.call_out()
    waiting = ringing(agent, caller="300")
    agent.drain()
    agent.advance(600)
    # The 180 is repeated until ten seconds before the unanswered time; no final answer follows.
    assert {response.status for response in agent.server.drain(repeats=True)} == {180}
    agent.link.expect_nothing()
    first.hang_up()
    agent.link.send("hf")
    waiting.expect(200)
    waiting.ack()
    agent.advance(200)
    agent.server.expect_nothing(repeats=True)
    assert channels(agent) == [ON]


def test_callers_wait_on_the_line_with_the_fewest(registered):
    agent = registered(lines=2)
    for link in agent.links:
        link.send("hd")
    agent.drain()
    for line in (1, 0):
        ringing(agent, caller="300")
        agent.links[line].expect_only(NEW_CALL, *WAITS)
    refused(ringing(agent), 486)


# The phone keeps its groups in descending order, so the group of 102 comes first.
@pytest.mark.parametrize("caller, recorded", [("200", ["102"]), ("101", ["101"])])
def test_a_missed_waiting_call_is_recorded_for_the_caller_group_or_the_first(sandbox, caller,
                                                                               recorded):
    settings = account(1, "102", group=1) | {"SIP_GROUP_NUM": 2, "SIP_LINE1_GROUP": 1}
    agent = Agent(sandbox, lines=2, source="store", settings=settings).register(count=2)
    for link, number in zip(agent.links, ("101", "102")):
        link.send("hd")
        link.drain()
        call = ringing(agent, user=number, caller=caller)
        link.drain()
        call.cancel()
        call.expect(200, "CANCEL")
        refused(call, 487)
        agent.settle()
        record = [f'CDR I {caller} "" 0 0'] if number in recorded else []
        link.expect_only(*record, *NONE_PENDING)


def test_with_a_key_for_each_number_one_caller_may_wait_on_each(sandbox):
    agent = Agent(sandbox, "--mul-num", "--pending-lbc", "--u2", 102).register(count=2)
    agent.call_out()
    ringing(agent, user="102", caller="300")
    agent.drain()
    ringing(agent, user="101", caller="400")
    agent.link.expect_only(NEW_CALL, "callstate 200,,0", "LINEX NOPEND", "LINE2 INCOMING 300",
                           "LINE1 INCOMING 400", "LINE1 USED 200")
    refused(ringing(agent, user="102"), 486)


@pytest.fixture
def dispatcher(registered):
    """An agent in a call with 200."""
    agent = registered("--dispatch")
    return agent, agent.call_out()


def second_caller(agent, **invite):
    call = ringing(agent, caller="300", **invite)
    agent.link.expect_only(NEW_CALL, "PEND-1300")
    return call


@pytest.mark.parametrize("offer, answer", [(sdp(port=32000), b""), (b"", sdp(port=32000))],
                         ids=["offer", "no offer"])
def test_dispatch_answers_and_holds_the_second_caller(dispatcher, offer, answer):
    agent, first = dispatcher
    second = second_caller(agent, body=offer)
    agent.link.send("DISPATCH 1")
    second.expect(200)
    second.ack(body=answer)
    assert second.expect("INVITE").sdp.host == "0.0.0.0"
    second.answer(sdp(port=32000))
    agent.link.expect_only("callstate 200,,0", *WAITS)
    assert channels(agent) == [ON, OFF]

    # Commands for a caller who waits leave a held one where it is.
    agent.link.send("DISPATCH 1", "DISPATCH 2")
    agent.server.expect_nothing()
    first.hang_up()
    agent.link.send("hf")
    second.expect("INVITE")
    assert (channels(agent), media_of(agent).channel.remote_rtp[1]) == ([ON], 32000)


def test_dispatch_lets_the_second_caller_wait_and_then_rejects_it(dispatcher):
    agent, _ = dispatcher
    second = second_caller(agent)
    agent.link.send("DISPATCH 3")
    agent.link.expect_only("callstate 200,,0", *WAITS)
    agent.link.send("DISPATCH 2")
    refused(second, 486)
    assert channels(agent) == [ON]
    agent.link.send(*(f"DISPATCH {choice}" for choice in range(7)))
    agent.link.expect_nothing()
    agent.server.expect_nothing()


@pytest.mark.parametrize("choice, request_to_first, report, left", [
    (4, "BYE", NONE_PENDING, [ON]), (5, "INVITE", pending(200), [OFF, ON])])
def test_dispatch_turns_to_the_second_caller(dispatcher, choice, request_to_first, report, left):
    agent, first = dispatcher
    second = second_caller(agent)
    agent.link.send(f"DISPATCH {choice}")
    first.expect(request_to_first)
    second.expect(200)
    agent.link.expect_only("callstate 300,,0", *report)
    assert channels(agent) == left


def test_hanging_up_when_dispatch_has_left_no_current_call_reports_the_held_one(dispatcher):
    agent, first = dispatcher
    second = second_caller(agent)
    agent.link.send("DISPATCH 1")
    second.expect(200)
    second.ack()
    second.expect("INVITE")
    second.answer()
    agent.link.send("DISPATCH 4")  # ends the current call, and takes back only a caller who waits
    first.accept("BYE")
    agent.drain()
    agent.link.send("hu")
    agent.link.expect_only("idle", *WAITS)
    agent.server.expect_nothing()


def test_without_an_account_of_its_own_a_second_caller_is_shown_as_waiting(sandbox):
    agent = Agent(sandbox, "--p2p", "--dispatch", source=None).ready()
    agent.call_in(user="anyone")
    agent.drain()
    ringing(agent, user="someone", caller="300")
    agent.link.expect_only(NEW_CALL, "callstate 200,,0", *WAITS)
