"""A real dnsmasq, as the nameserver of the sandbox's /etc/resolv.conf."""


class Dnsmasq:
    """Knows the names given, as a dict from name to address, and denies all others."""

    def __init__(self, sandbox, names, ttl=60, host="127.0.0.1"):
        # In debug mode it keeps its user and group, which a user namespace could not change.
        self.program = sandbox.spawn([
            "dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
            "--bind-interfaces", f"--listen-address={host}", "--local=/#/", f"--local-ttl={ttl}",
            "--log-queries", "--log-facility=-",
            *(f"--host-record={name},{address}" for name, address in names.items())])
        self.program.wait_log("started")

    def queries(self, name):
        return self.program.log().count(f"query[A] {name} ")
