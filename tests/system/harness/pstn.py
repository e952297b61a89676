"""atactl in its FXS+PSTN edition on a scripted board that is wired as a real one.

A telephone whose relay is on the PSTN side is on hook for its own DSP, shows on the line's
detectors, and has its keys heard by the line's DSP.
"""

from harness.adapter import pc_setup
from harness.controller import Controller, Port, dsp_message, hook_message, key_message

PINS = pc_setup.WIRING
STEP = 0.05
NO_EMERGENCY = {"STAR_CMD_EMERGENT_NUM_1": None, "STAR_CMD_EMERGENT_NUM_2": None}


def caller_id_pieces(message, size=8):
    """As the line's DSP hands a message over. Two bytes by themselves come swapped."""
    pieces = [message[at:at + size] for at in range(0, len(message), size)]
    return [dsp_message(0xE8, bytes([len(piece), index == len(pieces) - 1])
                        + (piece[::-1] if len(piece) == 2 else piece))
            for index, piece in enumerate(pieces)]


def with_checksum(kind, body):
    message = bytes([kind, len(body)]) + body
    return message + bytes([-sum(message) % 256])


def mdmf(number, name):
    return with_checksum(0x80, b"".join(bytes([kind, len(text)]) + text.encode() for kind, text in
                                        [(1, "03051230"), (2, number), (7, name)]))


class WiredPort(Port):
    off_hook = on_line = _current = _detects_keys = False

    def follow_detector(self, name, argument):
        if name == "detector":
            self._detects_keys = argument[0] & 3 == 3

    def set_hook(self, off_hook):
        self.off_hook = off_hook
        self.sense()
        self._ctl.wait(1)

    def on_relay(self):
        """For a test to replace."""

    def sense(self):
        if self._current != (current := self.off_hook and not self.on_line):
            self._current = current
            self.dsp.report(hook_message(0 if current else 1))

    def press(self, keys):
        for key in keys:
            if self.on_line:
                self._ctl.heard += key
            assert self.on_line or self._detects_keys, "the keypad is dead"
            (self._ctl.line if self.on_line else self.dsp).report(key_message(key))
            self._ctl.wait(0.15)

    def rings(self):
        """Whether it has been rung since the last call, by its port or straight from the line."""
        return bool(self.dsp.take("cadence")) or self.on_line and not self.off_hook


class WiredController(Controller):
    """`heard` has the keys that reached the PSTN line. Without `links`, they are left to sipua."""

    def __init__(self, sandbox, settings=None, links=True, **how):
        self.plugged, self.key_pressed, self.headset = True, False, False
        self.heard = ""
        self._links = links
        usual = pc_setup.FACTORY | {"LIVELINE": 1, "VENID": "other"}
        super().__init__(sandbox, usual | (settings or {}), dsps=3, **{"registered": links} | how)

    def make_port(self, line):
        port = WiredPort(self, line)
        port.dsp.answer = port.follow_detector
        if self._links:
            port.bind_link()
        return port

    def start(self, registered=True):
        def current(port):
            return self.plugged and port.on_line and port.off_hook

        self.line = self.board.dsp[2]
        self.board.on_write = self._move_relay
        self.board.pins = {
            PINS["HOOK"]: lambda: not self.plugged or any(map(current, self.ports)),
            PINS["S_L1_HOOK"]: lambda: current(self.ports[0]),
            PINS["S_L2_HOOK"]: lambda: current(self.ports[1]),
            PINS["FUNC_KEY"]: lambda: not self.key_pressed,
            PINS["HEADSET_DT"]: lambda: self.headset,
        }
        super().start(registered)

    def wait(self, seconds):
        """Lets time pass in small steps, between which every program has its say."""
        steps = min(round(seconds / STEP), 10)
        for _ in range(steps):
            for _ in range(2):
                self.sandbox.settle()
            self.advance(seconds / steps)
        self.sandbox.settle()

    def ring_signal(self, on):
        self.board.gpio.report((on << PINS["RING"]).to_bytes(4, "little"))
        self.settle()

    def ring(self):
        """One ring of a second and a half, which the interrupt reports at its start and its end."""
        for seconds in (1.4, 0.1):
            self.ring_signal(True)
            self.wait(seconds)
        self.ring_signal(False)

    def send_fsk(self, message):
        for piece in caller_id_pieces(message):
            self.line.report(piece)
            self.settle()

    def send_dtmf(self, digits):
        for digit in digits:
            self.line.report(key_message(digit))
            self.settle()

    def press_function_key(self, seconds):
        self.key_pressed = True
        self.wait(seconds)
        self.key_pressed = False
        self.wait(2 * STEP)

    def _move_relay(self, pin, level):
        for port in self.ports:
            if pin == PINS[f"S_L{port.line + 1}_R"]:
                port.on_line = not level
                port.on_relay()
                port.sense()
