"""Calls through all the real programs and Kamailio, in real time, from the board's console."""

import pytest

from harness.adapter import Adapter
from harness.sip import Peer


def test_a_call_with_audio_both_ways_ended_from_either_side(sandbox):
    adapter = Adapter(sandbox)
    for ends, other in [(1, 2), (2, 1)]:
        adapter.ring(1, 2)
        adapter.expect('2: caller 101 "Alice"')
        adapter.do("2 lift", "2: connected", "1: connected")
        adapter.assert_talking(1, 2)
        adapter.hang_up(ends, f"{other}: busy tone")
        adapter.hang_up(other)


def test_an_unanswered_call_is_the_missed_call(sandbox):
    adapter = Adapter(sandbox, settings={"ATA_OP_MODE": 2})
    adapter.ring(1, 2)
    adapter.hang_up(1, "2: stops ringing")
    adapter.do("2 lift", "2: dial tone")
    adapter.do("2 dial *06", '2: hears "101"')
    adapter.do("2 dial *01", '2: hears "127.0.0.1"')


def test_a_line_that_is_not_registered_has_the_error_tone(sandbox):
    adapter = Adapter(sandbox, settings={"SIP_CONTACT1_PASSWD": "wrong"}, registers=False)
    adapter.atactl.wait_log("channel 0: SVRD")
    adapter.do("2 lift", "2: error tone (not registered)")
    adapter.do("1 lift", "1: dial tone")


def test_eight_ports_in_four_calls_at_once(sandbox):
    adapter = Adapter(sandbox, ports=8)
    pairs = [(1, 8), (2, 7), (6, 3), (5, 4)]
    for pair in pairs:
        adapter.call(*pair)
    for pair in pairs:
        adapter.assert_talking(*pair)


def test_atactl_outlives_sipua(sandbox):
    adapter = Adapter(sandbox)
    adapter.sipua.stop()
    adapter.do("1 lift")
    adapter.hang_up(1)
    assert adapter.setting("STATUS_LINE0") == "LOGOUT"
    adapter.do("1 lift", "1: error tone (not registered)")
    adapter.hang_up(1)
    adapter.start_sipua()
    adapter.call(1, 2)
    adapter.assert_talking(1, 2)


def test_the_end_of_a_long_text_message_is_no_command_to_the_controller(sandbox):
    adapter = Adapter(sandbox)
    stranger = Peer(sandbox, port=5080)
    text = "x" * (255 - len("MSG 200 0 ")) + "RSIP"
    stranger.request("MESSAGE", "101", {"Content-Type": "text/plain"}, text.encode())
    adapter.atactl.wait_log("process_lines(): FAILED")
    adapter.do("1 lift", "1: dial tone")


def test_a_forward_from_the_keypad_is_answered_with_302_after_a_restart(sandbox):
    adapter = Adapter(sandbox)
    adapter.do("2 lift", "2: dial tone")
    adapter.do("2 dial *77555#", "2: confirmation tone")
    adapter.hang_up(2)
    adapter.sipua.stop()
    adapter.start_sipua()
    assert "sip:555@" in Peer(sandbox, port=5080).invite("102").expect(302)["Contact"]


@pytest.mark.parametrize("hook_mode", ["MULTI", "PER_PORT"])
def test_the_boards_pstn_line(sandbox, hook_mode):
    adapter = Adapter(sandbox, pstn=True, settings={"HOOK_MODE": hook_mode})
    adapter.do("1 lift", "1: on the PSTN line", "pstn: line taken")
    adapter.do("1 dial 911", "pstn: hears 911")
    adapter.hang_up(1, "pstn: line free", "1: on VoIP")

    adapter.do("pstn ring 5551234", "1: ringing", "2: ringing", "2: caller 5551234")
    adapter.do("2 lift", "pstn: answered", "1: stops ringing")
    adapter.hang_up(2, "pstn: line free")

    adapter.do("1 lift", "1: on the PSTN line")
    adapter.do("1 dial 102#", "1: on VoIP", "1: ring-back tone", "2: ringing")
    adapter.do("2 lift", "1: connected")
    adapter.assert_talking(1, 2)


def test_the_boards_headset_key_and_cable(sandbox):
    adapter = Adapter(sandbox, pstn=True, settings={"S_L1_DFC": "PSTN"})
    adapter.type("pstn unplug")
    adapter.do("1 lift", "1: error tone (no PSTN line)")
    adapter.type("headset in")
    adapter.do("1 dial *12", "1: beep", "1: dial tone")
    adapter.do("1 dial 102#", "2: ringing")
    adapter.do("key short", "2: on the headset", "2: connected", "1: connected")
    adapter.do("key longer", "2: off the headset")
