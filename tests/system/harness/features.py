"""The steps of holding, calling a second party and transferring, between an Agent and its server.

Each step leaves the link empty, so that a test goes on with the texts that it is about.
"""

import re

from harness.sandbox import MARGIN
from harness.sip import Dialog, sdp

HOLD_ADDRESS = "0.0.0.0"

# The report of the pending calls when there are none.
NONE_PENDING = ("SCRI", "LED:OFF")

# Seconds: to hang up for a blind transfer, and for which a finished transfer keeps its calls.
BLIND_WINDOW = RELEASE_DELAY = 2


def pending(number):
    return f"SCRI {number} pending", "LED:ON"


def record(direction, number, duration=0, name=""):
    """The call record of a call that was connected."""
    return re.compile(rf'CDR {direction} {number} "{name}" [1-9]\d+ {duration}')


def expect_in_any_order(peer, *kinds):
    """Exactly these methods and statuses have been sent; returns them in the order given."""
    sent = [message for message in peer.drain() if message.status != 100]
    assert sorted(str(message.kind) for message in sent) == sorted(map(str, kinds))
    return [sent.pop([message.kind for message in sent].index(kind)) for kind in kinds]


def accept_hold(call):
    offer = call.expect("INVITE").sdp
    assert offer.host == HOLD_ADDRESS and "sendonly" in offer.attributes
    call.answer()


def accept_resume(call):
    offer = call.expect("INVITE").sdp
    assert offer.host != HOLD_ADDRESS and "sendonly" not in offer.attributes
    call.answer()


def accept_swap(held, resumed):
    """Both re-INVITEs leave before either is answered."""
    assert held.expect("INVITE").sdp.host == HOLD_ADDRESS
    assert resumed.expect("INVITE").sdp.host != HOLD_ADDRESS
    held.answer()
    resumed.answer()


def put_aside(agent, call, command):
    agent.link.send(command)
    accept_hold(call)
    agent.drain()


def pick_up(agent, call):
    """The far end answers a call of the agent's."""
    call.reply(180)
    call.answer()
    agent.drain()
    return call


def two_calls(agent):
    """A call to 200 that a flash has put on hold, and the current one to 300."""
    first = agent.call_out("200")
    put_aside(agent, first, "hf")
    agent.link.send("300")
    return first, pick_up(agent, agent.server.take_call())


def call_waiting(agent, caller="400", **invite):
    call = agent.server.invite(caller=caller, **invite)
    call.expect(180)
    agent.drain()
    return call


def dial_target(agent, call, target="300"):
    put_aside(agent, call, ":transfer")
    agent.link.send(target)
    agent.drain()


def call_target(agent, call, target="300"):
    """Sets up a transfer, and waits; returns the call to the target, not yet answered."""
    dial_target(agent, call, target)
    agent.advance(BLIND_WINDOW + MARGIN)
    agent.drain()
    return agent.server.take_call()


def transfer_blindly(agent):
    """Returns the call of 200, and the REFER to 300 that has been sent in it."""
    call = agent.call_out("200")
    dial_target(agent, call)
    agent.link.send("hu")
    agent.drain()
    return call, call.expect("REFER")


def transfer_attended(agent):
    """Returns the calls of 200 and of 300, and the REFER that has been sent in the first."""
    call = agent.call_out("200")
    target = pick_up(agent, call_target(agent, call))
    agent.link.send("hu")
    agent.drain()
    return call, target, call.expect("REFER")


def replaces(call):
    """How the agent names its dialog with that peer to a third party (RFC 3891)."""
    return f"{call.call_id};to-tag={call.local_tag};from-tag={call.remote_tag}"


def escaped(text):
    """As a Replaces value is written into a Refer-To URI: all but letters, digits, "-" and "."."""
    return re.sub(r"[^A-Za-z0-9.-]", lambda match: f"%{ord(match[0]):02X}", text)


def report(call, fragment, event="refer"):
    """Sends the NOTIFY that tells how a transfer goes: a status, or any body."""
    body = f"SIP/2.0 {fragment} Outcome\r\n" if isinstance(fragment, int) else fragment
    call.request("NOTIFY", {"Event": event, "Content-Type": "message/sipfrag"}, body)


def refer(agent, call, target=None):
    """The peer transfers the agent; returns the agent's call to the target, not yet answered."""
    call.request("REFER", {"Refer-To": target or f"<sip:300@{agent.server.address}>"})
    _, invite = expect_in_any_order(agent.server, 202, "INVITE")
    agent.drain()
    return Dialog(agent.server, invite, calling=False)


def be_held(agent, call):
    call.reinvite(sdp(host=HOLD_ADDRESS, version=2))
    agent.drain()


def channels(agent):
    """How each open media channel is switched, the oldest first."""
    agent.settle()
    return [session.enable for session in agent.media.open_sessions()]
