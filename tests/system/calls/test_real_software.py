"""Calls with SIP software that others wrote: a softphone behind Kamailio, and SIPp."""

import pytest

from harness.agent import LOGIN, NUMBER, PASSWORD, Agent
from harness.audio import Handset
from harness.kamailio import Kamailio
from harness.media import start_atamedia
from harness.softphone import Softphone

OUR_TONE, THEIR_TONE = 440, 700


class Exchange:
    """The adapter with real audio and a softphone, both registered with a challenging proxy."""

    def __init__(self, sandbox, codec):
        proxy = Kamailio(sandbox, {LOGIN: PASSWORD, "bob": "other"}, challenge_calls=True)
        self.handset = Handset(sandbox, 0)
        self.handset.say(OUR_TONE)
        self.media = start_atamedia(sandbox)
        self.agent = Agent(sandbox, server=proxy, media=False, clock="running")
        self.link = self.agent.link
        self.phone = Softphone(sandbox, proxy, "200", "bob", "other", says=THEIR_TONE, codec=codec)
        proxy.wait_registered(NUMBER)
        self.agent.ready()

    def call_out(self):
        self.link.send("hd", "200")
        self.link.skip_to("wt")
        assert self.phone.answer().startswith(f"sip:{NUMBER}@")
        self.link.skip_to("CONNECTED")

    def call_in(self):
        self.phone.dial(NUMBER)
        self.link.skip_to("ci(200,bob)")
        self.link.send("hd")
        self.phone.wait_established()

    def talk(self):
        self.phone.wait_to_hear(OUR_TONE)
        self.handset.wait_to_hear(THEIR_TONE)

    def we_hang_up(self):
        self.link.send("hu")
        self.phone.wait_closed()

    def they_hang_up(self):
        self.phone.hang_up()
        self.link.skip_to("display CALL END")
        self.link.send("hu")


@pytest.mark.parametrize("start, codec", [(Exchange.call_out, "PCMU"), (Exchange.call_in, "PCMA")])
def test_softphone_calls_carry_sound_and_end_from_either_side(sandbox, start, codec):
    exchange = Exchange(sandbox, codec)
    for end in (exchange.we_hang_up, exchange.they_hang_up):
        start(exchange)
        exchange.talk()
        end()
        exchange.link.skip_to("idle")


def test_sound_returns_after_the_softphone_has_held_the_call(sandbox):
    exchange = Exchange(sandbox, "PCMU")
    exchange.call_out()
    for step in (exchange.phone.hold, exchange.phone.resume):
        step()
        exchange.link.skip_to("LED:OFF")
    exchange.handset.wait_to_hear(THEIR_TONE)


def test_the_call_after_a_crash_of_the_media_process_has_sound(sandbox):
    exchange = Exchange(sandbox, "PCMU")
    exchange.call_out()
    exchange.media.stop()
    exchange.agent.wait_log("restart mg....")
    exchange.we_hang_up()
    start_atamedia(sandbox)
    exchange.agent.ready()
    exchange.call_in()
    exchange.talk()


def sipp(sandbox, scenario, *arguments):
    return sandbox.spawn(["sipp", "-sn", scenario, "-i", "127.0.0.1", "-p", 5090, "-m", 1,
                          "-nostdin", *arguments], cwd=sandbox.root)


def test_sipp_as_caller(sandbox, registered):
    agent = registered()
    caller = sipp(sandbox, "uac", "-s", NUMBER, "127.0.0.1:5060")
    agent.link.skip_to("rg1")
    agent.link.send("hd")
    agent.link.skip_to("display CALL END")
    assert caller.wait_exit() == 0


def test_sipp_as_callee(sandbox, registered):
    agent = registered("--p2p", clock="running")
    callee = sipp(sandbox, "uas")
    agent.link.send("hd", "200@127.0.0.1:5090")
    agent.link.skip_to("CONNECTED")
    agent.link.send("hu")
    assert callee.wait_exit() == 0
