"""The figures of docs/performance.md. Run it through bench/run."""

import contextlib
import re
import select
import socket
import statistics
import subprocess
import time

from harness.agent import LONG_EXPIRY, Agent
from harness.board import Board
from harness.media import start_atamedia
from harness.sandbox import PATIENCE, Sandbox, wait_until
from harness.sip import Peer

QUIET = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
SAMPLES = 500
SOFTPHONE = ("127.0.0.1", 5080)


def resident_mb(program):
    return program.status("VmRSS") / 1024


class Stopwatch(Peer):
    """A peer that notes the time of each sending and arrival, without its own work on either."""

    def send(self, message, to=None):
        data = bytes(message)
        self.sent_at = time.perf_counter()
        self.socket.sendto(data, to or self.agent)
        return message

    def arrival_of(self, start):
        """Milliseconds from the last sending to the datagram that begins so, which is kept."""
        while True:
            assert select.select([self.socket], [], [], PATIENCE)[0], f"no {start}"
            if self.socket.recv(len(start), socket.MSG_PEEK) == start:
                return (time.perf_counter() - self.sent_at) * 1000
            self.socket.recv(1)


def registered_agent(sandbox, *options, lines=1, clock=None):
    start_atamedia(sandbox)
    agent = Agent(sandbox, *options, lines=lines, source="store", server=Stopwatch(sandbox),
                  media=False, clock=clock, **QUIET)
    agent.server.reply(agent.server.expect("REGISTER"), 200, {"Expires": LONG_EXPIRY})
    time.sleep(1.5)  # the lines reach the media process after a second
    agent.drain()
    return agent


def registered_softphone(sandbox):
    server = Stopwatch(sandbox, port=5072, agent=SOFTPHONE)
    config = sandbox.write("/etc/softphone/config", "sip_listen %s:%d\n" % SOFTPHONE + """
net_interface 127.0.0.1
module_path /usr/lib/baresip/modules
module g711.so
module_app account.so
""")
    sandbox.write("/etc/softphone/accounts", f"<sip:101@{server.address}>;regint=3600\n")
    program = sandbox.spawn(["baresip", "-4", "-f", config.parent], **QUIET)
    request = server.expect("REGISTER")
    server.reply(request, 200, {"Contact": request["Contact"]})
    time.sleep(1.5)
    return program, server, re.search("sip:(.*?)@", request["Contact"])[1]


def cancel(call):
    call.cancel()
    while call.peer.receive().status != 200:
        pass
    call.expect(487)
    call.ack()


def time_to_ringing(server, user):
    call = server.invite(user)
    elapsed = server.arrival_of(b"SIP/2.0 180")
    call.expect(180)
    cancel(call)
    time.sleep(0.002)
    return elapsed


def beside_the_softphone(sandbox):
    agent = registered_agent(sandbox)
    softphone, server, user = registered_softphone(sandbox)
    ours, theirs = resident_mb(agent.program), resident_mb(softphone)
    times = []
    for _ in range(SAMPLES):
        times.append((time_to_ringing(agent.server, "101"), time_to_ringing(server, user)))
        agent.drain()
    our_time, their_time = map(statistics.median, zip(*times))
    yield ("INVITE to 180, median, with `atamedia`",
           f"{our_time:.3f} ms; baresip {their_time:.3f} ms", "at most 1.5 times baresip's",
           our_time <= 1.5 * their_time)
    yield ("`sipua` resident, registered and idle", f"{ours:.2f} MB; baresip {theirs:.2f} MB",
           "at most half of baresip's", ours <= theirs / 2)


def whole_adapter(sandbox):
    sandbox.configure({"TELPORT": 8, "ENDPOINT_TYPE": "SIP", "SIP_CONFIG_MODE": "LINE_MODE"})
    board = Board(sandbox, 8)
    rings = []

    def note_ringing(request, _):
        if request == "cadence":
            rings.append(time.perf_counter())

    board.dsp[0].answer = note_ringing
    atactl = sandbox.start("atactl", **QUIET)
    wait_until(sandbox.path("/tmp/.ippui7").exists, "the controller")
    server = registered_agent(sandbox, lines=0).server
    resident = resident_mb(atactl)
    yield "`atactl` resident, 8 ports", f"{resident:.2f} MB", "at most 4 MB", resident <= 4

    times = []
    for _ in range(SAMPLES // 10):
        rings.clear()
        call = server.invite("101")
        time.sleep(0.05)  # and leave the interpreter to the board's thread
        times.append((wait_until(lambda: rings, "the ring request")[0] - server.sent_at) * 1000)
        call.expect(180)
        cancel(call)
        time.sleep(0.15)
    median = statistics.median(times)
    yield ("INVITE to the ring request at the DSP, median", f"{median:.3f} ms", "under 2 ms",
           median < 2)


def many_calls(sandbox):
    agent = registered_agent(sandbox, "--noalive", clock="running")

    def resident_after(calls):
        for number in range(calls):
            if number % 2:
                agent.call_in().hang_up()
                agent.link.send("hu")
            else:
                call = agent.call_out()
                agent.link.send("hu")
                call.accept("BYE")
            agent.advance(2)  # the calls come one every two seconds, not all in the same moment
            agent.drain()
        return resident_mb(agent.program)

    before = resident_after(1000)
    growth = resident_after(10000) - before
    yield ("Growth over 10,000 calls, after the first 1,000", f"{growth:.2f} MB", "under 1 MB",
           growth < 1)


def flood(sandbox):
    rate, seconds = 1000, 30
    agent = registered_agent(sandbox)
    flooder = Peer(sandbox, port=5074)
    before, start, answers = resident_mb(agent.program), time.perf_counter(), []
    for number in range(rate * seconds):
        time.sleep(max(start + number / rate - time.perf_counter(), 0))
        flooder.request("OPTIONS")
        if number % rate == rate - 1:
            answers.append(time_to_answer(agent))
    growth, slowest = resident_mb(agent.program) - before, max(answers)
    yield ("Under 1,000 OPTIONS a second for 30 s",
           f"grows by {growth:.2f} MB; slowest of {len(answers)} calls {slowest:.2f} ms",
           "under 4 MB, and 20 ms", growth < 4 and slowest <= 20)


def time_to_answer(agent):
    """From the INVITE to the 200, with a handset that is lifted as soon as it rings."""
    call = agent.server.invite("101")
    agent.link.skip_to("rg1")
    agent.link.send("hd")
    elapsed = agent.server.arrival_of(b"SIP/2.0 200")
    call.expect(200)
    call.ack()
    call.hang_up()
    agent.link.send("hu")
    agent.link.skip_to("idle")
    return elapsed


def idle(sandbox):
    seconds = 30
    program = registered_agent(sandbox).program
    before = program.status("voluntary_ctxt_switches")
    time.sleep(seconds)
    rate = (program.status("voluntary_ctxt_switches") - before) / seconds
    yield "Idle wake-ups of `sipua`", f"{rate:.2f} a second", "under 1 a second", rate < 1


def main():
    print("| Figure | Measured | To reach | Reached |\n|---|---|---|---|")
    for measure in (beside_the_softphone, whole_adapter, many_calls, flood, idle):
        with contextlib.closing(Sandbox()) as sandbox:
            for figure, measured, goal, reached in measure(sandbox):
                print(f"| {figure} | {measured} | {goal} | {'yes' if reached else 'NO'} |")


if __name__ == "__main__":
    main()
