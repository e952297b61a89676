"""atamedia, driven the way sipua drives it, with RTP peers and WAV files at its other ends."""

import dataclasses
import signal
import socket
import struct
import time

import pytest

from harness import audio, media
from harness.audio import PCMA, PCMU, Handset, Packet, RtpPeer, frequencies, rtp_sound, rtp_stream
from harness.audio import tone
from harness.media import ATTRIBUTE, CLOSE, CONFERENCE, ENABLE, EVENT, OFF, ON, OPEN, SET_INFO
from harness.media import Channel, Codec, Request, start_atamedia
from harness.sandbox import PATIENCE, ip, wait_until

ULAW = Codec("ulaw", PCMU, clock_rate=8000, frame_bytes=8, frame_ms=1)
ALAW = dataclasses.replace(ULAW, name="alaw", payload_type=PCMA)
SERVER = ("127.0.0.1", 5060)


class Client:
    def __init__(self, sandbox, line=0):
        self.socket = socket.socket(socket.AF_UNIX)
        self.socket.settimeout(PATIENCE)
        self.socket.connect(str(sandbox.path(f"/tmp/mg{line}")))
        self.stream = self.socket.makefile("rb")
        sandbox.own(self)

    def close(self):
        self.stream.close()
        self.socket.close()

    def exchange(self, body):
        self.socket.sendall(media.frame(body))
        return media.read_message(self.stream)

    def ask(self, kind, **fields):
        reply = self.exchange(Request(kind, channel_id=1, **fields).pack())
        assert reply[0] == kind + 1, reply
        return reply[1:]

    def open(self, server=SERVER):
        return Channel.unpack(self.ask(OPEN, channel=Channel(remote_rtcp=server)))

    def set(self, **fields):
        reply = self.ask(SET_INFO, channel=Channel(**fields))
        assert reply[:4] == b"\1\0\0\0"
        return Channel.unpack(reply[4:])

    def switch(self, enable):
        self.ask(ENABLE, enable=enable)


class Call(Client):
    """A channel that is on, and its peer."""

    def __init__(self, sandbox, line=0, codec=ULAW, enable=ON):
        super().__init__(sandbox, line)
        self.peer = RtpPeer(sandbox)
        self.address = self.open().local_rtp
        self.set(remote_rtp=self.peer.address, codec=codec)
        self.switch(enable)
        self.set(mode=0, codec=Codec("rfc2833", 96))

    def peer_sends(self, packets):
        self.peer.send(packets, self.address)


@pytest.fixture
def atamedia(sandbox):
    return start_atamedia(sandbox, clock="frozen")


def without_silence(samples):
    return [sample for sample in samples if sample]


def test_offers_only_what_it_carries_on_every_line(sandbox, atamedia):
    codecs = [Codec(name, number, 65536, 8000, 8, 8, 20, 1)
              for name, number in (("ulaw", 0), ("alaw", 8))]
    for line in range(8):
        assert Client(sandbox, line).ask(media.GET_INFO) == media.pack_info(codecs, "atamedia")


def test_reports_an_address_that_the_peer_can_reach(sandbox, atamedia):
    ip("address add 10.1.0.2/24 dev lo")

    def address_for(server):
        channel = Client(sandbox).open(server)
        host, port = channel.local_rtp
        assert port % 2 == 0 and channel.local_rtcp == (host, port + 1)
        return host

    assert address_for(("10.1.0.2", 5060)) == "10.1.0.2"
    assert address_for(None) == "127.0.0.1"
    sandbox.syscfg("set", "@eth0_ip", "10.2.0.2")
    assert address_for(SERVER) == "127.0.0.1"
    for useless in (None, ("0.0.0.0", 5060), ("192.0.2.1", 5060)):
        assert address_for(useless) == "10.2.0.2"


def test_every_reply_describes_the_whole_channel(sandbox, atamedia):
    client = Client(sandbox)
    asked = {"remote_rtp": ("10.0.0.1", 4000), "remote_rtcp": ("10.0.0.1", 4001), "codec": ALAW}
    expected = dataclasses.replace(client.open(), **asked)
    assert client.set(**asked) == expected
    assert client.set(mode=0, codec=Codec("rfc2833", 101)) == expected


@pytest.mark.parametrize("codec, law, size", [
    (ULAW, PCMU, 160),
    (dataclasses.replace(ALAW, payload_type=97, frames_per_packet=25), PCMA, 200),
])
def test_sends_the_telephone_as_a_steady_stream(sandbox, atamedia, codec, law, size):
    speech = [*range(-32768, 32768, 23), 32767]
    audio.write_wav(Handset(sandbox, 3).in_path, speech)
    call = Call(sandbox, 3, codec)
    atamedia.advance(1.005)

    packets = call.peer.take()
    first = packets[0]
    assert call.peer.source == call.address
    assert [packet[:5] for packet in packets] == [
        (n == 0, codec.payload_type, (first.sequence + n) % 2**16,
         (first.timestamp + n * size) % 2**32, first.ssrc) for n in range(8000 // size)]
    sound = audio.g711_decode(law, b"".join(packet.payload for packet in packets))
    assert len(sound) == 8000
    for said, got in zip(speech * 3, sound):
        assert abs(got - said) <= abs(said) / 32 + 9  # half a step of G.711


@pytest.mark.parametrize("law", [PCMU, PCMA])
def test_the_telephone_hears_packets_in_the_order_of_their_timestamps(sandbox, atamedia, law):
    handset, call = Handset(sandbox, 0), Call(sandbox)
    codes = bytes(range(256)) * 3
    sent = [Packet(False, law, n, 2**32 - 100 + 256 * n, 7, codes[:256]) for n in range(3)]
    plain = audio.build_rtp(sent[1])
    # With a contributing source, an extension and padding.
    dressed = b"\xb1" + plain[1:12] + b"csrc\0\0\0\1word" + plain[12:] + b"\0\0\3"
    junk = [b"", b"\x80", b"\x40" + plain[1:], b"\x90" + plain[1:12] + b"\0\0\xff\xff",
            b"\xa0" + plain[1:12] + b"\xff", sent[0]._replace(payload_type=18, payload=b"1" * 20)]
    call.peer_sends([sent[0], sent[2], dressed, sent[2], *junk])
    atamedia.advance(0.305)
    assert len(handset.heard()) == 2400
    assert without_silence(handset.heard()) == without_silence(audio.g711_decode(law, codes))


def test_follows_a_stream_that_jumps_or_changes_its_source(sandbox, atamedia):
    handset, call = Handset(sandbox, 0), Call(sandbox)
    for hertz, timestamp, ssrc in ((400, 0, 1), (500, 900_000, 1), (600, 50, 1), (700, 2000, 2)):
        handset.forget()
        call.peer_sends(rtp_stream(tone(hertz, seconds=0.2), PCMU, timestamp, ssrc))
        atamedia.advance(0.28)
        assert frequencies(handset.heard()) == {hertz}


def test_nothing_flows_on_hold(sandbox, atamedia):
    handset, call = Handset(sandbox, 0), Call(sandbox)
    atamedia.advance(0.105)
    last = call.peer.take()[-1]
    call.switch(OFF)
    call.peer_sends(rtp_stream(tone(400, seconds=0.5)))
    atamedia.advance(5)
    assert call.peer.take() == [] and len(handset.heard()) == 800

    call.switch(ON)
    atamedia.advance(0.305)
    resumed = call.peer.take()[0]
    assert resumed.marker and resumed.sequence == (last.sequence + 1) % 2**16
    assert (resumed.timestamp - last.timestamp) % 2**32 == pytest.approx(5.02 * 8000, abs=160)
    assert handset.heard() == [0] * 3200

    call.set(remote_rtp=("0.0.0.0", call.peer.address[1]), codec=ULAW)
    atamedia.advance(0.1)
    assert call.peer.take() == []


def test_keys_go_out_one_after_the_other_in_place_of_audio(sandbox, atamedia):
    call = Call(sandbox)
    for key in b"5#":
        call.ask(EVENT, event=media.DTMF, payload=bytes([101, key]))
    atamedia.advance(0.305)
    packets = call.peer.take()
    start = packets[0].timestamp
    reports = [(0, 160), (0, 320), (0, 480), (0, 640), (0x80, 800), (0x80, 800), (0x80, 800)]
    sent = [(p.marker, p.payload_type, (p.timestamp - start) % 2**32, p.payload) for p in packets]
    assert sent == [
        *((duration == 160, 101, at, struct.pack("!BBH", event, end | 10, duration))
          for event, at in ((5, 0), (11, 1120)) for end, duration in reports),
        (True, PCMU, 2240, b"\xff" * 160)]


def test_the_telephone_hears_the_peers_key_as_its_tones(sandbox, atamedia):
    handset, call = Handset(sandbox, 0), Call(sandbox)
    call.peer_sends(Packet(False, 96, n, 5000, 1, struct.pack("!BBH", 4, 10, duration))
                    for n, duration in enumerate((400, 1200, 1600, 1600, 1600)))
    atamedia.advance(0.265)
    assert frequencies(handset.heard()) == {770, 1210}
    atamedia.advance(0.2)
    assert not any(handset.heard()[-1600:])


def test_a_conference_party_hears_everyone_but_itself(sandbox, atamedia):
    handset = Handset(sandbox, 0)
    handset.say(400)
    calls = {600: Call(sandbox, enable=CONFERENCE), 900: Call(sandbox, 0, ALAW, CONFERENCE),
             1300: Call(sandbox), 1700: Call(sandbox, enable=OFF),
             2100: Call(sandbox, 1, enable=CONFERENCE)}
    for hertz, call in calls.items():
        call.peer_sends(rtp_stream(tone(hertz, seconds=0.5)))
    atamedia.advance(0.4)
    assert frequencies(handset.heard()) == {600, 900, 1300}
    assert {hertz: frequencies(rtp_sound(call.peer.take())) for hertz, call in calls.items()} == {
        600: {400, 900}, 900: {400, 600}, 1300: {400}, 1700: set(), 2100: set()}


def test_the_files_may_come_and_go_during_a_call(sandbox, atamedia):
    call = Call(sandbox)

    def peer_hears():
        atamedia.advance(0.3)
        return frequencies(rtp_sound(call.peer.take()))

    assert peer_hears() == set() and not sandbox.path("/var/run/audio").exists()
    handset = Handset(sandbox, 0)
    handset.say(440)
    assert peer_hears() == {440} and handset.heard()
    audio.write_wav(handset.in_path, tone(440), rate=44100)
    assert peer_hears() == set()
    assert atamedia.log().count("0.in.wav") == 1


def test_a_bad_request_is_refused_and_harms_nothing(sandbox, atamedia):
    call = Call(sandbox)
    Client(sandbox).socket.sendall(b"\x20\0\3")  # never finished
    good = [Request(OPEN, channel=Channel(2)), Request(SET_INFO, 1, Channel()),
            Request(ENABLE, 1, enable=OFF), Request(CLOSE, 1),
            Request(EVENT, 1, event=6, payload=b"e1"), Request(ATTRIBUTE, name="a", value="b")]
    bad = [Request(11), Request(OPEN, channel=Channel(1)), Request(CLOSE, 2),
           Request(OPEN, channel=Channel(2, kind=2)), Request(ENABLE, 1, enable=3),
           Request(SET_INFO, 1, Channel(codec=Codec("t38fax"))),
           Request(SET_INFO, 1, Channel(codec=Codec("g729", 18))),
           Request(SET_INFO, 1, Channel(mode=0)), Request(EVENT, 1, event=6, payload=b"ex"),
           Request(EVENT, 1, event=5, payload=b"e1"), Request(ATTRIBUTE, name="crypt", value="N2C")]
    cut_short = [request.pack()[:size] for request in good for size in range(len(request.pack()))]
    for body in [request.pack() for request in bad] + cut_short:
        reply = call.exchange(body)
        assert reply[0] == 0 and len(reply) > 2 and reply[-1] == 0, body
    atamedia.advance(0.105)
    assert [packet.payload_type for packet in call.peer.take()] == [PCMU] * 5


def test_a_channel_ends_with_its_request_or_its_connection(sandbox, atamedia):
    before = atamedia.descriptors()
    closed, dropped = Call(sandbox), Call(sandbox)
    closed.ask(CLOSE)
    dropped.close()
    atamedia.advance(0.1)
    assert closed.peer.take() == dropped.peer.take() == []
    assert atamedia.descriptors() == before + 1
    atamedia.assert_no_leaks()


def test_in_real_time_two_lines_talk_and_then_it_sleeps(sandbox):
    atamedia = start_atamedia(sandbox)
    handsets = [Handset(sandbox, line) for line in (0, 1)]
    clients = [Client(sandbox, line) for line in (0, 1)]
    addresses = [client.open().local_rtp for client in clients]
    for handset, hertz, client, other in zip(handsets, (440, 1000), clients, reversed(addresses)):
        handset.say(hertz)
        client.set(remote_rtp=other, codec=ULAW)
        client.switch(ON)
    handsets[0].wait_to_hear(1000)
    handsets[1].wait_to_hear(440)

    for client in clients:
        client.switch(OFF)

    def stays_asleep():
        switches = set()
        for _ in range(2):
            switches.add((atamedia.status("voluntary_ctxt_switches"),
                          atamedia.status("nonvoluntary_ctxt_switches")))
            time.sleep(0.1)
        return len(switches) == 1

    wait_until(stays_asleep, "atamedia to sleep")


def test_a_killed_run_leaves_a_whole_recording_and_does_not_hinder_the_next(sandbox, atamedia):
    handset = Handset(sandbox, 0)
    Call(sandbox)
    atamedia.advance(0.105)
    atamedia.stop()
    assert len(handset.heard()) == 800

    again = start_atamedia(sandbox, clock="frozen")
    Call(sandbox)
    again.advance(0.055)
    assert len(handset.heard()) == 400


@pytest.mark.parametrize("stop", [signal.SIGTERM, signal.SIGINT])
def test_a_signal_ends_it_cleanly(sandbox, stop):
    atamedia = start_atamedia(sandbox)
    Call(sandbox)
    atamedia.process.send_signal(stop)
    assert atamedia.wait_exit() == 0
    assert list(sandbox.path("/tmp").iterdir()) == []


def test_says_in_one_line_why_it_cannot_start(sandbox, atamedia):
    for root, why in ((sandbox.root, "already serves"), (sandbox.root / ("x" * 100), "too long")):
        second = sandbox.start("atamedia", env={"ATA_ROOT": str(root)})
        assert second.wait_exit() == 1
        assert why in second.log() and second.log().count("\n") == 1
    Client(sandbox).open()
