"""The six signalling ciphers, as a softswitch applies them. Shares no code with the firmware.

A cipher has encipher(datagram) and decipher(frame), and the `options` that switch it on in sipua.
decipher raises BadFrame for what the cipher cannot have produced.
"""

import hashlib
import random
import re
import struct

DEFAULT_FAST_KEY = "5e91c7d2438fb06a19e5d37c82f4a16b"
DEFAULT_AVS_TABLE = b"".join(hashlib.md5(b"avs" + bytes([row])).digest() for row in range(256))
DEFAULT_N2C_TABLE = bytes(
    sorted(range(256), key=lambda value: hashlib.md5(b"n2c" + bytes([value])).digest()))


class BadFrame(ValueError):
    pass


def _require(condition, what, frame):
    if not condition:
        raise BadFrame(f"{what}: {frame[:40]!r} ({len(frame)} bytes)")


def rc4(key, data):
    key = key or b"\0"
    box = list(range(256))
    j = 0
    for i in range(256):
        j = (j + box[i] + key[i % len(key)]) % 256
        box[i], box[j] = box[j], box[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) % 256
        j = (j + box[i]) % 256
        box[i], box[j] = box[j], box[i]
        out.append(byte ^ box[(box[i] + box[j]) % 256])
    return bytes(out)


def xtea(words, block, cycles, backwards=False):
    """One 8-byte block, as a Feistel network over the list of its round keys."""
    round_keys = []
    for cycle in range(cycles):
        before, after = (step * 0x9E3779B9 % 2**32 for step in (cycle, cycle + 1))
        round_keys += [before + words[before % 4], after + words[(after >> 11) % 4]]
    halves = list(struct.unpack(">II", block))
    rounds = list(enumerate(round_keys))
    for number, key in reversed(rounds) if backwards else rounds:
        other = halves[1 - number % 2]
        term = (((other << 4) ^ (other >> 5)) + other) ^ key
        halves[number % 2] = (halves[number % 2] + (-term if backwards else term)) % 2**32
    return struct.pack(">II", *halves)


def _pieces(data, size):
    return [data[at:at + size] for at in range(0, len(data), size)]


class Rc4:
    def __init__(self, key=""):
        self.key = key
        self.options = ["--rc4-crypt", *(["--rc4-key", key] if key else [])]

    def encipher(self, datagram):
        return rc4(self.key.encode(), datagram)

    decipher = encipher


class Vos:
    """`passwords` maps each of the adapter's numbers to its password."""

    options = ["--vos-crypt"]

    def __init__(self, passwords):
        self.passwords = passwords

    def encipher(self, datagram, number=None):
        """Keyed by the adapter's number: To in a request to it, From in a response to it."""
        if number is None:
            header = b"from|f" if datagram.startswith(b"SIP/") else b"to|t"
            found = re.search(rb"(?im)^(?:%b) *:.*?sip:([^@\r\n]+)@" % header, datagram)
            number = found[1].decode()
        body = bytes([0, len(number)]) + number.encode() + self._rc4(number, datagram)
        return struct.pack(">2sHHH", b"KS", 0, 1, len(body)) + body

    def number_of(self, frame):
        _require(len(frame) >= 10, "too short for a VOS frame", frame)
        head = struct.pack(">2sHHHB", b"KS", 0, 1, len(frame) - 8, 0)
        _require(frame.startswith(head) and 10 + frame[9] <= len(frame), "bad VOS header", frame)
        return frame[10:10 + frame[9]].decode("latin-1")

    def decipher(self, frame):
        number = self.number_of(frame)
        _require(number in self.passwords, "VOS frame of an unknown number", frame)
        return self._rc4(number, frame[10 + len(number):])

    def _rc4(self, number, data):
        return rc4(self.passwords[number].encode(), data)


class Avs:
    options = ["--avs-crypt"]

    def __init__(self, table=DEFAULT_AVS_TABLE):
        self.rows = _pieces(table, 16)

    def encipher(self, datagram, row=None, factor=None):
        row, factor = (random.randrange(256) if n is None else n for n in (row, factor))
        body = struct.pack(">H", len(datagram) + 4) + datagram
        return bytes([row, factor]) + self._xor(row, factor, body)

    def decipher(self, frame):
        _require(len(frame) > 4, "too short for an avs frame", frame)
        body = self._xor(frame[0], frame[1], frame[2:])
        _require(body[:2] == struct.pack(">H", len(frame)), "bad avs length", frame)
        return body[2:]

    def _xor(self, row, factor, data):
        return bytes(byte ^ self.rows[row][at % 16] ^ factor for at, byte in enumerate(data))


class Fast:
    options = ["--fast-crypt"]

    def __init__(self, key=DEFAULT_FAST_KEY):
        self.words = struct.unpack("<4I", bytes.fromhex(key))

    def encipher(self, datagram):
        return b"".join(xtea(self.words, block, 8) for block in _pieces(self._pad(datagram), 8))

    def decipher(self, frame):
        _require(len(frame) % 8 == 0, "not whole blocks", frame)
        text = b"".join(xtea(self.words, block, 8, backwards=True) for block in _pieces(frame, 8))
        datagram = text.lstrip(b" ")[:-1]
        _require(text == self._pad(datagram), "bad padding", frame)
        return datagram

    @staticmethod
    def _pad(datagram):
        return b" " * (8 - (len(datagram) + 1) % 8) + datagram + b"\0"


class Et263:
    def __init__(self, kind=1, depth=40):
        self.kind = kind
        self.depth = depth
        self.options = ["--et263-crypt", "--et263-crypt-type", str(kind),
                        "--et263-crypt-dep", str(depth)]

    def encipher(self, datagram):
        width = 1 if self.kind in (2, 4) else 2
        span = min(len(datagram), max(self.depth, 0)) // (2 * width) * (2 * width)
        units = _pieces(datagram[:span], width)
        if self.kind in (3, 4):
            units[::2], units[1::2] = units[1::2], units[::2]
        else:
            units.reverse()
        return b"".join(units) + datagram[span:]

    decipher = encipher


class N2c:
    options = ["--n2c-crypt"]

    def __init__(self, table=DEFAULT_N2C_TABLE):
        self.table = table

    def encipher(self, datagram):
        return struct.pack(">HH", 1, len(datagram)) + datagram.translate(self.table)

    def decipher(self, frame):
        _require(len(frame) > 4 and frame[:4] == struct.pack(">HH", 1, len(frame) - 4),
                 "bad N2C header", frame)
        return bytes(map(self.table.index, frame[4:]))
