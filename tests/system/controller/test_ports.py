"""What a telephone's hook and keys make atactl say to the user agent, and the reverse."""

import errno
import os
import re
import signal
import struct
import time
from datetime import datetime, timedelta, timezone

import pytest

from harness.board import Board
from harness.controller import (DEBOUNCE, YIELDING, Controller, dsp_message, hook_message,
                                key_message)
from harness.sandbox import MARGIN, wait_until

DETECTOR_OFF = [("detector", 2), ("detector", 0)]
DETECTOR_ON = [*DETECTOR_OFF, ("detector", 7)]
ACK = dsp_message(0xE6)


def test_requests_of_a_whole_outgoing_call(sandbox):
    ctl = Controller(sandbox, {"FXS_48V_STANDBY": 1, "LINE1_FAX": "T38"})
    phone = ctl.ports[0]
    assert phone.dsp.take() == [("ring", 0), ("read pins", 0x90), *DETECTOR_OFF, ("loop", 2),
                                ("fax", b"\0\1"), *DETECTOR_OFF]
    phone.lift()
    assert phone.dsp.take() == [*DETECTOR_ON, ("loop", 0), ("tone", 0), ("fsk", 0),
                                ("stream", 0xFF0000), ("fax", b"\1\1")]
    phone.tell("dial", "dl")
    assert phone.tones() == [0, 1]
    phone.press("102#")
    phone.tell("ss", "display CONNECTING 102", "wt")
    assert (phone.sent(), phone.tones()[-2:]) == (["hd", "102"], [0, 2])
    phone.tell("ss", "callstate 102,Bob,0", "CONNECTED")
    assert phone.dsp.take() == [("tone", 0), ("loop", 1)]

    phone.report(dsp_message(0xEC, [3, 0]), dsp_message(0xEA, [14]), dsp_message(0xEC, [1, 0]))
    assert (phone.sent(), phone.dsp.take()) == (["ced"], [("fax", b"\0\1")])

    phone.tell("bz", 'CDR O 102 "Bob" 1700000000 5')
    assert phone.dsp.take() == [("tone", 0), ("tone", YIELDING | 3), *DETECTOR_ON, ("loop", 0)]
    ctl.advance(60)
    assert (phone.state, phone.dsp.take()) == ("VOIP CALL END STATE", [])
    phone.hang()
    assert phone.sent() == ["hu"]
    assert phone.dsp.take() == [("tone", 0), *DETECTOR_OFF, ("loop", 2), *DETECTOR_OFF,
                                ("fax", b"\0\1")]


@pytest.mark.parametrize("settings, block", [
    ({}, (25, 1200, 4000, 1200, 4000)),
    ({"RING_FREQ": 10, "RING_CADENCE_ONE_OFF": 200}, (25, 1200, 350, 1200, 1000)),
    ({"RING_FREQ": "0x14", "RING_CADENCE_ONE_ON": 400, "RING_CADENCE_ONE_OFF": 500,
      "RING_CADENCE_TWO_ON": 300, "RING_CADENCE_TWO_OFF": 2000}, (20, 400, 500, 300, 2000)),
    # Below the floors, a negative time is raised like any other; where there is none, it goes into
    # its 16 bits as it stands.
    ({"RING_CADENCE_ONE_ON": -1, "RING_CADENCE_ONE_OFF": -4000, "RING_CADENCE_TWO_ON": "-0x10",
      "RING_CADENCE_TWO_OFF": -1}, (25, 0xFFFF, 350, 0xFFF0, 1000)),
    ({"RING_CADENCE_ONE_ON": 70000, "RING_CADENCE_TWO_OFF": 0x20000},
     (25, 0xFFFF, 4000, 0xFFFF, 0xFFFF)),
])
def test_ring_block(sandbox, settings, block):
    phone = Controller(sandbox, settings).ports[1].forget()
    phone.tell("rg0", "rg0")
    assert phone.dsp.take() == [("cadence", struct.pack("<2xBx4HxB2x", *block, 2))]
    phone.lift()
    assert phone.dsp.take("ring", "loop") == [("ring", 0), ("loop", 0)]
    assert (phone.sent(), phone.state) == (["hd"], "IN CALLING STATE")


@pytest.mark.parametrize("slic, off_hook, loop_states", [(1, 0, [0]), (2, 0, []), (3, 1, [0])])
def test_only_the_last_state_of_a_bouncing_hook_counts(sandbox, slic, off_hook, loop_states):
    ctl = Controller(sandbox, {"SLIC": slic})
    phone = ctl.ports[0].forget()
    for state in (off_hook, 1 - off_hook, off_hook):
        phone.report(hook_message(state))
        ctl.advance(DEBOUNCE - MARGIN)
    assert phone.sent() == []
    ctl.advance(2 * MARGIN)
    assert (phone.sent(), phone.dsp.values("loop")) == (["hd"], loop_states)


def test_a_handset_that_is_off_hook_at_start_up_is_fed(sandbox):
    sandbox.configure({"TELPORT": 6, "FXS_48V_STANDBY": 1})
    board = Board(sandbox, 6)
    board.dsp[4].answer = lambda name, _: b"\x90\0\x80\0" if name == "read pins" else None
    sandbox.start("atactl", clock="frozen").settle()
    assert [dsp.values("loop")[-1] for dsp in board.dsp] == [2, 2, 2, 2, 2, 0]


def test_the_flash_second(sandbox):
    ctl = Controller(sandbox)
    phone = ctl.ports[0].call()
    phone.hang()
    ctl.advance(0.7)
    phone.lift()
    assert (phone.sent(), phone.state) == (["hd", "hf"], "IN CALLING STATE")

    phone.tell("dial", "dl")
    phone.press("1*3")
    ctl.advance(30)
    assert (phone.sent(), phone.tones()) == ([], [0, 1, 0, 0, 0])
    phone.press("#")
    assert (phone.sent(), phone.tones()) == (["1*3"], [])

    phone.hang()
    ctl.advance(1 - 2 * MARGIN)
    assert phone.sent() == []
    ctl.advance(2 * MARGIN)
    assert (phone.sent(), phone.state) == (["hu"], "IDLE")


@pytest.mark.parametrize("settings", [{"ATA_CHWT_DISABLE": 1}, {"ENDPOINT_TYPE": "H323"}])
def test_without_call_waiting_there_is_no_flash(sandbox, settings):
    phone = Controller(sandbox, settings).ports[0].call()
    phone.hang()
    assert phone.sent() == ["hu"]


def test_hot_line(sandbox):
    ctl = Controller(sandbox, {"L1_HOT_LINE_NUM": 555, "L2_HOT_LINE_NUM": 777,
                               "L2_HOT_LINE_ENABLE": 1})
    for phone in ctl.ports:
        phone.lift()
    assert [phone.sent() for phone in ctl.ports] == [["hd"], ["hd", "777"]]


@pytest.mark.parametrize("settings, keys, wait, sent", [
    ({}, "123", 5, "123"),
    ({"AUTODIAL_TIME": 1}, "123", 5, "123"),
    ({"AUTODIAL_TIME": "0x0a", "POUND_KEY_AS_DIGIT": 1}, "12#", 10, "12#"),
    ({"SIP_PREFIX_1": "0xxxxxxx:-0+86", "SIP_PREDIAL_1": 17951}, "01234567", 0, "17951861234567"),
    ({"SIP_PREFIX_1": "911:|xxxx:"}, "911", 5, "911"),
    ({"SIP_PREFIX_1": "xx"}, "1*", 5, "1*"),
    ({"SIP_PREFIX_1": "911|xxxx", "SIP_PREDIAL_1": 7}, "1234", 0, "7"),
    ({"SIP_CONFIG_MODE": "SINGLE_MODE", "SIP_PREFIX": "xx:+9", "SIP_PREDIAL": 0}, "12", 0, "0912"),
    ({"SIP_CONFIG_MODE": "GROUP_MODE", "SIP_PREFIX_1": "xx:+9", "SIP_PREDIAL_1": 0},
     "12", 5, "012"),
    ({"ENDPOINT_TYPE": "H323", "H323_CONFIG_MODE": "GROUP_MODE", "H323_L2_IN_G3": 1,
      "H323_GROUP3_DIAL_PLAN": "xx:+9"}, "12", 0, "12"),
    ({"USE_LOADED_DIGIT_MAP": 1}, "0201234", 0, "0201234"),
    ({}, "0201234", 5, "0201234"),
    ({"SIP_PREFIX_1": "+" + "8" * 250}, "1" * 140 + "#", 0, "8" * 31),
    ({"SIP_PREFIX_1": "[1-xx:|[:|]-+"}, "123#", 0, "123"),
])
def test_when_a_number_goes_out_and_as_what(sandbox, settings, keys, wait, sent):
    sandbox.write("/tmp/digit_map", "1, 2000000000\n20, 4\n")
    ctl = Controller(sandbox, settings)
    assert "digit map: line left out: 1, 2000000000" in ctl.atactl.log()
    phone = ctl.ports[1].dial_tone()
    phone.press(keys)
    if wait:
        ctl.advance(wait - MARGIN)
        assert phone.sent() == []
        ctl.advance(2 * MARGIN)
    assert phone.sent() == [sent]
    # The keys as they were collected, and then what they became.
    assert re.findall(r"dial out: (.*)", ctl.atactl.log()) == [keys[:127], sent]


def test_a_number_that_has_gone_out_holds_back_no_rule_of_the_next(sandbox):
    phone = Controller(sandbox, {"SIP_PREFIX_0": "0xxxxxxx:|xxxx:"}).ports[0].dial_tone()
    phone.press("012#")
    phone.tell("bz", "dial", "dl")
    phone.press("1234")
    assert phone.sent() == ["012", "1234"]

    phone.tell("bz", "dial", "dl")
    phone.press("0")
    phone.tell("dial", "dl")
    phone.press("5678")
    assert phone.sent() == ["5678"]


def test_a_forgotten_handset_frees_the_line_after_two_minutes(sandbox):
    ctl = Controller(sandbox)
    phone = ctl.ports[0].dial_tone()
    ctl.advance(120 - MARGIN)
    assert phone.sent() == []
    ctl.advance(2 * MARGIN)
    assert (phone.sent(), phone.tones(), phone.state) == (["hu"], [0], "DIAL")


def test_an_unregistered_line_has_the_error_tone_even_peer_to_peer(sandbox):
    phone = Controller(sandbox, {"SIP_P2P_ENABLE": 1}, registered=False).ports[0].forget()
    phone.lift()
    assert (phone.sent(), phone.tones()[-1]) == ([], 7)
    phone.press("1234#")
    assert (phone.sent(), set(phone.tones())) == ([], {0})


def test_keys_in_a_call_go_to_the_agent_unless_they_stay_in_band(sandbox):
    phone = Controller(sandbox, {"INBAND_DTMF": 1}).ports[0].call()
    phone.press("1")
    phone.tell("t_ob_dtmf 1")
    phone.press("2#*5*51*52")
    assert phone.sent() == [*"2#*5*5", ":hold", *"*5", ":transfer"]
    phone.tell("T_OB_DTMF 0", "DTMF 1")
    phone.press("3")
    phone.report(ACK)
    assert (phone.sent(), phone.dsp.values("detector")[-1]) == ([], 3)


def test_the_dtmf_queue(sandbox):
    phone = Controller(sandbox).ports[0].call()
    phone.tell("DTMF A", "DTMF 12", "DTMF")
    assert phone.dsp.take() == []

    phone.tell("DTMF 7", "DTMF 0", "DTMF 10", "DTMF x", "DTMF 11", "DTMF *")
    assert phone.dsp.take()[:4] == [*DETECTOR_OFF, ("dtmf", None), ("dtmf", 0x8307)]
    for code in (0x830B, 0x830A, 0x830C, 0x830A):
        phone.report(ACK)
        assert phone.dsp.take() == [("dtmf", None), ("dtmf", code)]
    phone.report(ACK)
    assert phone.dsp.take() == DETECTOR_ON

    # Neither a queue that is dropped nor a digit that the DSP refuses leaves the keypad dead.
    phone.tell("DTMF 1", "DTMF 2", "ss")
    phone.report(ACK)
    assert phone.dsp.take("dtmf", "detector")[-3:] == DETECTOR_ON
    phone.tell("DTMF 1")
    phone.report(hook_message(1))
    phone.lift()  # within the debounce time, so the port stays in its call
    assert phone.dsp.take()[-3:] == DETECTOR_ON
    phone.dsp.errors["dtmf"] = errno.EIO
    phone.tell("DTMF 1")
    assert phone.dsp.take()[-3:] == DETECTOR_ON


def test_a_waiting_call_beeps_and_then_rings_the_telephone_back(sandbox):
    ctl = Controller(sandbox)
    phone = ctl.ports[0].call()
    phone.tell("SCRI 103 pending")
    beep, quiet = YIELDING | 5, YIELDING
    assert phone.timeline(10.5, "tone") == [(0, "tone", 0), (0, "tone", beep), (200, "tone", quiet),
                                            (10200, "tone", beep), (10400, "tone", quiet)]
    phone.hang()
    ctl.advance(1)
    phone.tell("idle", "SCRI 103 pending")
    phone.forget()
    assert [entry[:2] for entry in phone.timeline(11, "cadence", "tone")] == [(500, "cadence")]

    # The caller ID must not end by ringing a telephone that has been lifted.
    phone.tell("ci(103,Carol)")
    phone.lift()
    assert phone.sent() == ["hd", "hf"]
    phone.forget()
    ctl.advance(10)
    assert phone.dsp.take() == []


def test_a_user_agent_that_goes_away_and_comes_back(sandbox):
    ctl = Controller(sandbox)
    phone = ctl.ports[1]
    assert (ctl.live()["STATUS_LINE1"], ctl.live()["WD_TIMER"]) == ("LOGIN", "1000")
    phone.close_link()
    phone.lift()
    assert (ctl.live()["STATUS_LINE1"], ctl.live()["WD_TIMER"]) == ("LOGOUT", "100")
    phone.hang()
    phone.bind_link()
    phone.tell(b"RSIP", "SVRD2")
    phone.lift()
    assert (phone.sent(), ctl.live()["STATUS_LINE1"]) == (["hd"], "LOGIN")


@pytest.mark.parametrize("zone, hours", [("GMT+8", 8), ("GMT-2", -2), ("UTC0", 0)])
def test_call_records_are_dated_in_the_zone_of_the_setting(sandbox, zone, hours):
    ctl = Controller(sandbox, {"TZ": zone})
    records = ['O 0755 "Ann" 1700000000 3725 77', 'I 555 "" 0 0', 'O 1 "no end']
    ctl.ports[0].tell(*(f"CDR {record}" for record in records))

    def local(time):
        return datetime.fromtimestamp(time, timezone(timedelta(hours=hours))).strftime(
            "%Y-%m-%d %H:%M:%S")

    log = ctl.atactl.log()
    assert (f"name:[Ann] num:[0755] start_time:{local(1700000000)} "
            f"end_time:{local(1700003725)} duration:01:02:05") in log
    assert f"name:[] num:[555] start_time:{local(-1)} end_time:{local(-1)} duration:00:00:00" in log
    # Each record is logged as it came, and one that cannot be read is no more than that.
    assert re.findall(r"handle_cdr_info\(\): (?!name:)(.*)", log) == records
    assert "FAILED" not in log


def test_the_fifos(sandbox):
    os.mkfifo(sandbox.path("/etc/ipin"))
    ctl = Controller(sandbox)
    ctl.write_fifo("/etc/ipin", "NETDOWN\n")
    assert [ctl.live()[key] for key in ("STATUS_LINE0", "STATUS_LINE1", "WD_TIMER")] == [
        "DOWN", "DOWN", "100"]
    ctl.write_fifo("/tmp/ipin1", "SVRD\n  rg1 \n")
    assert (ctl.live()["STATUS_LINE1"], ctl.ports[1].state) == ("LOGIN", "VOIP INCOMING CALL STATE")
    ctl.write_fifo("/etc/ipin", "PLUG")
    assert (ctl.live()["STATUS_LINE1"], ctl.live()["WD_TIMER"]) == ("LOGIN", "100")


@pytest.mark.parametrize("settings, ports, idle", [
    ({"TELPORT": 12}, 8, "IDLE"),
    ({"TELPORT": None}, 8, "IDLE"),
    ({"TELPORT": ""}, 0, None),
    ({"MODEL": "2S1O"}, 0, None),
    ({"TELPORT": 2, "LIVELINE": 1, "MODEL": "8FXS", "S_L1_DFC": "PSTN"}, 2, "IDLE"),
    ({"TELPORT": 2, "LIVELINE": 1, "S_L1_DFC": "PSTN"}, 2, "PSTN IDLE"),
])
def test_the_edition_and_the_number_of_ports(sandbox, settings, ports, idle):
    ctl = Controller(sandbox, settings, ports=8, registered=False)
    assert len(list(sandbox.root.glob("tmp/.ippui?"))) == ports
    log = ctl.atactl.log()
    assert ("at most 8 ports" in log) == (settings.get("TELPORT") == 12)
    assert not ports or ctl.ports[0].state == idle

    # Both editions read every port's relay and default line, though only one of them has a use
    # for them.
    default_lines = [settings.get("S_L1_DFC", ""), *[""] * 7][:ports]
    assert re.findall(r"index=(\d) ?(.*)", log) == [
        (str(port), line) for port, line in enumerate(default_lines, 1)]


def test_without_the_gpio_device_it_ends(sandbox):
    atactl = sandbox.start("atactl")
    assert atactl.wait_exit() == 255 and "gpio init failed!" in atactl.log()


def test_broken_devices_and_input_leave_the_other_ports_working(sandbox):
    sandbox.write("/etc/ipin", "not a FIFO")
    sandbox.path("/tmp/.ippui3").mkdir()
    settings = {"LED_BLINKING": 1, "SIP_PREFIX_1": "[1-xx:|[:|]-+", "LINE2_FAX": "T38"}
    ctl = Controller(sandbox, settings, ports=4, registered=False,
                     missing=["/dev/vpdspctl0", "/dev/glcd"])
    broken, good = ctl.ports[1:3]
    broken.tell("SVRD")
    good.tell("SVRD")
    broken.report(b"\xef", b"", b"\xea\0\0", bytes(range(200)))
    broken.tell(b"x" * 300, bytes(range(256)) * 8, b"", "ci", "CDR", "CDR I 1 \"",
                "ci(" + "9" * 200)
    ctl.advance(10)
    assert broken.sent() == []
    broken.lift()
    broken.press("123#")
    assert broken.sent() == ["hd", "123"]
    broken.hang()
    broken.dsp.close()
    ctl.board.gpio.close()
    broken.tell("rg1", "idle")
    ctl.advance(10)

    log = ctl.atactl.log()
    for text in ("create fxs 0 failed!", "create fxs 3 failed!", "create ipin callback fail!",
                 "short dsp msg: 1 bytes", "receive dsp msg: 0", "FAILED",
                 "dial plan: no ']' in [1-xx"):
        assert text in log
    assert log.count("/dev/vpdspctl1 has gone away") == log.count("/dev/gpio has gone away") == 1
    assert "SYS ERROR" not in log[log.index("has gone away"):]
    good.call()


def test_a_dsp_that_times_out_starts_the_alarm_without_our_descriptors(sandbox):
    ctl = Controller(sandbox)
    runs = ctl.install_program("dspalarm")
    phone = ctl.ports[0].dial_tone()
    phone.dsp.errors["tone"] = errno.EIO
    phone.report(key_message("1"))
    phone.dsp.errors["tone"] = errno.ETIMEDOUT
    phone.report(key_message("2"))
    assert wait_until(runs, "the alarm") == [([], [0, 1, 2])]


def test_a_started_program_has_the_signals_that_atactl_ignores_back(sandbox):
    ctl = Controller(sandbox)
    record = sandbox.path("/tmp/ignored")
    # A shell takes the signals that it finds ignored as they are, and ignores no others.
    sandbox.write("/usr/bin/dspalarm", f"""#!/bin/sh
grep SigIgn /proc/$$/status > {record}.new && mv {record}.new {record}
""").chmod(0o755)
    phone = ctl.ports[0].dial_tone()
    phone.dsp.errors["tone"] = errno.ETIMEDOUT
    phone.report(key_message("1"))
    ignored = int(wait_until(lambda: record.exists() and record.read_text().split()[1], "the alarm"),
                  16)
    assert ignored & (1 << signal.SIGCHLD - 1 | 1 << signal.SIGPIPE - 1) == 0


def test_a_fax_detector_that_times_out_is_only_logged(sandbox):
    ctl = Controller(sandbox, {"LINE1_FAX": "T38"})
    runs = ctl.install_program("dspalarm")
    phone = ctl.ports[0].forget()
    phone.dsp.errors["fax"] = errno.ETIMEDOUT
    errors = ctl.atactl.log().count("SYS ERROR")
    phone.lift()
    assert (phone.dsp.values("fax"), ctl.atactl.log().count("SYS ERROR")) == ([b"\1\1"], errors + 1)

    # Any other request that times out raises the alarm, and it is the only one.
    phone.dsp.errors["tone"] = errno.ETIMEDOUT
    phone.press("1")
    wait_until(runs, "the alarm")
    time.sleep(0.5)
    assert len(runs()) == 1
