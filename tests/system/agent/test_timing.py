"""When the agent sends without being asked: retransmissions and keepalives. Otherwise it sleeps."""

import math
import os
import re
import signal
import time

import pytest

from harness.agent import LONG_EXPIRY, Agent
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


def polls(trace):
    """Each poll of the trace: when it began, its time limit in seconds, and when it returned.
    One that a signal interrupted returns as the restart_syscall that resumes it."""
    found = []
    for line in trace.splitlines():
        # A poll that is still waiting when the tracer leaves ends in "<detached ...>".
        if call := re.match(r"(\d+\.\d+) poll\(\[.*\], \d+, (-?\d+)(.*?)(?:<(\d+\.\d+)>)?$",
                            line):
            began = float(call[1])
            lasted = float(call[4]) if call[4] and "= ?" not in call[3] else None
            found.append([began, int(call[2]) / 1000, began + lasted if lasted else None])
        elif (resumed := re.match(r"(\d+\.\d+) restart_syscall\(.*poll.*<(\d+\.\d+)>$", line)) \
                and found:
            found[-1][2] = float(resumed[1]) + float(resumed[2])
    return found


def test_the_loop_sleeps_until_something_is_due_even_under_load(sandbox):
    """Twenty refused calls whose transactions end in the same pass: the loop still sleeps.

    What is due is worked out here, from when the datagrams came and went and from the timers'
    lengths: timer I, 5 s after an ACK, timer J, 32 s after the answer to a request (RFC 3261,
    17.2), and the keepalive's own timer."""
    interval = 30
    agent = Agent(sandbox, settings={"SIP_KEEPALIVE_INTERVAL": interval}, clock=None)
    request = agent.server.expect("REGISTER")
    keepalives = [time.time() + interval * n for n in (1, 2)]  # armed just before the REGISTER
    agent.server.reply(request, 200, {"Expires": LONG_EXPIRY})
    agent.ready()
    pid = agent.program.process.pid
    trace = sandbox.path("/log/poll.trace")
    tracer = sandbox.spawn(["strace", "-qq", "-ttt", "-T", "-p", pid,
                            "-e", "trace=poll,restart_syscall", "-o", trace])
    poke = Peer(sandbox, 5090)
    wait_until(lambda: poke.send(b"wake up") and trace.exists() and "poll(" in trace.read_text(),
               "strace to attach")
    time.sleep(6)  # for the REGISTER's transaction to end

    ends = []
    for _ in range(20):
        refused(agent.server.invite("999"), 404)
        ends.append(time.time() + 5)
    time.sleep(0.2)  # every ACK has been read, so that the polls from now on can be judged
    since = time.time()
    # A request wakes the loop once more; its transaction ends by timer J, 32 s after the answer.
    agent.server.request("OPTIONS")
    agent.server.expect(200, "OPTIONS")
    ends.append(time.time() + 32)
    time.sleep(0.3)
    # The transactions end 5 s after their ACKs: all in one pass, since the agent stands still.
    os.kill(pid, signal.SIGSTOP)
    time.sleep(5.5)
    os.kill(pid, signal.SIGCONT)
    time.sleep(1)
    os.kill(tracer.process.pid, signal.SIGTERM)
    tracer.wait_exit()

    due, returned, checked = sorted(ends + keepalives), None, []
    for began, limit, came_back in polls(trace.read_text()):
        if returned is not None and began >= since:
            # What was due by the end of the previous poll has been done since.
            pending = [at for at in due if at > returned]
            checked.append((limit, max(pending[0] - began, 0)))
        returned = came_back or returned
    assert len(checked) >= 3  # two wait for the first timer I, one after the twenty have ended
    assert [(limit, wanted) for limit, wanted in checked if abs(limit - wanted) > 0.1] == []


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
