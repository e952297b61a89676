"""Eight telephones used at random, on a bad network, with a server and a media process that fail.

After each round of that the adapter must be as good as new. tools/soak runs more rounds.
"""

import collections
import os
import random
import time

from harness.audio import Handset
from harness.lockstep import LockstepAdapter

SEED = int(os.environ.get("SOAK_SEED", 1))
SECONDS = float(os.environ.get("SOAK_SECONDS", 0))

PORTS = range(1, 9)
STEPS_IN_A_ROUND = 250
HOLD, TRANSFER = "*51", "*52"

# Seconds. The last to give up is a transfer whose outcome is never reported.
LONGEST_TIMER = 15 * 60 + 60

# Bytes by which buffers for typed keys and the like may have grown, after any number of rounds.
HEAP_SLACK = {"sipua": 64, "atactl": 4096, "ataboard": 2048, "atamedia": 1024}


class Soak:
    def __init__(self, sandbox):
        self.chance = random.Random(SEED)
        self.adapter = LockstepAdapter(sandbox, random.Random(f"network {SEED}"), len(PORTS))
        self.lifted = set()
        self.counts = collections.Counter()

    def use(self, port, *commands):
        for command in commands:
            if command in ("lift", "hang"):
                (self.lifted.add if command == "lift" else self.lifted.discard)(port)
        return self.adapter.act(*(command if command.startswith("wait") else f"{port} {command}"
                                  for command in commands))

    def ringing(self):
        return [port for port in PORTS if port not in self.lifted
                and self.adapter.heard[port].startswith(("ringing", "caller"))]

    def choices(self, port):
        """What the user may do next, as (weight, name, commands): mostly what makes sense."""
        free = [self.adapter.numbers[other] for other in PORTS if other not in self.lifted]
        number = f"dial {self.chance.choice([*free * 3, *self.adapter.numbers.values(), 999])}#"
        heard = self.adapter.heard[port]
        if port in self.ringing():
            return [(1, "answer", ["lift"])]
        if port not in self.lifted:
            return [(5, "dial", ["lift", number]), (1, "lift", ["lift"])]
        return [(40 if "busy" in heard or "error" in heard else 5, "hang up", ["hang"]),
                (20 if heard == "dial tone" else 1, "dial", [number]),
                (3, "flash", ["flash"]),
                (2, "hold", [f"dial {HOLD}"]),
                (1, "transfer", [f"dial {TRANSFER}"]),
                (1, "transfer", [f"dial {TRANSFER}", number]),
                (2, "transfer", [f"dial {TRANSFER}", number, "wait 2"]),
                (2, "transfer", [f"dial {TRANSFER}", number, "hang"])]

    def use_a_telephone(self):
        port = self.chance.choice([*PORTS, *sorted(self.lifted), *self.ringing() * 10])
        choices = self.choices(port)
        _, name, commands = self.chance.choices(choices, [choice[0] for choice in choices])[0]
        self.counts[name] += 1
        lines = self.use(port, *commands)
        self.counts["connected"] += sum(line.endswith(": connected") for line in lines)

    def restart(self, name, restart, seconds):
        self.counts[f"{name} restarts"] += 1
        self.adapter.tell(f"the {name} is away for {seconds} s")
        restart(seconds)

    def run_wild(self):
        adapter, chance = self.adapter, self.chance
        server_fails, media_fails = (chance.randrange(STEPS_IN_A_ROUND) for _ in range(2))
        for step in range(STEPS_IN_A_ROUND):
            if step % 50 == 0:
                adapter.server.loss = chance.choice([0.01, 0.1, 0.3])
            if step == server_fails:
                self.restart("server", adapter.server.restart, chance.choice([1, 15, 45, 150]))
            if step == media_fails:
                self.restart("media process", adapter.restart_media, chance.choice([0, 3, 10]))
            if chance.random() < 0.02:
                adapter.wait(chance.choice([3, 10, 40, 200]), tick=1)
            self.use_a_telephone()
        adapter.server.loss = 0

    def hang_up(self, ports):
        """A call that was left on hold then rings its telephone, and is picked up to be ended."""
        for port in ports:
            self.use(port, "hang")
        for _ in range(4 * len(PORTS)):
            self.adapter.wait(1)
            if not self.ringing():
                return
            self.use(self.ringing()[0], "lift", "hang")
        raise AssertionError(f"the telephones {self.ringing()} do not stop ringing")

    def calm_down(self):
        self.hang_up(sorted(self.lifted))
        self.adapter.wait(LONGEST_TIMER, tick=10)
        self.hang_up([])

    def call_around(self):
        """Every telephone places a call and takes one. That also ends a call which was left on hold
        while the port was not listening: it rings back only after the next hanging up."""
        for caller in PORTS:
            callee = caller % len(PORTS) + 1
            lines = self.use(caller, "lift", f"dial {self.adapter.numbers[callee]}#")
            lines += self.use(callee, "lift")
            assert {f"{caller}: dial tone", f"{caller}: ring-back tone", f"{callee}: ringing",
                    f"{caller}: connected", f"{callee}: connected"} <= set(lines)
            self.adapter.assert_talking(caller, callee)
            Handset(self.adapter.sandbox, caller - 1).forget()
            self.hang_up([caller, callee])

    def resources(self):
        """Each program's descriptors and heap, once the transactions have ended. A media session
        is a descriptor at both of its ends."""
        self.adapter.wait(70, tick=10)
        programs = {each.name.partition("-")[0]: each for each in self.adapter.programs()}
        # First, because asking for the heap also waits until the program has nothing to do.
        heaps = {name: program.heap_bytes() for name, program in programs.items()}
        return {name: program.descriptors() for name, program in programs.items()}, heaps


def test_the_adapter_is_as_good_as_new_after_a_soak(sandbox):
    soak = Soak(sandbox)
    deadline = time.monotonic() + SECONDS
    try:
        soak.call_around()
        descriptors, heaps = soak.resources()
        while not soak.counts["rounds"] or time.monotonic() < deadline:
            soak.run_wild()
            soak.calm_down()
            soak.call_around()
            descriptors_now, heaps_now = soak.resources()
            growth = {name: heaps_now[name] - heaps[name] for name in heaps}
            assert descriptors_now == descriptors
            assert all(growth[name] <= HEAP_SLACK[name] for name in growth), growth
            for program in soak.adapter.programs():
                program.assert_no_leaks()
            assert list(sandbox.faults()) == []
            soak.counts["rounds"] += 1
            print(f"round {soak.counts['rounds']}: heaps have grown by {growth}")
            soak.adapter.story.clear()
            for program in sandbox.programs:
                os.truncate(program.log_path, 0)
        assert soak.counts["connected"], "no call has come about"
    finally:
        print(*soak.adapter.story, sep="\n")
        print(f"seed {SEED}, {soak.adapter.now:.0f} simulated seconds:",
              dict(soak.counts + soak.adapter.server.counts))
