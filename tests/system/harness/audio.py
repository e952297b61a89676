"""Tones in and out: the telephones' WAV files, G.711, an RTP peer, and what a sound holds.

Sound is a list of 16-bit samples at 8 kHz. Choose tones at multiples of 10 Hz, and 100 Hz apart.
"""

import array
import bisect
import cmath
import collections
import contextlib
import math
import struct
import wave

from harness.sandbox import wait_until

RATE = 8000
PCMU, PCMA = 0, 8


def tone(*hertz, seconds=1.0, amplitude=6000):
    return [round(sum(amplitude * math.sin(2 * math.pi * f * n / RATE) for f in hertz))
            for n in range(round(seconds * RATE))]


def _spectrum(values):
    if len(values) == 1:
        return values
    even, odd = _spectrum(values[::2]), _spectrum(values[1::2])
    odd = [value * cmath.exp(-2j * math.pi * k / len(values)) for k, value in enumerate(odd)]
    return [e + o for e, o in zip(even, odd)] + [e - o for e, o in zip(even, odd)]


def frequencies(samples, floor=1000):
    """The tones louder than the floor in the last quarter second, to the nearest 10 Hz."""
    samples = samples[-2048:]
    window = [math.sin(math.pi * (n + 0.5) / len(samples)) ** 2 for n in range(len(samples))]
    weighted = [sample * weight for sample, weight in zip(samples, window)]
    spectrum = _spectrum(weighted + [0] * (2048 - len(samples)))[:1024]
    level = [2 * abs(value) / (sum(window) or 1) for value in spectrum]
    # A lost packet spreads a tone a little, so a peak must be the highest within 50 Hz.
    return {round(k * RATE / 2048, -1) for k, height in enumerate(level)
            if height > floor and height == max(level[max(k - 13, 0):k + 14])}


def write_wav(path, samples, rate=RATE):
    draft = path.with_suffix(".draft")
    with wave.open(str(draft), "wb") as file:
        file.setparams((1, 2, rate, 0, "NONE", ""))
        file.writeframes(array.array("h", samples).tobytes())
    draft.replace(path)


def read_wav(path):
    """The first channel of a file of 8 kHz and 16 bits."""
    with wave.open(str(path)) as file:
        assert (file.getframerate(), file.getsampwidth()) == (RATE, 2)
        data = file.readframes(file.getnframes())
        return array.array("h", data)[::file.getnchannels()].tolist()


class Handset:
    """The mouth and the ear of telephone N (from 0), through atamedia's files."""

    def __init__(self, sandbox, number):
        self.in_path = sandbox.path(f"/var/run/audio/{number}.in.wav")
        self.out_path = sandbox.path(f"/var/run/audio/{number}.out.wav")
        self.in_path.parent.mkdir(exist_ok=True)

    def say(self, *hertz):
        """From now on, in this call and the next."""
        write_wav(self.in_path, tone(*hertz))

    def heard(self):
        """Everything since atamedia started, or since forget(). It grows only during calls."""
        return read_wav(self.out_path) if self.out_path.exists() else []

    def forget(self):
        self.out_path.unlink(missing_ok=True)

    def wait_to_hear(self, *hertz):
        """Waits for new sound that holds exactly these tones; with none, for silence."""
        wait_for_tones(self.heard, hertz)


def wait_for_tones(heard, hertz):
    start = len(heard())
    wait_until(lambda: len(new := heard()[start:]) >= 2048 and frequencies(new) == set(hertz),
               f"the tones {hertz}")


def _ulaw_level(code):
    segment, step = divmod(~code & 0x7F, 16)
    return (((2 * step + 33) << segment) - 33) * (4 if code & 0x80 else -4)


def _alaw_level(code):
    segment, step = divmod((code ^ 0x55) & 0x7F, 16)
    level = (2 * step + 33) << (segment - 1) if segment else 2 * step + 1
    return level * (8 if code & 0x80 else -8)


# What each code stands for (G.711, tables 1 and 2).
LEVELS = {PCMU: [_ulaw_level(code) for code in range(256)],
          PCMA: [_alaw_level(code) for code in range(256)]}


def g711_decode(law, data):
    return [LEVELS[law][code] for code in data]


def g711_encode(law, samples):
    """Each sample becomes the code of the nearest level."""
    levels = LEVELS[law]
    codes = sorted(range(256), key=levels.__getitem__)
    limits = [(levels[low] + levels[high]) / 2 for low, high in zip(codes, codes[1:])]
    return bytes(codes[bisect.bisect(limits, sample)] for sample in samples)


Packet = collections.namedtuple("Packet", "marker payload_type sequence timestamp ssrc payload")
_HEADER = struct.Struct("!BBHII")


def build_rtp(packet):
    return _HEADER.pack(0x80, packet.marker << 7 | packet.payload_type, packet.sequence & 0xFFFF,
                        packet.timestamp & 0xFFFFFFFF, packet.ssrc) + packet.payload


def parse_rtp(datagram):
    flags, kind, *numbers = _HEADER.unpack_from(datagram)
    assert flags == 0x80, "not a plain RTP packet"
    return Packet(kind >= 0x80, kind & 0x7F, *numbers, datagram[_HEADER.size:])


def rtp_stream(samples, law=PCMU, timestamp=0, ssrc=1):
    """The sound in packets of 20 ms."""
    data = g711_encode(law, samples)
    return [Packet(at == 0, law, at // 160, timestamp + at, ssrc, data[at:at + 160])
            for at in range(0, len(data), 160)]


def rtp_sound(packets):
    return [sample for packet in packets if packet.payload_type in LEVELS
            for sample in g711_decode(packet.payload_type, packet.payload)]


class RtpPeer:
    """The far end of a call's audio."""

    def __init__(self, sandbox, host="127.0.0.1", port=0):
        self.socket = sandbox.udp(host, port)
        self.socket.setblocking(False)
        self.address = self.socket.getsockname()
        self.source = None  # where the last packet came from

    def send(self, packets, to):
        """All at once. atamedia holds up to a second of sound, and plays it in its time."""
        for packet in packets:
            self.socket.sendto(packet if isinstance(packet, bytes) else build_rtp(packet), to)

    def take(self):
        """The packets that came since the last call. The socket holds about five seconds."""
        packets = []
        with contextlib.suppress(BlockingIOError):
            while True:
                datagram, self.source = self.socket.recvfrom(2048)
                packets.append(parse_rtp(datagram))
        return packets

    def wait_to_hear(self, *hertz):
        """Waits for new sound that holds exactly these tones; with none, for silence."""
        sound = []
        wait_for_tones(lambda: sound.extend(rtp_sound(self.take())) or sound, hertz)
