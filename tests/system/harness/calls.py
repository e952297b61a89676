"""What the tests of calls have in common: recurring link texts, offers and short exchanges."""

import re

from harness.features import HOLD_ADDRESS, NONE_PENDING
from harness.link import state_message
from harness.sip import sdp

IDLE = ("idle", *NONE_PENDING)
NEW_CALL = "T_OB_DTMF 0"

HOLD = sdp(host=HOLD_ADDRESS)
BROKEN_SDP = "this is no session description\r\n"


def t38_sdp(port=31000, attributes=()):
    head = sdp().partition("m=")[0]
    return head + f"m=image {port} udptl t38\r\n" + "".join(f"a={a}\r\n" for a in attributes)


def ccp_record(direction, number, duration=None, name=""):
    """The call record of --newui; without a duration, of a call that was never answered."""
    start = "0" if duration is None else r"\d{10}"
    return re.compile(f"INFO CCP/1.0\ninfo-type: CDR\ndirection: {direction}\nnumber: {number}\n"
                      f"name: {name}\nstart: {start}\nduration: {duration or 0}\n\n")


def ccp_idle():
    return state_message("IDLE", "pending: \n")


def refused(call, status):
    """Expects that final response, acknowledges it and returns it."""
    response = call.expect(status, "INVITE")
    call.ack()
    return response


def reject(call, status, headers=None):
    call.reply(status, headers)
    return call.expect("ACK")


def ringing(agent, **invite):
    """An incoming call that rings or waits."""
    call = agent.server.invite(**invite)
    call.expect(180)
    return call


def media_of(agent, index=-1):
    """A media session, by default the latest, once the agent has done all that it has to."""
    agent.settle()
    return agent.media.sessions()[index]


def assert_no_media(agent):
    agent.settle()
    assert agent.media.open_sessions() == []
