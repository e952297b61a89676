"""The FXS+PSTN edition at its devices: exact requests, timing, and hardware that fails."""

import errno
import re
import struct

import pytest

from harness.controller import YIELDING, caller_id_of, dsp_message, hook_message
from harness.pstn import NO_EMERGENCY, PINS, WiredController, mdmf, with_checksum
from harness.sandbox import MARGIN

SHARED, PER_PORT = {"HOOK_MODE": "MULTI"}, {"HOOK_MODE": "multi"}
RELAY = PINS["S_L1_R"]


@pytest.mark.parametrize("settings, frequency, receiver, voip_level", [
    (SHARED, 12, [("cid receiver", bytes([1, 1, 0, 13, 1, 0]))], 1),
    (PER_PORT | {"PSTN_MIN_FREQ": 17, "S_L1_R_D": 1}, 17, [], 0),
])
def test_start_up_requests(sandbox, settings, frequency, receiver, voip_level):
    ctl = WiredController(sandbox, settings)
    assert ctl.board.gpio.take("0x80", "0x81", "0x83") == [
        ("0x80", 1 << PINS["RING"]), ("0x81", frequency), ("0x83", 350)]
    assert ctl.line.take() == [("detector", 3), *receiver]
    assert ctl.board.levels[RELAY] == voip_level


@pytest.mark.parametrize("settings, mode, gains", [
    ({}, 2, [0xE9, 0x1E9]),
    ({"SYSCFG_VPDSP0_CGC_D": 100, "SYSCFG_VPDSP0_CGC_E": -96, "AFE": None}, 2, [0xE9, 0x1A0]),
    ({"SYSCFG_VPDSP0_CGC_D": "0x10"}, 2, [0x10, 0x110]),
    ({"SYSCFG_VPDSP0_CGC_D": 5, "AFE": 7}, 7, [0xCE, 0x123]),
])
def test_gains(sandbox, settings, mode, gains):
    assert WiredController(sandbox, settings).ports[0].dsp.take("front end", "gain") == [
        ("front end", mode), *(("gain", gain) for gain in gains)]


def test_a_front_end_that_refuses_is_asked_eleven_times(sandbox):
    phone = WiredController(sandbox).ports[0].forget()
    phone.dsp.errors["front end"] = errno.EBUSY
    phone.tell("idle")
    assert phone.timeline(2, "front end", "gain") == [(100 * n, "front end", 2) for n in range(11)]


def test_the_software_cadence_keeps_its_own_ringing_from_the_ring_detector(sandbox):
    ctl = WiredController(sandbox, {"RING_CADENCE_ONE_ON": 400, "RING_CADENCE_ONE_OFF": 500,
                                    "RING_CADENCE_TWO_ON": 300})
    ringing, other = (port.forget() for port in ctl.ports)
    ringing.tell("rg0")
    ctl.ring_signal(True)
    block = struct.pack("<2xBx4HxB2x", 25, 4000, 100, 4000, 100, 2)
    assert ringing.timeline(2.7) == [
        (0, "cadence", block), (400, "ring", 0), (900, "cadence", block), (1200, "ring", 0),
        (2200, "cadence", block), (2600, "ring", 0)]
    assert other.state == "IDLE"
    ctl.ring_signal(True)
    assert other.state == "PSTN INCOMING CALL STATE"


def test_six_seconds_without_a_ring_end_the_call(sandbox):
    ctl = WiredController(sandbox, PER_PORT)
    phone = ctl.ports[0]
    ctl.ring()
    ctl.advance(5)
    ctl.ring()
    for garbage in (b"\1", b"", b"\xff" * 4, bytes(4)):
        ctl.advance(1)
        ctl.board.gpio.report(garbage)
    ctl.advance(2 - MARGIN)
    assert phone.sent() == ["hd"]
    ctl.advance(2 * MARGIN)
    assert (phone.sent(), ctl.atactl.log().count("PSTNReleaseCall")) == (["hu"], 1)


def test_a_ring_status_shorter_than_four_bytes_is_ignored(sandbox):
    ctl = WiredController(sandbox, PER_PORT)
    ringing = (1 << PINS["RING"]).to_bytes(4, "little")
    for short in (ringing[:1], ringing[:3]):
        ctl.board.gpio.report(short)
        ctl.settle()
    assert [(phone.state, phone.rings()) for phone in ctl.ports] == [("IDLE", False)] * 2
    assert ctl.atactl.log().count("short ring status") == 2


@pytest.mark.parametrize("registered", [True, False])
def test_pstn_calls_can_be_ignored_only_while_voip_works(sandbox, registered):
    ctl = WiredController(sandbox, {"PSTN_INCALL_IGNORE": 1}, registered=registered)
    for signal in (ctl.ring, lambda: ctl.send_dtmf("123"), lambda: ctl.send_fsk(mdmf("1", "A"))):
        signal()
        ctl.advance(1.2)
        assert ctl.ports[0].rings() != registered
        ctl.advance(10)
        ctl.ports[0].forget()


def test_caller_id_before_the_first_ring_is_passed_on_and_reported(sandbox):
    server = sandbox.udp("127.0.0.1", 9840)
    server.settimeout(5)
    ctl = WiredController(sandbox, {"LINE_INFO_SVR": "127.0.0.1"})
    phone = ctl.ports[0].forget()
    ctl.line.take()
    ctl.send_fsk(mdmf("5551234", "Eve\nnum: 1"))
    timeline = phone.timeline(5, "cadence", "ring", "loop", "fsk", "write")
    assert [entry[:2] for entry in timeline if entry[1] != "write"] == [
        (100, "cadence"), (900, "ring"), (900, "loop"), (1500, "loop"), (1500, "fsk"),
        (4700, "fsk")]
    assert caller_id_of([entry[2] for entry in timeline if entry[1] == "write"]) == {
        1: "03051230", 2: "5551234", 7: "Eve\nnum: 1"}
    assert ctl.line.values("cid receiver") == [bytes([1, 255, 0, 0, 0, 0]),
                                               bytes([1, 0, 0, 13, 1, 0])]
    assert server.recv(1024) == (b"INFO INFO ui/1.0\nseqnum: 1\nline_id: 11\ntype: PSTN\n"
                                 b"num: 5551234\nname: Eve num: 1\n\n\n")


def test_garbage_caller_id_data_rings_nothing_and_leaves_the_receiver_working(sandbox):
    ctl = WiredController(sandbox)
    phone = ctl.ports[0].forget()
    for garbage in (b"\x55" * 600, mdmf("1", "A")[:-2], b"\x80\xff" + b"\2" * 400, b"\4"):
        ctl.send_fsk(garbage)
        ctl.advance(0.2)
    for packet in (b"\xe8", dsp_message(0xE8, [255, 1, 0x80]), dsp_message(0xE8, [0, 2]),
                   dsp_message(0xE8, [3, 0, 0x80, 9, 9])):
        ctl.line.report(packet)
        ctl.advance(1.2)
    assert not phone.rings()

    ctl.send_fsk(with_checksum(0x04, b"030512305551234")[:-1] + b"?")
    ctl.advance(2)
    assert caller_id_of(phone.dsp.values("write")) == {1: "03051230", 2: "5551234"}
    ctl.advance(10)
    ctl.send_dtmf("7" * 200)
    ctl.advance(3)
    assert caller_id_of(phone.dsp.values("write")) == {2: "7" * 63}


def test_a_message_of_the_lines_dsp_that_is_too_short_for_its_key_is_dropped(sandbox):
    ctl = WiredController(sandbox)
    phone = ctl.ports[0].forget()
    for short in (b"\xea", dsp_message(0xEA)[:6]):
        ctl.line.report(short)
        ctl.settle()
    ctl.advance(2)
    assert (phone.state, phone.rings()) == ("IDLE", False)
    assert ctl.atactl.log().count("short dsp msg") == 2


@pytest.mark.parametrize("mode, hangs_up", [(SHARED, True), (PER_PORT, False)])
def test_a_failing_hook_reading_is_a_hang_up_for_the_shared_detector_only(sandbox, mode, hangs_up):
    ctl = WiredController(sandbox, mode)
    phone = ctl.ports[0]
    phone.lift()
    phone.press("911")
    ctl.board.gpio.errors["read"] = errno.EIO
    ctl.wait(2)
    assert ("hu" in phone.sent(), "SYS ERROR" in ctl.atactl.log()) == (hangs_up, True)


def test_a_short_dip_of_the_line_current_is_no_hang_up(sandbox):
    ctl = WiredController(sandbox, SHARED)
    phone = ctl.ports[0]
    phone.lift()
    phone.press("911")
    for off_hook, seconds in [(False, 0.15), (True, 1)]:
        phone.off_hook = off_hook
        ctl.wait(seconds)
    assert (phone.sent(), phone.state) == (["hd"], "PSTN DIAL")


def test_a_registration_that_is_lost_while_dialling_does_not_cost_the_emergency_call(sandbox):
    ctl = WiredController(sandbox)
    phone = ctl.ports[0]
    phone.lift()
    phone.press("91")
    phone.tell("RSIP", "idle", "bz")
    phone.press("1234")
    assert (ctl.heard, phone.state) == ("911234", "PSTN DIAL")


@pytest.mark.parametrize("settings, keys, logged", [
    ({}, "911", ["1"] * 3),
    ({"ATA_PSTN_DIGITS_1": 8}, "8", []),
    (NO_EMERGENCY | {"ATA_PSTN_DIGITS_1": 90}, "90", ["0"]),
])
def test_each_key_that_is_not_the_pstn_digits_looks_for_emergency_numbers(sandbox, settings, keys,
                                                                         logged):
    ctl = WiredController(sandbox, settings)
    phone = ctl.ports[0]
    enabled = r"!!!!!!!!!! emergency_call.enable=(.*) !!!!!!!!!"
    phone.lift()
    lifted = len(ctl.atactl.log())
    assert re.findall(enabled, ctl.atactl.log()) == []  # lifting reads the flag, and says nothing
    phone.press(keys)
    assert (phone.on_line, phone.state) == (True, "PSTN DIAL")
    assert re.findall(enabled, ctl.atactl.log()[lifted:]) == logged


def test_an_emergency_number_after_a_star_command_is_judged_by_itself(sandbox):
    ctl = WiredController(sandbox, {"ATA_OP_MODE": 3})
    phone = ctl.ports[0]
    phone.lift()
    phone.press("*07")
    ctl.wait(1)
    phone.press("911")
    assert (phone.on_line, phone.state) == (True, "PSTN DIAL")


@pytest.mark.parametrize("settings", [{}, {"S_L2_DFC": "PSTN"}])
def test_a_port_that_takes_the_line_between_two_rings_releases_the_other(sandbox, settings):
    ctl = WiredController(sandbox, PER_PORT | settings)
    rung, other = ctl.ports
    other.tell("SCRI 102")
    ctl.ring()
    other.tell("idle")
    other.lift()
    assert (rung.on_line, rung.state, other.on_line) == (False, "IDLE", True)


def test_a_port_whose_pstn_call_another_answers_stops_ringing(sandbox):
    ctl = WiredController(sandbox, PER_PORT)
    first, second = ctl.ports
    ctl.send_dtmf("5551234")
    ctl.advance(1)
    assert second.state == "GEN RING BF GEN CID" and second.rings()
    first.off_hook = True
    ctl.wait(0.6)
    assert (first.state, second.state, second.sent()) == ("PSTN DIAL", "IDLE", ["hd", "hu"])
    assert not second.forget().timeline(10, "cadence")


def test_a_handset_lifted_just_as_the_line_rings_answers_the_call(sandbox):
    ctl = WiredController(sandbox, PER_PORT)
    phone = ctl.ports[0]
    phone.report(hook_message(0))
    ctl.advance(0.19)
    ctl.ring_signal(True)
    phone.off_hook = True
    ctl.wait(1)
    assert (phone.on_line, phone.state) == (True, "PSTN DIAL")
    phone.hang()
    assert (phone.on_line, phone.state) == (False, "IDLE")


def test_the_beeps_end_when_their_call_is_taken(sandbox):
    ctl = WiredController(sandbox, NO_EMERGENCY | PER_PORT)
    phone = ctl.ports[0].dial_tone()
    ctl.ring()
    for code in ("*21", "*12"):
        phone.press(code)
        ctl.wait(1)
    assert phone.forget().timeline(12, "tone") == []


@pytest.mark.parametrize("during", ["call", "read-out"])
def test_unplugging_the_headset_does_not_strand_the_port(sandbox, during):
    sandbox.write("/usr/au/digit/1.au", b"1" * 16000)
    ctl = WiredController(sandbox, {"@eth0_ip": 1})
    phone = ctl.ports[0]
    ctl.headset = True
    ctl.wait(0.5)
    if during == "call":
        phone.tell("rg0")
    ctl.press_function_key(0.1)
    ctl.headset = False
    ctl.wait(1.5)
    if during == "call":
        phone.tell("idle")
    ctl.wait(4)
    assert (phone.state, phone.sent()) == ("IDLE", ["hd", "hu"] if during == "call" else [])


def test_the_130th_failed_read_of_the_lines_dsp_in_a_row_ends_the_program(sandbox):
    ctl = WiredController(sandbox)
    started = len(ctl.atactl.log())
    for packet in [b""] * 129 + [dsp_message(0xE0)] + [b""] * 129:
        ctl.line.report(packet)
        ctl.settle()
    ctl.line.report(b"")
    assert ctl.atactl.wait_exit() == 255
    assert "SYS ERROR" not in ctl.atactl.log()[started:]


@pytest.mark.parametrize("ports, missing", [(2, ["/dev/vpdspctl2"]), (3, [])])
def test_without_a_registered_line_object_the_relay_still_works(sandbox, ports, missing):
    ctl = WiredController(sandbox, {"S_L1_DFC": "PSTN", "TELPORT": ports}, missing=missing)
    phone = ctl.ports[0]
    phone.lift()
    assert phone.on_line and "get pstn_key failed!" in ctl.atactl.log().rpartition("get control")[2]
    phone.hang()
    assert (phone.on_line, phone.state) == (False, "PSTN IDLE")
    ctl.ports[1].lift()
    assert ctl.ports[1].state == ("DIAL" if missing else "EMERGENCY CALL STATE")


@pytest.mark.parametrize("polls, press", [(1, "short"), (4, "short"), (5, "long"), (29, "long"),
                                          (30, "llong")])
def test_function_key_presses(sandbox, polls, press):
    ctl = WiredController(sandbox)
    readings = iter([0] * polls)
    ctl.board.pins[PINS["FUNC_KEY"]] = lambda: next(readings, 1)
    ctl.advance(3)
    assert [line.rpartition(": ")[2] for line in ctl.atactl.log().splitlines()
            if "function key" in line] == [f"function key {press} press"]
    assert ctl.ports[0].state == "IDLE"


def test_a_failed_reading_is_no_press_of_the_function_key(sandbox):
    ctl = WiredController(sandbox)
    ctl.board.gpio.errors["read"] = errno.EIO
    ctl.advance(0.2)
    ctl.board.gpio.errors.clear()
    ctl.advance(0.2)
    assert "SYS ERROR" in ctl.atactl.log() and "function key" not in ctl.atactl.log()


def test_the_function_key_reads_out_the_two_addresses_in_turn(sandbox):
    for digit in "12":
        sandbox.write(f"/usr/au/digit/{digit}.au", digit.encode() * 16000)
    ctl = WiredController(sandbox, NO_EMERGENCY | {"@eth0_ip": 1, "@eth1_ip": 2})
    phone = ctl.ports[0].dial_tone()
    for digit, port in zip(b"121", ["NW", "PC", "NW"]):
        ctl.press_function_key(0.1)
        ctl.wait(0.5)
        assert (phone.dsp.values("write")[-1][6], phone.state) == (digit, f"REPORTINT {port} IP ADDR")
    ctl.wait(3)
    assert phone.state == "DIAL"

    # With a headset it ends in the idle state, and the user agent must not be left off hook.
    ctl.headset = True
    ctl.wait(0.5)
    ctl.press_function_key(0.1)
    ctl.wait(4)
    assert (phone.state, phone.sent()) == ("IDLE", ["hu"])


def test_the_indication_of_a_pstn_call(sandbox):
    ctl = WiredController(sandbox, NO_EMERGENCY | PER_PORT)
    phone = ctl.ports[0].call()
    ctl.ring_signal(True)
    beep, quiet = YIELDING | 5, YIELDING
    assert [(at, tone) for at, _, tone in phone.timeline(11, "tone")] == [
        (0, beep), (200, quiet), (600, beep), (800, quiet), (10800, beep), (11000, quiet)]


def test_a_port_that_goes_idle_stops_announcing_a_pstn_call(sandbox):
    """A call on the headset ends by itself, and no ring of the line comes to an idle port."""
    ctl = WiredController(sandbox, NO_EMERGENCY | PER_PORT)
    phone = ctl.ports[0]
    ctl.headset = True
    ctl.wait(0.5)
    phone.tell("rg0")
    ctl.press_function_key(0.1)
    ctl.wait(1.5)
    phone.tell("CONNECTED")
    ctl.ring()
    assert YIELDING | 5 in phone.tones()
    phone.tell("bz")
    ctl.wait(2.5)
    assert phone.state == "IDLE"
    assert YIELDING | 5 not in [tone for _, _, tone in phone.forget().timeline(12, "tone")]


def test_a_waiting_voip_call_is_still_announced_after_a_pstn_call(sandbox):
    ctl = WiredController(sandbox, NO_EMERGENCY | PER_PORT)
    phone = ctl.ports[0].call()
    phone.tell("SCRI 103")
    ctl.ring()
    ctl.advance(7)
    assert "PSTNReleaseCall" in ctl.atactl.log()
    assert YIELDING | 5 in [tone for _, _, tone in phone.forget().timeline(10.5, "tone")]


@pytest.mark.parametrize("length, moves", [(127, True), (128, False)])
def test_keys_on_the_pstn_line_are_kept_up_to_127(sandbox, length, moves):
    ctl = WiredController(sandbox, {"S_L1_DFC": "PSTN", "L1_VOIP_DIGITS": "1" * length})
    phone = ctl.ports[0]
    phone.lift()
    ctl.send_dtmf("1" * length)
    assert phone.on_line != moves


@pytest.mark.parametrize("settings, overlay", [
    ({"VENID": None}, True), ({"VENID": "SOLVANE"}, True), ({"VENID": "varn"}, True),
    ({"ATA_OP_MODE": "0x1"}, True), ({}, False), ({"VENID": ""}, False)])
def test_the_brands_overlay(sandbox, settings, overlay):
    ctl = WiredController(sandbox, NO_EMERGENCY | settings)
    phone = ctl.ports[0]
    phone.lift()
    phone.forget().tell("dl")
    assert [(at, tone) for at, _, tone in phone.timeline(1, "tone") if tone] == (
        [(0, 5), (800, 1)] if overlay else [(0, 1)])
    phone.press("102#*21")
    ctl.wait(1)
    assert phone.sent() == ["102", "*", "2", *(["1"] if overlay else ["hu", "hd"])]
    assert phone.on_line != overlay


@pytest.mark.parametrize("overlay", [True, False])
def test_the_brands_overlay_on_the_pstn_line(sandbox, overlay):
    ctl = WiredController(sandbox, NO_EMERGENCY | PER_PORT | {
        "S_L1_DFC": "PSTN", "L1_VOIP_DIGITS": "*9", "VENID": "Varn" if overlay else "other"})
    dialling, answering = ctl.ports
    dialling.lift()
    dialling.press("*9")
    assert (dialling.on_line, dialling.state) == (
        (True, "PSTN DIALING STAR CMD") if overlay else (False, "DIAL"))
    dialling.hang()

    # During a PSTN call that was answered, star codes do nothing.
    ctl.wait(7)
    ctl.ring()
    answering.lift()
    answering.press("*12")
    ctl.wait(1)
    assert answering.on_line == overlay


def test_an_unregistered_line_may_call_an_address_peer_to_peer(sandbox):
    ctl = WiredController(sandbox, NO_EMERGENCY | {"SIP_P2P_ENABLE": 1}, registered=False)
    phone = ctl.ports[0].dial_tone()
    phone.press("1234#")
    assert (phone.sent(), phone.tones()[-1]) == ([], 3)
    phone.hang()
    phone.dial_tone().press("192*168*1*10#")
    assert phone.sent() == ["192*168*1*10"]


def test_a_star_code_begun_on_the_pstn_line_keeps_its_keys_when_another_port_lifts(sandbox):
    ctl = WiredController(sandbox, NO_EMERGENCY | {"ATA_PSTN_DIGITS_2": 90})
    first, second = ctl.ports
    second.lift()
    assert (second.on_line, second.state) == (True, "EMERGENCY CALL STATE")

    # The other telephone is lifted just as the relay moves back, so that its DSP speaks first.
    def lift_first():
        first.off_hook = True
        first.sense()

    second.on_relay = lift_first
    second.press("*")
    ctl.wait(0.5)
    second.press("03")
    ctl.wait(1)
    assert (second.on_line, second.state, second.sent()) == (False, "SET NW IP STATE", ["hd"])
