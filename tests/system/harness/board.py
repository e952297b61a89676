"""The drivers behind atactl's devices, scripted: they record what they are asked, and answer."""

import contextlib
import selectors
import socket
import struct
import threading

DSP_REQUESTS = {
    0x40045601: "tone", 0x40045602: "ring", 0x40045603: "dtmf", 0x40045604: "front end",
    0x40045609: "stream", 0x4004560A: "gain", 0x4004560F: "detector", 0x40045617: "loop",
    0x40045618: "fsk", 0x4006563E: "cid receiver", 0x40045646: "cadence", 0x40045647: "drive pin",
    0x40045649: "fax", 0x40045652: "read pins", 0x40045653: "configure pin",
}


class Device:
    """`take()` gives what has come in, in order: (name, argument) for a request and ("write", data)
    for a packet. An argument of four bytes is shown as an integer, and the null argument as None.

    `errors` maps a request's name to the errno that it fails with. `answer` is called with the
    name and the argument's bytes, and may return the bytes to send back.
    """

    def __init__(self, board, path, names, journal=None):
        self.errors = {}
        self.answer = lambda name, argument: None
        self.data_connections = []
        self._board, self._names = board, names
        self._journal = [] if journal is None else journal
        self._sockets = []
        self._listener = self._listen(path, self.take_writes)
        request_listener = self._listen(f"{path}.req", lambda: self._accept(request_listener))

    def take(self, *names):
        """Forgets everything that has come in, and returns that with these names, or all."""
        with self._board.lock:
            self._board.take_writes()
            taken = [entry for entry in self._journal if not names or entry[0] in names]
            self._journal.clear()
        return taken

    def values(self, name):
        return [value for _, value in self.take(name)]

    def report(self, packet):
        with self._board.lock:
            self.take_writes()
            for connection in self.data_connections:
                connection.send(packet)

    def close(self):
        with self._board.lock:
            for end in list(self._sockets):
                self._drop(end)

    def take_writes(self):
        with contextlib.suppress(BlockingIOError):
            while self._listener in self._sockets:
                self.data_connections.append(self._watch(self._listener.accept()[0],
                                                         self.take_writes))
        for connection in list(self.data_connections):
            while packet := self._receive(connection):
                self._journal.append(("write", packet))

    def _listen(self, path, serve):
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        listener.bind(str(path))
        listener.listen()
        return self._watch(listener, serve)

    def _watch(self, end, serve):
        end.setblocking(False)
        self._sockets.append(end)
        self._board.selector.register(end, selectors.EVENT_READ, serve)
        return end

    def _drop(self, end):
        self._board.selector.unregister(end)
        for known in (self._sockets, self.data_connections):
            if end in known:
                known.remove(end)
        end.close()

    def _receive(self, connection):
        try:
            if packet := connection.recv(1024):
                return packet
        except BlockingIOError:
            return None
        except ConnectionResetError:
            pass
        self._drop(connection)
        return None

    def _accept(self, listener):
        connection = self._watch(listener.accept()[0], lambda: self._serve(connection))

    def _serve(self, connection):
        if not (packet := self._receive(connection)):
            return
        self._board.take_writes()
        number, argument = struct.unpack_from("<I", packet)[0], packet[4:]
        name = self._names.get(number, hex(number))
        shown = int.from_bytes(argument, "little") if len(argument) == 4 else argument or None
        self._journal.append((name, shown))
        error = self.errors.get(name, 0)
        answer = None if error else self.answer(name, argument)
        with contextlib.suppress(BrokenPipeError):
            connection.send(struct.pack("<i", error) + (answer or argument))


class Board:
    """`dsp[n]` is the control device of DSP n; what reaches its media device is recorded with it.

    `pins` maps an input pin to its level, or to a function that gives it; other pins read 1.
    `levels` has what was last written to each pin, and `on_write` hears of it.
    """

    def __init__(self, sandbox, dsps, missing=()):
        self.lock = threading.RLock()
        self.selector = selectors.DefaultSelector()
        self.pins, self.levels = {}, {}
        self.on_write = lambda pin, level: None
        self._sandbox, self._missing = sandbox, missing
        self._devices, self._written_to = [], []

        self.dsp, self.media = [], []
        for number in range(dsps):
            journal = []
            self.dsp.append(self._add(f"/dev/vpdspctl{number}", DSP_REQUESTS, journal))
            self.media.append(self._add(f"/dev/vpdsp{number}", DSP_REQUESTS, journal, written=True))
        self.gpio = self._add("/dev/gpio", {0: "read", 1: "set"})
        self.screen = self._add("/dev/glcd", {}, written=True)
        self.flash = self._add("/dev/fla", {0x8900: "id"})
        if self.gpio:
            self.gpio.answer = self._gpio
        if self.flash:
            self.flash.answer = lambda name, argument: bytes([0x0A, 0x00] + [0xFF] * 14)

        self._stop, stopped = socket.socketpair()
        self.selector.register(sandbox.own(stopped), selectors.EVENT_READ, None)
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        sandbox.own(self)

    def take_writes(self):
        for device in self._written_to:
            device.take_writes()

    def close(self):
        self._stop.close()
        self._thread.join()
        for device in self._devices:
            device.close()
        self.selector.close()

    def _add(self, path, names, journal=None, written=False):
        if path in self._missing:
            return None
        device = Device(self, self._sandbox.path(path), names, journal)
        self._devices.append(device)
        if written:
            self._written_to.append(device)
        return device

    def _gpio(self, name, argument):
        if name not in ("read", "set"):
            return None
        pin, level = struct.unpack("<IB3x", argument)
        if name == "set":
            self.levels[pin] = level
            return self.on_write(pin, level)
        reading = self.pins.get(pin, 1)
        return struct.pack("<IB3x", pin, reading() if callable(reading) else reading)

    def _run(self):
        while True:
            for key, _ in self.selector.select():
                if key.data is None:
                    return
                with self.lock:
                    if key.fileobj.fileno() >= 0:
                        key.data()
