"""The figures of docs/performance.md. Run it through bench/run."""

import contextlib
import difflib
import itertools
import os
import pathlib
import re
import select
import socket
import statistics
import subprocess
import sys
import threading
import time

from harness.agent import LONG_EXPIRY, Agent
from harness.board import Board
from harness.media import start_atamedia
from harness.sandbox import BUILD, PATIENCE, Sandbox, wait_until
from harness.sip import Peer

QUIET = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
SAMPLES = 300
SOFTPHONE = ("127.0.0.1", 5080)

# SIPp rings the callee so many times, so many a second, and gives up each time.
CALLS, RATE = 3000, 150
SCENARIO = pathlib.Path(__file__).with_name("ring_and_cancel.xml")

# The same programs, built to write each line of the log at once.
# bench/run leaves it empty when that build fails.
AT_ONCE = os.environ.get("ATA_BUILD_AT_ONCE", str(BUILD.parent / "build-bench-at-once"))
AT_ONCE = AT_ONCE and pathlib.Path(AT_ONCE)


def resident_mb(program):
    return program.status("VmRSS") / 1024


def cpu_seconds(program):
    """User and system time of the whole process so far, from the kernel's stat file."""
    text = pathlib.Path(f"/proc/{program.process.pid}/stat").read_text()
    fields = text.rpartition(")")[2].split()  # from the third field on; the name may hold spaces
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def ratio(ours, theirs):
    return f"{ours / theirs:.2f} times"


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


def registered_agent(sandbox, *options, lines=1, clock=None, log=QUIET):
    """sipua with atamedia, which is kept as `atamedia`. Its clock runs unless one is given."""
    atamedia = start_atamedia(sandbox)
    agent = Agent(sandbox, *options, lines=lines, source="store", server=Stopwatch(sandbox),
                  media=False, clock=clock, **log)
    agent.server.reply(agent.server.expect("REGISTER"), 200, {"Expires": LONG_EXPIRY})
    time.sleep(1.5)  # the lines reach the media process after a second
    agent.drain()
    agent.atamedia = atamedia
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
    yield (f"INVITE to 180, median of {SAMPLES}, with `atamedia`",
           f"{our_time:.3f} ms; baresip {their_time:.3f} ms; {ratio(our_time, their_time)}",
           "at most 1.5 times baresip's", our_time <= 1.5 * their_time)
    yield ("`sipua` resident, registered and idle",
           f"{ours:.2f} MB; baresip {theirs:.2f} MB; {ratio(ours, theirs)}",
           "at most half of baresip's", ours <= theirs / 2)


@contextlib.contextmanager
def reading(link):
    """Empties the line's link while calls come faster than anyone would read it."""
    done = threading.Event()

    def read():
        while not done.is_set():
            if select.select([link.socket], [], [], 0.05)[0]:
                link.socket.recv(1 << 17)

    reader = threading.Thread(target=read)
    reader.start()
    try:
        yield
    finally:
        done.set()
        reader.join()


def ring_and_cancel(sandbox, *callees):
    """Has one SIPp for each callee, all at the same time, ring it CALLS times and give up each
    call. A callee is the user and port to call, and the processes that take the calls. Returns
    for each the CPU seconds that its processes spent meanwhile, and the calls that did not go as
    they should."""
    before = [[cpu_seconds(process) for process in processes] for _, _, processes in callees]
    callers = [subprocess.Popen(["sipp", "-sf", SCENARIO, "-s", user, "-i", "127.0.0.1",
                                 "-p", str(5090 + 2 * number), "-m", str(CALLS), "-r", str(RATE),
                                 "-recv_timeout", "5000", "-timeout", str(CALLS // RATE * 3),
                                 "-nostdin", "-trace_stat", "-stf", f"sipp-{number}.csv",
                                 f"127.0.0.1:{port}"], cwd=sandbox.root, **QUIET)
               for number, (user, port, _) in enumerate(callees)]
    try:
        for caller in callers:
            caller.wait(CALLS // RATE * 4)
    finally:
        for caller in callers:
            if caller.poll() is None:
                caller.kill()
                caller.wait()
    time.sleep(0.5)  # for the last ACKs to arrive
    spent = [[cpu_seconds(process) - seconds for process, seconds in zip(processes, first)]
             for (_, _, processes), first in zip(callees, before)]
    return list(zip(spent, map(calls_failed, [sandbox.path(f"sipp-{number}.csv")
                                              for number in range(len(callees))])))


def calls_failed(statistics_file):
    """From the last line of the statistics that SIPp wrote."""
    names, *_, last = statistics_file.read_text().splitlines()
    return CALLS - int(dict(zip(names.split(";"), last.split(";")))["SuccessfulCall(C)"])


def per_call(seconds):
    return f"{seconds / CALLS * 1000:.3f} ms"


def with_failures(text, failed):
    return f"{text}; {failed} of {CALLS:,} calls failed" if failed else text


def cpu_per_call(_):
    """The callees' CPU time for the calls of ring_and_cancel: sipua with its log thrown away,
    and then kept in a file, each time beside baresip, so that both take their calls on a machine
    that is as busy."""
    def beside_baresip(log):
        with contextlib.closing(Sandbox()) as sandbox:
            agent = registered_agent(sandbox, log=log)
            softphone, _, user = registered_softphone(sandbox)
            size = agent.log_path.stat().st_size
            with reading(agent.link):
                ((ours, media), our_failures), ((theirs,), their_failures) = ring_and_cancel(
                    sandbox, ("101", 5060, (agent.program, agent.atamedia)),
                    (user, SOFTPHONE[1], (softphone,)))
            logged = (agent.log_path.stat().st_size - size) / CALLS
            return ours, media, theirs, our_failures + their_failures, logged

    ours, media, theirs, failures, _ = beside_baresip(QUIET)
    yield (f"CPU per call that rings and is cancelled, {CALLS:,} at {RATE} a second",
           with_failures(f"{per_call(ours)}; baresip {per_call(theirs)}; {ratio(ours, theirs)}",
                         failures),
           "at most 1.2 times baresip's", ours <= 1.2 * theirs)
    yield "The same, `atamedia` for `sipua`", per_call(media), "", None
    ours, _, theirs, failures, logged = beside_baresip({})
    yield ("The same, with the log of `sipua` in a file",
           with_failures(f"{per_call(ours)}; baresip {per_call(theirs)}; {ratio(ours, theirs)}; "
                         f"{logged / 1000:.1f} kB of log a call", failures), "", None)


# What differs from one run to the next in a log, and what stands for it.
MASKS = [(re.compile(pattern, re.MULTILINE), replacement) for pattern, replacement in (
    (r"/tmp/ata-[^/\s]+", "ROOT"),  # the sandbox
    (r"0x[0-9a-fA-F]+", "0x?"),  # pointers
    (r"(?<![\d.])\d+:\d+(?![\d.])", "S:US"),  # times on the monotonic clock, seconds and micro-
    (r"\b\d{10}\b", "DATE"),  # and the date, in seconds
    (r"(timeout = )\d+", r"\1MS"),  # waits, which a clock that creeps can round either way
    (r"(branch=|tag=|nonce=|cnonce=|^Call-ID: |^i: )\"?[^\s;,\"]+", r"\1?"),  # random numbers
    (r"(m=audio |rtp[^\d\n]*)\d+", r"\1PORT"),  # ports that the media process picks
    (r"(socket ?=? ?)\d+", r"\1FD"),  # descriptors, shifted by the one that moves the clock
    (r"\d+ bytes", "N bytes"),  # and random numbers have no fixed length
    # Lines that come again and again unchanged, such as the passes that wait out a timer: how
    # many there are depends on where in its millisecond the clock started.
    (r"((?:[^\n]*\n){1,8}?)\1+", r"\1"),
)]


def masked(log):
    for pattern, replacement in MASKS:
        log = pattern.sub(replacement, log)
    return log


def scripted_log(build, output):
    """The log of sipua from that build folder, for one incoming call that is answered and hung
    up, and one outgoing call that is given up while it rings, with its standard output where
    `output` says (by default in the same file). Its clock stands, and it has done all it can
    before each next step, so that a build logs the same lines in the same order."""
    with contextlib.closing(Sandbox()) as sandbox:
        agent = Agent(sandbox, source="store", build=build, **output).register()
        server, link = agent.server, agent.link

        def then(sent):
            agent.settle()
            return sent

        call = then(server.invite("101"))
        call.expect(180)
        then(link.send("hd"))
        call.expect(200)
        then(call.ack())
        then(call.request("BYE"))
        call.expect(200, "BYE")
        then(link.send("hu"))
        then(link.send("hd"))
        then(link.send("200"))
        call = server.take_call()
        then(call.reply(180))
        then(link.send("hu"))
        then(call.accept("CANCEL"))
        then(call.reply(487))
        call.expect("ACK")
        agent.advance(40)  # until every transaction has ended
        return agent.log()


def compared(output):
    """Whether the two builds write the same lines, and what to say of them."""
    written = [scripted_log(build, output).splitlines(keepends=True) for build in (BUILD, AT_ONCE)]
    gathered, at_once = (masked("".join(log)).splitlines() for log in written)
    lengths = f"{len(written[0])} and {len(written[1])} as written"
    if gathered == at_once:
        return True, f"the same {len(gathered)} lines, repeats counted once ({lengths})"
    difference = difflib.unified_diff(gathered, at_once, "gathered", "at once", n=2, lineterm="")
    print(*itertools.islice(difference, 60), sep="\n", file=sys.stderr)
    first = next(number for number, (one, other)
                 in enumerate(itertools.zip_longest(gathered, at_once), 1) if one != other)
    return False, (f"{len(gathered)} and {len(at_once)} lines, repeats counted once ({lengths}), "
                   f"that part at line {first}")


def same_log(_):
    """Whether the log, gathered in memory and written once a pass, has the lines that it has when
    each is written at once: on standard error alone, which is the log, and with standard output
    in the same file, where the few lines that go there must keep their place too. Where the
    two builds part, the first of the difference goes to standard error."""
    figure = "The log of one call in and one out, gathered and written at once"
    if not AT_ONCE:
        yield figure, "sipua does not build with ATA_LOG_AT_ONCE=ON", "the same lines", False
        return
    alone, alone_text = compared({"stdout": subprocess.DEVNULL})
    together, together_text = compared({})
    yield (figure, f"{alone_text}; with standard output in the same file, {together_text}",
           "the same lines", alone and together)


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
    for _ in range(50):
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


MEASURES = (beside_the_softphone, cpu_per_call, same_log, whole_adapter, many_calls, flood, idle)


def main(names):
    """Runs the measures named, or all of them."""
    unknown = set(names) - {measure.__name__ for measure in MEASURES}
    assert not unknown, f"no such measure: {', '.join(unknown)}"
    print("| Figure | Measured | To reach | Reached |\n|---|---|---|---|")
    for measure in (m for m in MEASURES if not names or m.__name__ in names):
        with contextlib.closing(Sandbox()) as sandbox:
            for figure, measured, goal, reached in measure(sandbox):
                mark = {True: "yes", False: "NO", None: ""}[reached]
                print(f"| {figure} | {measured} | {goal} | {mark} |", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
