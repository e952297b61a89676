"""Registration with a real Kamailio, found through a real dnsmasq."""

import re

import pytest

from harness.agent import LOGIN, NUMBER, PASSWORD, Agent
from harness.dnsmasq import Dnsmasq
from harness.kamailio import Kamailio


@pytest.mark.parametrize("qop", [False, True])
def test_registers_logs_out_and_logs_in(sandbox, qop):
    server = Kamailio(sandbox, {LOGIN: PASSWORD}, qop=qop)
    agent = Agent(sandbox, server=server)
    agent.link.expect("RSIP", "SVRD0", "SVRD0")
    server.wait_registered(NUMBER)
    assert ("qop=auth" in agent.log()) == qop

    agent.link.send(":logout")
    agent.link.expect("logout")
    server.program.wait_log(f"removed {NUMBER}")

    agent.link.send(":login")
    agent.link.expect("login", "SVRD0", "SVRD0")
    server.wait_registered(NUMBER, 2)
    assert PASSWORD not in agent.log()
    agent.assert_no_leaks()


def test_a_wrong_password_backs_off(sandbox):
    agent = Agent(sandbox, server=Kamailio(sandbox, {LOGIN: "another"}))

    def attempts():
        return len(set(re.findall(r"CSeq: (\d+) REGISTER", agent.log())))

    for made, pause in enumerate([4, 4, 4, 4, 10, 10], start=2):
        agent.wait_log("re-register expire is", made - 1)
        agent.advance(pause - 0.5)
        assert attempts() == made
        agent.advance(0.52)
        assert attempts() == made + 1
    agent.link.expect_only("RSIP")


def test_a_server_given_by_name(sandbox):
    dns = Dnsmasq(sandbox, {"sip.example.test": "127.0.0.1"})
    server = Kamailio(sandbox, {LOGIN: PASSWORD})
    server.address = "sip.example.test:5070"
    agent = Agent(sandbox, server=server, clock="running")
    agent.link.expect("RSIP", "SVRD0", "SVRD0")
    assert dns.queries("sip.example.test") == 1
