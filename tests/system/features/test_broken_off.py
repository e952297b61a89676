"""Whoever hangs up at whichever stage of a transfer, nothing of it stays behind."""

import pytest

from harness.features import (be_held, call_target, channels, dial_target, pick_up, put_aside,
                              refer, report, transfer_attended, transfer_blindly)
from harness.sip import sdp

# Each stage returns the established calls by their far ends.


def collecting_the_target(agent):
    call = agent.call_out()
    put_aside(agent, call, ":transfer")
    return {"peer": call}


def target_dialled(agent):
    call = agent.call_out()
    dial_target(agent, call)
    return {"peer": call}


def target_rings(agent):
    call = agent.call_out()
    call_target(agent, call).reply(180)
    return {"peer": call}


def consulting(agent):
    call = agent.call_out()
    return {"peer": call, "target": pick_up(agent, call_target(agent, call))}


def refer_sent(agent):
    call, target, _ = transfer_attended(agent)
    return {"peer": call, "target": target}


def refer_accepted(agent):
    call, target, request = transfer_attended(agent)
    call.reply(202, to=request)
    return {"peer": call, "target": target}


def transfer_reported(agent):
    calls = refer_accepted(agent)
    report(calls.pop("peer"), 200)
    return calls


def ringing_back(agent):
    call, request = transfer_blindly(agent)
    call.reply(403, to=request)
    return {"peer": call}


def referred(agent):
    call = agent.call_in()
    refer(agent, call).reply(180)
    return {"peer": call}


def referred_on_hold(agent):
    call = agent.call_in()
    be_held(agent, call)
    refer(agent, call).reply(100)
    return {"peer": call}


def referred_and_answered(agent):
    call = agent.call_in()
    target = refer(agent, call)
    target.reply(200, body=sdp())
    return {"peer": call, "target": target}


def grant_requests(agent):
    """Returns the Call-IDs that the agent has said BYE in."""
    sent = agent.server.drain()
    for request in sent:
        if request.method in ("BYE", "CANCEL", "NOTIFY", "REFER"):
            agent.server.reply(request, 200)
    return {request.call_id for request in sent if request.method == "BYE"}


def hang_up_in_turn(agent, calls, order):
    ended = grant_requests(agent)
    for who in order:
        if who == "user":
            agent.link.send("hu")
        elif who in calls and calls[who].call_id not in ended:
            calls[who].request("BYE")
        ended |= grant_requests(agent)
    agent.advance(3)
    grant_requests(agent)
    assert channels(agent) == []
    agent.advance(200)  # for the transactions to end
    agent.server.drain()
    agent.drain()


@pytest.mark.parametrize("stage", [
    collecting_the_target, target_dialled, target_rings, consulting, refer_sent, refer_accepted,
    transfer_reported, ringing_back, referred, referred_on_hold, referred_and_answered])
def test_nothing_is_left_behind(registered, stage):
    agent = registered()
    heap = []
    # The first round lets the agent's buffers reach their size.
    for _ in range(2):
        for order in (["user", "peer", "target"], ["peer", "user", "target"],
                      ["target", "user", "peer"], ["target", "peer", "user"]):
            hang_up_in_turn(agent, stage(agent), order)
        heap.append(agent.heap_bytes())
    assert heap[1] <= heap[0]
    agent.assert_no_leaks()
