"""Hold, transfer and conference with real softphones behind Kamailio, judged by what is heard."""

import pytest

from harness.agent import LOGIN, NUMBER, PASSWORD, Agent
from harness.audio import Handset
from harness.kamailio import Kamailio
from harness.media import start_atamedia
from harness.softphone import Softphone

OURS, BOBS, CAROLS = 440, 700, 1100


class Office:
    """The adapter in a call with Bob (200); Carol (300) is free."""

    def __init__(self, sandbox):
        proxy = Kamailio(sandbox, {LOGIN: PASSWORD, "bob": "b", "carol": "c"})
        self.handset = Handset(sandbox, 0)
        self.handset.say(OURS)
        start_atamedia(sandbox)
        agent = Agent(sandbox, server=proxy, media=False, clock="running")
        self.link = agent.link
        self.bob = Softphone(sandbox, proxy, "200", "bob", "b", says=BOBS)
        self.carol = Softphone(sandbox, proxy, "300", "carol", "c", says=CAROLS, port=5082)
        proxy.wait_registered(NUMBER)
        agent.ready()
        self.call("hd", self.bob, BOBS)

    def call(self, command, phone, voice):
        self.link.send(command, phone.number)
        phone.answer()
        self.talk(phone, voice)

    def talk(self, phone, voice):
        self.handset.wait_to_hear(voice)
        phone.wait_to_hear(OURS)


@pytest.fixture
def office(sandbox):
    return Office(sandbox)


def test_a_softphone_that_we_hold_can_hang_up(office):
    office.link.send(":hold")
    office.bob.program.wait_log("\nACK sip:", count=2)
    office.bob.hang_up()
    office.link.skip_to("display CALL END")


def test_we_transfer_a_softphone_blindly(office):
    office.link.send(":transfer", "300", "hu")
    assert office.carol.answer().startswith("sip:200@")
    office.carol.wait_to_hear(BOBS)
    office.bob.wait_to_hear(CAROLS)


def test_we_transfer_a_softphone_after_consulting(office):
    office.call(":transfer", office.carol, CAROLS)
    office.link.send("hu")
    office.carol.answer()
    office.carol.wait_to_hear(BOBS)
    office.bob.wait_to_hear(CAROLS)


def test_a_softphone_that_cannot_reach_the_target_is_given_back(office):
    office.link.send(":transfer", "999", "hu")
    office.link.skip_to("display TRANSFER FAILED")
    office.link.send("hd")
    office.handset.wait_to_hear(BOBS)


def test_a_softphone_transfers_us(office):
    office.bob.transfer("300")
    assert office.carol.answer().startswith(f"sip:{NUMBER}@")
    office.bob.wait_closed()
    office.talk(office.carol, CAROLS)


@pytest.mark.parametrize("bob_leaves", [False, True])
def test_in_a_conference_each_hears_both_others_until_one_leaves(office, bob_leaves):
    office.call("hf", office.carol, CAROLS)
    office.link.send(":conf")
    office.handset.wait_to_hear(BOBS, CAROLS)
    office.bob.wait_to_hear(OURS, CAROLS)
    office.carol.wait_to_hear(OURS, BOBS)

    (office.bob if bob_leaves else office.carol).hang_up()
    office.talk(*((office.carol, CAROLS) if bob_leaves else (office.bob, BOBS)))
