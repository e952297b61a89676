"""What the link says in each dialect, step by step, through whole calls."""

import pytest

from harness.calls import HOLD, IDLE, NEW_CALL, ccp_idle, ccp_record, refused, reject, ringing
from harness.features import NONE_PENDING, record
from harness.link import state_message as state
from harness.sip import sdp

DIALECTS = ([], ["--oldui"], ["--newui"])


class Conversation:
    def __init__(self, agent, dialect):
        self.agent = agent
        self._dialect = dialect

    def says(self, standard, reduced, ccp):
        self.agent.link.expect_only(*(standard, reduced, ccp)[self._dialect])

    def dial(self):
        self.agent.link.send("hd")
        self.says(["dial", "dl"], ["dl"], [state("DIAL")])
        self.agent.link.send("200#")
        self.says([NEW_CALL, "ss", "display CONNECTING 200"], [NEW_CALL],
                  [NEW_CALL, state("DIALING", "number: 200\n")])
        return self.agent.server.take_call()

    def ring_back(self, call):
        call.reply(180)
        self.says(["wt"], ["wt"], [state("REMOTE-RINGING")])

    def ring(self):
        call = ringing(self.agent, name="Bob")
        self.says([NEW_CALL, "ci(200,Bob)", "rg1"], [NEW_CALL, "ci(200,Bob)"],
                  [NEW_CALL, state("RINGING", "nunmber: 200\nname: Bob\n")])
        return call

    def replace_handset(self):
        self.agent.link.send("hu")
        self.says(IDLE, [], [ccp_idle()])


@pytest.fixture(params=range(3), ids=["standard", "oldui", "newui"])
def link(request, registered):
    return Conversation(registered(*DIALECTS[request.param]), request.param)


def test_a_call_that_we_place_and_end(link):
    call = link.dial()
    link.ring_back(call)
    call.answer()
    link.says(["ss", "callstate 200,,0", *NONE_PENDING, "CONNECTED"], [],
              [state("CONNECTED", "number: 200\nname: \nduration: 0\npending: \n")])
    link.agent.advance(7)
    call.reinvite(HOLD)
    link.says(["music"], [], [state("HELD")])
    call.reinvite(sdp())
    link.says(["ss"], [], [state("CONNECTED", "number: 200\nname: \nduration: 7\n")])
    link.agent.advance(35)
    link.agent.link.send("hu")
    link.says([*IDLE, record("O", 200, 42)], [], [ccp_record("OUT", 200, 42), ccp_idle()])


def test_a_call_that_the_peer_places_and_ends(link):
    call = link.ring()
    link.agent.advance(9)
    link.agent.link.send("hd")
    link.says(["ss", "CONNECTED", "callstate 200,Bob,0", *NONE_PENDING], [],
              [state("CONNECTED", "number: 200\nname: Bob\nduration: 0\npending: \n")])
    call.expect(200)
    call.ack()
    link.agent.advance(42)
    call.hang_up()
    link.says(["bz", "display CALL END", record("I", 200, 42, "Bob")], ["REASON CALLEND", "hu"],
              [ccp_record("IN", 200, 42, "Bob"), state("CALL-END")])
    link.replace_handset()


def test_calls_that_we_place_in_vain(link):
    standard, ccp, busy = 'CDR O 200 "" 0 0', ccp_record("OUT", 200), ["REASON LINEBUSY", "hu"]
    reject(link.dial(), 404)
    link.says(["display VACANT NUMBER", "bz", standard], busy,
              [ccp, state("REMOTE-BUSY", "VACANT NUMBER\n")])
    link.replace_handset()

    call = link.dial()
    link.ring_back(call)
    reject(call, 486)
    link.says(["bz", "display LINE BUSY", standard], busy,
              [ccp, state("REMOTE-BUSY", "reason: LINE BUSY")])
    link.replace_handset()

    call = link.dial()
    call.reply(183, body=sdp())
    link.says(["ss"], ["ss"], ["ss", state("REMOTE-IN-PROG")])
    reject(call, 408)
    link.says(["bz", "display NO ANSWER", standard], busy,
              [ccp, state("REMOTE-BUSY", "reason: NO ANSWER\n")])
    link.replace_handset()

    call = link.dial()
    link.agent.link.send("hu")
    link.says([*IDLE, standard], [], [ccp, state("IDLE")])
    call.accept("CANCEL")
    reject(call, 487)

    link.dial()
    link.agent.after(32, link.agent.link)
    link.says(["display CALL END", "bz", standard], ["REASON CALLEND", "hu"],
              [ccp, state("CALL-END", "reason: TIME OUT\n")])


def test_calls_that_we_miss(link):
    standard, ccp = 'CDR I 200 "Bob" 0 0', ccp_record("IN", 200, name="Bob")
    call = link.ring()
    call.cancel()
    link.says(["ss", *IDLE, standard], ["hu"], [ccp, ccp_idle()])
    call.expect(200, "CANCEL")
    refused(call, 487)

    link.ring()
    link.agent.advance(181)
    link.says(["ss", *IDLE, standard], ["ss"], ["ss", ccp, ccp_idle()])
