"""The whole adapter and a LossyProxy in simulated time.

The clocks move together, a tick at a time, and only once every program has dealt with all that was
sent to it. So minutes pass in seconds, and the load of the machine makes no time-out run out.
Only the sound is carried in real time.
"""

from harness.adapter import Adapter
from harness.lossy_proxy import LossyProxy
from harness.media import start_atamedia
from harness.sandbox import PATIENCE

TICK = 0.2
_END_OF_HELP = "  wait 2, help, quit"


class LockstepAdapter(Adapter):
    """Is worked with act() and wait(), since time stands still for the console's do().

    `heard` has the last thing that each telephone did, and `story` all of it, with the times.
    """

    def __init__(self, sandbox, chance, ports):
        self.now = 0
        self.story = []
        self.heard = dict.fromkeys(range(1, ports + 1), "")
        self._media_back_at = None
        super().__init__(sandbox, ports=ports, server=LossyProxy(sandbox, chance), clock="frozen")

    def start_sipua(self, registers=True):
        self.sipua = self.sandbox.start("sipua", "--syscfg", clock="frozen")
        self.wait(2)

    def programs(self):
        return [self.board, self.atactl, self.sipua, self.atamedia]

    def tell(self, event):
        self.story.append(f"{self.now:9.1f} {event}")

    def restart_media(self, seconds):
        """Kills the media process, and starts another after that time."""
        self.atamedia.close()
        self._media_back_at = self.now + seconds

    def wait(self, seconds, tick=TICK):
        """Returns what the telephones did meanwhile."""
        return [line for _ in range(round(seconds / tick)) for line in self._tick(tick)]

    def act(self, *commands):
        """Carries out commands of the console, and returns what the telephones did meanwhile."""
        self.tell("> " + ", ".join(commands))
        self.type(*commands, "help")  # which is printed when the commands before it are done
        lines, deadline = [], self.now + PATIENCE
        while _END_OF_HELP not in lines:
            assert self.now < deadline, f"the console does not finish {commands}"
            lines += self._tick(TICK)
        return lines

    def _tick(self, seconds):
        self.now += seconds
        if self._media_back_at is not None and self.now >= self._media_back_at:
            self._media_back_at = None
            self.atamedia = start_atamedia(self.sandbox, clock="running")
        # Long ticks are for sipua's timers. The others would only spend them blinking the LEDs.
        self.board.advance(min(seconds, 1))
        self.atactl.advance(min(seconds, 1))
        self.sipua.advance(seconds)
        while self.server.serve(self.now):
            self.sipua.settle()
        self.atactl.settle()
        return self._listen()

    def _listen(self):
        while self._read(0):
            pass
        lines, self.transcript, self._unclaimed = self.transcript, [], []
        for line in lines:
            port, _, what = line.partition(": ")
            if port.isdigit():
                self.heard[int(port)] = what
                self.tell(line)
        return lines
