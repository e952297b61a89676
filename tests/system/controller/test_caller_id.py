"""Caller ID towards the telephone: the seven sequences, and the bits as a decoder reads them."""

import errno
import math
import struct
import subprocess
import time

import pytest

from harness.audio import write_wav
from harness.controller import Controller, bits_of, caller_id_of


def steps(phone, seconds):
    """The timeline, with a cadence shown as "ring" 1 and a whole message as one entry."""
    entries = []
    names = ("tone", "ring", "cadence", "loop", "fsk", "write")
    for at, name, value in phone.timeline(seconds, *names):
        entry = {"cadence": (at, "ring", 1), "write": (at, "message")}.get(name, (at, name, value))
        if entry not in entries:
            entries.append(entry)
    return entries


def message_from(at):
    """What follows the end of the alert, with the usual delays."""
    return [(at, "tone", 0), (at, "loop", 5), (at + 500, "fsk", 2), (at + 500, "message"),
            (at + 3700, "fsk", 0)]


BY_TONE = [(0, "tone", 9), *message_from(100)]
REVERSED = [(0, "loop", 1), (800, "tone", 9), *message_from(900)]
BY_RING = [(0, "ring", 1), (800, "ring", 0), *message_from(800)]


@pytest.mark.parametrize("kind, expected", [
    ("DT_AS_NORING", BY_TONE),
    ("DT_AS_RING", [*BY_TONE, (3900, "ring", 1)]),
    ("LR_DT_AS_NORING", REVERSED),
    ("LR_DT_AS_RING", [*REVERSED, (4700, "ring", 1)]),
    ("RP_AS_NORING", BY_RING),
    ("RP_AS_RING", [*BY_RING, (4600, "ring", 1)]),
    ("SEND_AF_1ST_RING", [*BY_RING, (4600, "ring", 1)]),
    (None, [*BY_RING, (4600, "ring", 1)]),
])
def test_sequences(sandbox, kind, expected):
    phone = Controller(sandbox, {"CID_SIGNALING_TYPE": kind}).ports[0].forget()
    phone.tell("ci(5551234,BOB)")
    assert steps(phone, 5.5) == expected


def test_configured_delays_and_a_caller_who_gives_up(sandbox):
    settings = {"DELAY_AF_CID": 1000, "DELAY_BF_CID": 50, "CID_FSK_MODE": "BELLCORE",
                "CID_FIRST_RING_DURATION": "0x12c"}
    phone = Controller(sandbox, settings).ports[0].forget()
    phone.tell("ci(1,A)", "rg0")
    assert steps(phone, 3) == [(0, "ring", 1), (300, "ring", 0), (300, "tone", 0), (300, "loop", 5),
                               (800, "fsk", 1), (800, "message"), (2500, "fsk", 0),
                               (2600, "ring", 1)]
    phone.tell("ss", "idle", "ci(2,B)", "rg0", "ss", "idle")
    assert phone.dsp.take("ring", "cadence")[-1] == ("ring", 0)
    assert steps(phone, 3) == []


def test_an_fsk_generator_that_cannot_be_switched_on_is_said_plainly_and_the_message_goes(sandbox):
    ctl = Controller(sandbox)
    phone = ctl.ports[0].forget()
    phone.dsp.errors["fsk"] = errno.EIO
    phone.tell("ci(1,A)")
    assert (1300, "message") in steps(phone, 3)
    # On standard error as it stands, without the logger's head.
    assert "cannot enable fsk process Input/output error" in ctl.atactl.log().splitlines()


def test_a_negative_delay_after_the_message_is_no_delay(sandbox):
    phone = Controller(sandbox, {"DELAY_AF_CID": -1000}).ports[0].forget()
    phone.tell("ci(1,A)")
    assert steps(phone, 3)[-3:] == [(1300, "message"), (2000, "fsk", 0), (2100, "ring", 1)]


def test_a_frame_that_cannot_be_written_ends_the_message(sandbox):
    ctl = Controller(sandbox)
    phone = ctl.ports[0].forget()

    def lose_the_media_device(name, argument):
        if name == "fsk" and argument != bytes(4):
            ctl.board.media[0].close()

    phone.dsp.answer = lose_the_media_device
    started = len(ctl.atactl.log())
    phone.tell("ci(5551234,BOB)")
    ctl.advance(5)
    log = ctl.atactl.log()[started:]
    assert (log.count("SYS ERROR"), log.count("/dev/vpdsp0 has gone away")) == (1, 1)
    assert phone.dsp.values("fsk") == [2, 0]


@pytest.mark.parametrize("edition", [{}, {"LIVELINE": 1}], ids=["fxs", "pstn"])
@pytest.mark.parametrize("waiting", [[], ["SCRI 103 pending"]], ids=["idle", "pending"])
def test_a_call_that_no_longer_waits_ends_its_caller_id(sandbox, edition, waiting):
    ctl = Controller(sandbox, edition)
    phone = ctl.ports[0]
    phone.tell(*waiting)
    ctl.advance(0.6)
    phone.tell("ci(103,Carol)")
    ctl.advance(0.5)
    phone.tell("SCRI")
    phone.forget()
    assert (steps(phone, 6), phone.state) == ([], "IDLE")


def bell_202(bits, rate=48000):
    samples, phase = [], 0.0
    for bit in [*bits, *[1] * 60]:
        for _ in range(rate // 1200):
            phase += 2 * math.pi * (1200 if bit else 2200) / rate
            samples.append(round(12000 * math.sin(phase)))
    return samples


def test_an_independent_decoder_reads_the_frames(sandbox):
    ctl = Controller(sandbox, {"TZ": "GMT+8"})
    phone = ctl.ports[1].forget()
    local = time.gmtime(ctl.atactl.wall_clock() + 8 * 3600)
    phone.tell("ci(5551234,BOB)")
    ctl.advance(2)
    frames = phone.dsp.values("write")
    assert [(len(frame), *struct.unpack_from("<4BHH", frame)) for frame in frames] == [
        *((128, 0xFE, 0, 4, count, 240 * count, 36) for count in range(21)),
        (128, 0xFE, 0, 3, 21, 5040, 24)]

    write_wav(sandbox.path("/tmp/cid.wav"), bell_202(bits_of(frames)), rate=48000)
    decoded = subprocess.run(["minimodem", "--rx", "-q", "-f", sandbox.path("/tmp/cid.wav"),
                              "callerid"], capture_output=True, text=True, check=True).stdout
    assert decoded.split() == ["CALLER-ID", "Time:", *time.strftime("%m/%d %H:%M", local).split(),
                               "Phone:", "5551234", "Name:", "BOB"]


def test_long_texts_are_cut_and_a_message_that_is_too_long_is_not_sent(sandbox):
    ctl = Controller(sandbox)
    for phone, name in zip(ctl.ports, ("", "n" * 80)):
        phone.forget().tell(f"ci({'1' * 80},{name})")
    ctl.advance(5)
    short, long = (phone.dsp.take("write", "cadence") for phone in ctl.ports)
    assert caller_id_of([frame for name, frame in short if name == "write"])[2] == "1" * 63
    assert [name for name, _ in long] == ["cadence", "cadence"]

    # Sending logs the same lines whether the message fits or not; the date is left out here.
    logged = [line.partition("sendCidData(): ")[2].split(" ")
              for line in ctl.atactl.log().splitlines() if "sendCidData(): " in line]
    assert [words[:2] + words[3:] if words[0] == "generating" else words for words in logged] == [
        ["generating", "CID:", "1" * 63], ["FSK", "format:", "2"],
        ["generating", "CID:", "1" * 63, "n" * 63], ["FSK", "format:", "2"]]


@pytest.mark.parametrize("setting, port", [("127.0.0.9", 9840), ("127.0.0.9:9000", 9000)])
def test_callers_are_reported_to_the_line_information_server(sandbox, setting, port):
    server = sandbox.udp("127.0.0.9", port)
    server.settimeout(5)
    ctl = Controller(sandbox, {"LINE_INFO_SVR": setting})
    ctl.ports[1].tell("ci(101,Johnson, Alice)")
    ctl.ports[0].tell("ci(1\rtype: x,Eve\rnum: 911)")
    assert server.recvfrom(1024) == (b"INFO INFO ui/1.0\nseqnum: 1\nline_id: 2\ntype: VoIP\n"
                                     b"num: 101\nname: Johnson, Alice\n\n\n", ("127.0.0.1", 8800))
    assert server.recv(1024) == (b"INFO INFO ui/1.0\nseqnum: 2\nline_id: 1\ntype: VoIP\n"
                                 b"num: 1 type: x\nname: Eve num: 911\n\n\n")
