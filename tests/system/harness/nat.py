"""A real NAT router between two network namespaces, and a real STUN server.

The test stays in the sandbox's namespace, which plays the Internet:

    nat = Nat(sandbox)
    server = Peer(sandbox, host=SERVER_HOST, agent=nat.mapped)
    with nat.inside():
        agent = Agent(sandbox, "-x", STUN_HOST, server=server)

The namespaces have no names, and end with the last process and descriptor that hold them.
"""

import contextlib
import ctypes
import os
import select
import socket
import struct

from harness.sandbox import enter_new_network, ip, nft, wait_until

PRIVATE_HOST, PUBLIC_HOST = "192.168.7.2", "203.0.113.1"
SERVER_HOST, STUN_HOST = "203.0.113.10", "203.0.113.20"

_GATEWAY = "192.168.7.1"
_NETLINK_NETFILTER, _DELETE_CONNECTIONS, _REQUEST_WITH_ACK = 12, 0x0102, 5
_libc = ctypes.CDLL(None, use_errno=True)


def _current_network():
    return open("/proc/thread-self/ns/net", "rb")


def _enter(network):
    if _libc.setns(network.fileno(), 0) != 0:
        raise OSError(ctypes.get_errno(), "cannot enter the network namespace")


@contextlib.contextmanager
def _visiting(network=None):
    """Runs the block in that namespace, or in a new one."""
    with _current_network() as home:
        try:
            _enter(network) if network else enter_new_network()
            yield
        finally:
            _enter(home)


def _path(network):
    return f"/proc/{os.getpid()}/fd/{network.fileno()}"


class Nat:
    """Shows what comes from inside as `mapped`, and lets in only the answers to it."""

    def __init__(self, sandbox, port=41000):
        with _visiting():
            self._router = sandbox.own(_current_network())
        with _visiting():
            self._home = sandbox.own(_current_network())
        ip(f"link add internet type veth peer name wan netns {_path(self._router)}",
           *(f"address add {host}/24 dev internet" for host in (SERVER_HOST, STUN_HOST)),
           "link set internet up")
        with _visiting(self._router):
            ip(f"link add lan type veth peer name eth0 netns {_path(self._home)}",
               f"address add {PUBLIC_HOST}/24 dev wan", f"address add {_GATEWAY}/24 dev lan",
               "link set wan up", "link set lan up")
            with open("/proc/sys/net/ipv4/ip_forward", "w") as switch:
                switch.write("1")
            nft("""table ip router {
                       chain inwards { type nat hook prerouting priority -100; }
                       chain outwards { type nat hook postrouting priority 100; }
                       chain own { type filter hook input priority 0; policy drop; }
                   }""")
        with self.inside():
            ip(f"address add {PRIVATE_HOST}/24 dev eth0", "link set eth0 up",
               f"route add default via {_GATEWAY}")
        self.restart(port)

    def inside(self):
        """What the block starts or opens is behind the router."""
        return _visiting(self._home)

    def restart(self, port):
        """Forgets every mapping, and from now on uses that public port."""
        self.mapped = (PUBLIC_HOST, port)
        with _visiting(self._router):
            nft("flush chain ip router outwards; add rule ip router outwards "
                f"oif wan ip protocol udp snat to {PUBLIC_HOST}:{port}")
            with socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, _NETLINK_NETFILTER) as kernel:
                kernel.send(struct.pack("=IHHIIB3x", 20, _DELETE_CONNECTIONS, _REQUEST_WITH_ACK,
                                        0, 0, socket.AF_INET))
                assert struct.unpack_from("=i", kernel.recv(256), 16) == (0,)

    def forward(self, port):
        """Lets anybody reach that port inside through the public port."""
        with _visiting(self._router):
            nft(f"add rule ip router inwards iif wan udp dport {self.mapped[1]} "
                f"dnat to {PRIVATE_HOST}:{port}")


def start_coturn(sandbox, host=STUN_HOST, port=3478):
    program = sandbox.spawn([
        "turnserver", "-n", "--stun-only", "--no-cli", "--no-tcp", "--no-tls", "--no-dtls",
        "--relay-threads=0", f"--listening-ip={host}", f"--listening-port={port}",
        "--log-file=stdout", f"--pidfile={sandbox.path('/var/run/coturn.pid')}",
        f"--db={sandbox.path('/var/run/coturn.db')}"])
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        def answers():
            assert program.alive(), program.log()
            probe.sendto(b"\0\1\0\0" + os.urandom(16), (host, port))
            return select.select([probe], [], [], 0.05)[0]

        wait_until(answers, "coturn to start")
    return program
