"""Hold, call waiting and transfer from the telephones, through the real programs and Kamailio."""

import pytest

from harness.adapter import Adapter
from harness.agent import Agent
from harness.controller import Controller

HOLD_KEYS, TRANSFER_KEYS = "*51", "*52"


@pytest.fixture
def adapter(sandbox):
    """Three telephones, of which 1 has called 2."""
    adapter = Adapter(sandbox, ports=3)
    adapter.call(1, 2)
    adapter.assert_talking(1, 2)
    return adapter


def test_hold_and_resume(sandbox):
    adapter = Adapter(sandbox, "--music-on-hold", 1)
    adapter.call(1, 2)
    adapter.do(f"1 dial {HOLD_KEYS}", '2: hears "music on hold"')
    adapter.do(f"1 dial {HOLD_KEYS}")
    adapter.assert_talking(1, 2)
    adapter.hang_up(2, "1: busy tone")


def test_a_flash_takes_the_waiting_call_and_swaps(adapter):
    adapter.do("3 lift", "3: dial tone")
    adapter.do("3 dial 101#", "3: ring-back tone", "1: beep")
    adapter.do("1 flash", "3: connected")
    adapter.assert_talking(1, 3)
    adapter.do("1 flash")
    adapter.assert_talking(1, 2)

    adapter.hang_up(1, "2: busy tone", "1: ringing")
    adapter.do("1 lift")
    adapter.assert_talking(1, 3)


def test_blind_transfer(adapter):
    adapter.do(f"1 dial {TRANSFER_KEYS}", "1: dial tone")
    adapter.type("1 dial 103#")
    adapter.hang_up(1, "3: ringing", '3: caller 102 "Bob"')
    adapter.do("3 lift", "3: connected")
    adapter.assert_talking(2, 3)
    adapter.hang_up(3, "2: busy tone")


def test_attended_transfer(adapter):
    adapter.do(f"1 dial {TRANSFER_KEYS}", "1: dial tone")
    adapter.do("1 dial 103#", "3: ringing", '3: caller 101 "Alice"')
    adapter.do("3 lift", "3: connected")
    adapter.assert_talking(1, 3)
    adapter.hang_up(1)
    adapter.assert_talking(2, 3)
    adapter.hang_up(2, "3: busy tone")


def test_a_transfer_to_nobody_rings_back(adapter):
    adapter.do(f"1 dial {TRANSFER_KEYS}", "1: dial tone")
    adapter.type("1 dial 999#")
    adapter.hang_up(1, "1: ringing")
    adapter.do("1 lift")
    adapter.assert_talking(1, 2)


def test_a_summary_makes_the_message_led_blink_and_stop(sandbox):
    pin, lit, out = 20, 0, 1
    ctl = Controller(sandbox, {"S_L1_MSG": pin}, ports=1)
    ctl.ports[0].close_link()
    agent = Agent(sandbox, lines=0, source="environment", media=False, settings={"SIP_MWI": 1})
    agent.register()
    for new, levels in [(2, {lit, out}), (0, {out})]:
        agent.server.request("NOTIFY", "101", {
            "Event": "message-summary", "Content-Type": "application/simple-message-summary"},
            f"Voice-Message: {new}/8\r\n")
        agent.server.expect(200)
        agent.settle()
        seen = set()
        for _ in range(4):
            ctl.advance(1.1)
            seen.add(ctl.board.levels[pin])
        assert seen == levels
