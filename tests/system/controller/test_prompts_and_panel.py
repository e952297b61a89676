"""Prompt frames and their pace, the LEDs and the screen."""

import os
import socket
import struct

from harness.controller import Controller, sound_of
from harness.sandbox import MARGIN

LIT, OUT = 0, 1
LEDS = {"S_L1_LED": 11, "S_L2_LED": 12}


def test_music_is_streamed_four_frames_every_40_ms_and_loops(sandbox):
    recording = bytes(range(1, 201))
    sandbox.write("/usr/au/music.au", b"the wrong language")
    sandbox.write("/usr/au/music.de_DE", recording)
    ctl = Controller(sandbox, {"LANG": "de_DE"})
    phone = ctl.ports[0].call()
    phone.tell("music")
    ctl.advance(0.04 - MARGIN)
    assert phone.dsp.take() == [("tone", 0), ("stream", 0x10050)]

    frames = []
    for _ in range(75):
        ctl.advance(0.04)
        assert len(tick := phone.dsp.values("write")) == 4
        frames += tick
    assert [struct.unpack_from("<4BH", frame) for frame in frames] == [
        (1, 0, 40, count % 256, 40 * (count + 1)) for count in range(300)]
    assert {frame[86:] for frame in frames} == {bytes(42)}
    assert frames[0][6:10] == b"\2\1\4\3"
    assert sound_of(frames) == (recording + bytes(40)) * 100

    phone.tell("ss")
    ctl.advance(1)
    assert phone.dsp.take() == [("tone", 0), ("stream", 0xFF0000)]
    assert ctl.board.media[0].data_connections == []


def test_a_frame_that_cannot_be_written_leaves_the_music_playing(sandbox):
    sandbox.write("/usr/au/music.au", b"la" * 100)
    ctl = Controller(sandbox)
    phone = ctl.ports[0].call()
    phone.tell("music")
    ctl.advance(0.2)
    for connection in ctl.board.media[0].data_connections:
        connection.shutdown(socket.SHUT_RDWR)
    ctl.advance(1)
    assert phone.dsp.take("stream") == [("stream", 0x10050)]
    log = ctl.atactl.log()
    assert log.count("/dev/vpdsp0 has gone away") == 1
    assert "SYS ERROR" not in log[log.index("has gone away"):]
    phone.tell("ss")
    assert phone.dsp.take("stream") == [("stream", 0xFF0000)]


def test_a_missing_prompt_or_media_device_is_logged_and_the_call_goes_on(sandbox):
    ctl = Controller(sandbox, missing=["/dev/vpdsp1"])
    first, second = (port.call() for port in ctl.ports)
    first.tell("music")
    assert "load file /usr/au/music failed!" in ctl.atactl.log()
    sandbox.write("/usr/au/music.au", b"la" * 100)
    for phone in (first, second):
        phone.tell("music")
    ctl.advance(0.1)
    assert [len(phone.dsp.values("write")) for phone in ctl.ports] == [8, 0]
    second.press("5")
    assert second.sent() == ["5"]


def levels(ctl, step, count, *pins):
    """The pins' levels, looked at in the middle of each step."""
    seen = []
    for _ in range(count):
        ctl.advance(step / 2)
        seen.append(tuple(ctl.board.levels[pin] for pin in pins))
        ctl.advance(step / 2)
    return seen


def test_leds_blink_in_step_and_are_steady_off_hook(sandbox):
    ctl = Controller(sandbox, LEDS | {"LED_BLINKING": 1}, registered=False)
    first, second = ctl.ports
    blinks = [(OUT, OUT), (OUT, OUT), (LIT, LIT), (OUT, OUT), (LIT, LIT)]
    first.tell("RSIP")
    assert levels(ctl, 0.1, 5, 11, 12) == blinks
    first.tell("SVRD")
    second.tell("SVRD")
    assert levels(ctl, 1, 5, 11, 12) == blinks
    first.lift()
    assert set(levels(ctl, 1, 3, 11)) == {(LIT,)}
    first.hang()
    assert levels(ctl, 1, 5, 11, 12) == blinks


def test_in_mode_two_an_led_blinks_only_while_its_line_is_not_registered(sandbox):
    ctl = Controller(sandbox, LEDS | {"LED_BLINKING": 2})
    ctl.ports[1].tell("RSIP1")
    assert levels(ctl, 0.1, 4, 11, 12) == [(OUT, OUT), (OUT, OUT), (OUT, LIT), (OUT, OUT)]
    ctl.ports[0].lift()
    assert ctl.board.levels[11] == LIT


def test_an_led_on_a_dsp_pin_and_the_message_led(sandbox):
    ctl = Controller(sandbox, {"S_L1_LED": "0x8093", "S_L1_MSG": 20, "LED_BLINKING": 1}, ports=1)
    phone = ctl.ports[0]
    out, lit = b"\x09\0\x08\0\x08\0\0\0", b"\x09\0\x08\0\0\0\0\0"
    ctl.advance(3)
    assert phone.dsp.take("configure pin", "drive pin") == [
        ("configure pin", 0x931), ("drive pin", out), ("drive pin", out)]
    phone.lift()
    assert phone.dsp.values("drive pin") == [lit]

    phone.tell("MWI1")
    assert levels(ctl, 1, 4, 20) == [(OUT,), (LIT,), (OUT,), (LIT,)]
    ctl.advance(1.5)
    phone.tell("mwi")
    assert set(levels(ctl, 1, 3, 20)) == {(OUT,)}


def test_screen_pages(sandbox):
    os.mkfifo(sandbox.path("/etc/ipin"))
    ctl = Controller(sandbox, {"SIP_PREFIX_0": "xxx"}, ports=3)
    first, second, _ = ctl.ports

    def shown():
        return [text.decode() for text in ctl.board.screen.values("write")]

    second.tell("RSIP")
    ctl.write_fifo("/etc/ipin", "DISPLAY\n")
    ctl.advance(2 + MARGIN)
    assert ctl.board.screen.take() == [("0x60", 1), ("write", b"Wan Port No IP")]
    sandbox.syscfg("set", "@eth0_ip", "10.0.0.7")
    ctl.advance(4)
    assert shown() == ["1:L 2:F 3:L 4:F", "10.0.0.7"]

    first.dial_tone().press("123")
    first.tell("CONNECTED", "bz")
    ctl.ports[2].call()
    ctl.advance(10)
    assert shown() == ["Please dial", "1", "12", "123", "Connecting...", "Connected", "Call end"]
    first.hang()
    ctl.advance(2)
    assert shown() == ["10.0.0.7", "1:L 2:F 3:L 4:F"]
