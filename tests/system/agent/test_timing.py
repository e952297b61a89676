"""When the agent sends without being asked: retransmissions and keepalives. Otherwise it sleeps."""

import math
import os
import re
import signal
import time

import pytest

from harness.agent import Agent
from harness.calls import refused
from harness.sandbox import wait_until
from harness.sip import KEEPALIVE, Peer

STEP = 0.1


def arrivals(agent, seconds):
    """When each message arrives, to a step, and the messages."""
    agent.advance(STEP / 2)
    found = []
    for step in range(round(seconds / STEP)):
        found += [(round(step * STEP, 1), message) for message in agent.server.drain(repeats=True)]
        agent.advance(STEP)
    return found


@pytest.mark.parametrize("settings, times, next_attempt", [
    ({}, [0, 0.5, 1.5, 3.5, 7.5, 11.5, 15.5, 19.5, 23.5, 27.5, 31.5], 42),
    ({"RETRANSMIT_T1": 200, "RETRANSMIT_T2": 2000, "NON_INVITE_TS_EXP": 8},
     [0, 0.2, 0.6, 1.4, 3, 5, 7], 18),
    ({"RETRANSMIT_T1": 1000, "RETRANSMIT_T2": 8000, "NON_INVITE_TS_EXP": 40},
     [0, 1, 3, 7, 15, 23, 31, 39], 50),
])
def test_retransmissions_of_a_register(sandbox, settings, times, next_attempt):
    *repeats, (when, fresh) = arrivals(Agent(sandbox, settings=settings), next_attempt + STEP)
    assert [at for at, _ in repeats] == times
    assert len({message.raw for _, message in repeats}) == 1
    assert (when, fresh.cseq) == (next_attempt, 3)


def test_after_a_provisional_response_the_interval_is_four_seconds(sandbox):
    agent = Agent(sandbox, settings={"RETRANSMIT_T2": 8000})
    agent.server.reply(agent.server.expect("REGISTER"), 100)
    assert [at for at, _ in arrivals(agent, 14)] == [4, 8, 12]


def test_retransmissions_of_an_invite(registered):
    agent = registered(settings={"RETRANSMIT_T1": 1000, "INVITE_TS_EXP": 20})
    agent.link.send("hd", "200")
    assert [at for at, message in arrivals(agent, 33) if message.method == "INVITE"] == \
        [0, 1, 3, 7, 15]


def test_retransmissions_of_a_refusal(registered):
    agent = registered(settings={"RETRANSMIT_T1": 1000, "RETRANSMIT_T2": 8000})
    agent.server.invite("999")
    assert [at for at, message in arrivals(agent, 16) if message.status >= 400] == \
        [0, 1, 3, 7, 11, 15]


def test_keepalives_fill_only_silence(registered):
    agent = registered(settings={"SIP_KEEPALIVE_INTERVAL": 20})

    def keepalives_after(seconds):
        agent.advance(seconds)
        agent.server.drain()
        return agent.server.keepalives

    assert keepalives_after(18) == []
    assert keepalives_after(2) == [KEEPALIVE]
    assert keepalives_after(35) == [KEEPALIVE] * 2
    Peer(agent.sandbox, 5090).send(b"any traffic")
    assert keepalives_after(23) == [KEEPALIVE] * 2
    assert keepalives_after(2) == [KEEPALIVE] * 3


def test_keepalives_can_be_switched_off(registered):
    agent = registered("--noalive")
    agent.advance(100)
    assert (agent.server.drain(), agent.server.keepalives) == ([], [])


def test_it_sleeps_until_its_next_timer(registered):
    agent = registered(settings={"SIP_KEEPALIVE_INTERVAL": 600}, clock="running")
    agent.advance(10)

    # Every pass of the main loop writes to the log.
    log, before = agent.log(), agent.program.status("voluntary_ctxt_switches")
    time.sleep(1)
    assert agent.program.status("voluntary_ctxt_switches") - before <= 1
    agent.advance(500)
    assert agent.log() == log


def test_a_link_over_udp_that_no_one_listens_to_does_not_keep_the_loop_awake(sandbox):
    """Every text sent there leaves an error on the socket, which stays until it is read."""
    settings = {"SIP_LINE0_UI": "127.0.0.1:7000", "SIP_KEEPALIVE_INTERVAL": 600}
    agent = Agent(sandbox, source="store", settings=settings, clock=None).register()
    time.sleep(1.5)  # the lines reach the media process within the first second
    log = agent.log()
    time.sleep(0.5)
    assert agent.log() == log


def main_loop_waits(trace):
    """For each poll of the main loop: the wait that the pass logged before it, and the wait given
    to poll. The log of a pass may come in one write."""
    waits, stack, timers = [], None, None
    steps = re.compile(r"osip timeout = (\d+):(\d+)|ktimer timeout = (-?\d+)|"
                       r"^poll\(.*\], \d+, (-?\d+)\)", re.M)
    for found in steps.finditer(trace):
        if found[1]:
            stack = int(found[1]) * 1000 + int(found[2]) / 1000
        elif found[3]:
            timers = int(found[3])
        elif found[4] and timers is not None:
            due = stack if timers < 0 else min(stack, timers)
            waits.append((due, int(found[4])))
            stack = timers = None
    return waits


def test_the_loop_sleeps_until_something_is_due_even_under_load(sandbox):
    """Twenty refused calls whose transactions end in the same pass: the loop still sleeps."""
    agent = Agent(sandbox, settings={"SIP_KEEPALIVE_INTERVAL": 600}, clock=None).register()
    pid = agent.program.process.pid
    trace = sandbox.path("/log/poll.trace")
    tracer = sandbox.spawn(["strace", "-qq", "-p", pid, "-e", "trace=poll,write",
                            "-s", "1000000", "-o", trace])
    poke = Peer(sandbox, 5090)
    wait_until(lambda: poke.send(b"wake up") and trace.exists() and "poll(" in trace.read_text(),
               "strace to attach")
    time.sleep(1)

    for _ in range(20):
        refused(agent.server.invite("999"), 404)
    time.sleep(0.5)
    # The transactions end 5 s after their ACKs: all in one pass, since the agent stands still.
    os.kill(pid, signal.SIGSTOP)
    time.sleep(5.5)
    os.kill(pid, signal.SIGCONT)
    ended = re.compile(r"state=\d+ type=\d+ trans=")
    wait_until(lambda: len(ended.findall(trace.read_text())) >= 20, "the transactions to end")
    time.sleep(1)

    os.kill(tracer.process.pid, signal.SIGTERM)
    tracer.wait_exit()
    text = trace.read_text()
    passes = text.split("poll(")
    assert max(len(ended.findall(part)) for part in passes) >= 2  # several ended in one pass
    waits = main_loop_waits(text)
    assert len(waits) > 20
    assert [(due, wait) for due, wait in waits if wait not in (math.floor(due), math.ceil(due))] == []




def test_a_timer_a_fraction_of_a_millisecond_ahead_is_waited_for(registered):
    """Cut to 0 ms, such a wait would have the loop spin until the timer is due."""
    agent = registered()
    agent.advance(120)
    passes = re.findall(r"osip timeout = (\d+):(\d+)\n.*?ktimer timeout = (-?\d+)", agent.log(),
                        re.S)
    waits = [min(int(s) * 1000 + int(us) / 1000, math.inf if int(due) < 0 else int(due))
             for s, us, due in passes]
    without_a_wait = re.findall(r"0+", "".join("0" if wait < 1 else "." for wait in waits))
    assert len(waits) > 10
    assert max(map(len, without_a_wait), default=0) <= 2
