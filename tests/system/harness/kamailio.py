"""A real Kamailio on loopback: registrar and record-routing proxy for the users given."""

from harness.sandbox import SOURCE, wait_until
from harness.sip import Peer

CONFIGURATION = SOURCE / "sim/kamailio.cfg"


class Kamailio:
    """`passwords` maps each login to its password. A login may register any number."""

    def __init__(self, sandbox, passwords, port=5070, qop=False, challenge_calls=False,
                 host="127.0.0.1"):
        self.host, self.port = host, port
        self.address = f"{self.host}:{port}"
        folder = sandbox.path(f"/var/run/kamailio-{port}")
        folder.mkdir()
        users = "".join(f";{login}={password}" for login, password in passwords.items())
        switches = ["WITH_QOP"] * qop + ["CHALLENGE_CALLS"] * challenge_calls
        self.program = sandbox.spawn([
            "kamailio", "-DD", "-E", "-f", CONFIGURATION, "-Y", folder, "-w", folder,
            "-l", f"udp:{self.address}", *(word for name in switches for word in ("-A", name))],
            env={"SIP_USERS": users.lstrip(";")})
        self._wait_until_it_answers(sandbox)

    def wait_registered(self, number, count=1):
        self.program.wait_log(f"registered {number}\n", count)

    def _wait_until_it_answers(self, sandbox):
        probe = Peer(sandbox, port=self.port + 10000, agent=(self.host, self.port))

        def answers():
            assert self.program.alive(), self.program.log()
            probe.request("OPTIONS", uri=f"sip:{self.address}")
            return probe.receive(timeout=0.05)

        wait_until(answers, "Kamailio to start")
