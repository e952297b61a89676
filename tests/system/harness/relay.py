"""A scripted SOCKS5 relay for UDP, in threads of the test. Shares no code with the firmware.

Its client is reachable at the relay's address, under the port that the client bound for itself.
"""

import collections
import contextlib
import hashlib
import socket
import struct
import threading

from harness.sandbox import nft

NO_AUTH, PASSWORD, PRIVATE = 0x00, 0x02, 0xDB
STEPS = ("method", "auth", "request")
KEEPALIVE = bytes.fromhex("db00 0001 00000000 0000")
KEEPALIVE_ANSWER = bytes.fromhex("db01 0001 00000000 0000")

_REFUSALS = {"method": b"\5\xff", "auth": b"\1\1", "request": b"\5\5\0\1" + bytes(6)}


def header(address):
    """What precedes a relayed payload."""
    return b"\0\0\0\1" + _pack(address)


def _pack(address):
    return socket.inet_aton(address[0]) + struct.pack(">H", address[1])


def _unpack(data):
    return socket.inet_ntoa(data[:4]), int.from_bytes(data[4:6], "big")


def _read(connection, size):
    data = connection.recv(size, socket.MSG_WAITALL) if size else b""
    if len(data) < size:
        raise ConnectionError("the client has gone")
    return data


class Relay:
    """Serves one client at a time, with the first of `methods` that the client offers.

    `fail` is (how, step): "refuse", "stall" or "close", at one of STEPS. It strikes the first
    `failures` connections, or all. `reply_host` is the address that the reply names.
    """

    def __init__(self, user="relayuser", password="relaypass", host="127.0.0.9", port=0,
                 methods=(PRIVATE, PASSWORD), fail=None, failures=None, reply_host=None):
        self.user, self.password, self.host, self.methods = user, password, host, methods
        self.fail, self.failures, self.reply_host = fail, failures, reply_host or host
        self.answers_keepalives = True

        self.connections = 0
        self.failed = 0  # connections on which `fail` has struck
        self.method = None
        self.client = None  # where the client's datagrams come from
        self.public_address = None
        self.keepalives = collections.Counter()  # from the client, by "tcp" and "udp"
        self.keepalive_answers = collections.Counter()

        self._key = 0
        self._control = self._outside = None
        self._sockets, self._threads = [], []
        self._closing = False
        listener = self._keep(socket.create_server((host, port)))
        self.port = listener.getsockname()[1]
        self.server = f"{host}:{self.port}"
        self._inside = self._udp_socket(0)
        self._run(self._accept, listener)
        self._run(self._carry_outwards)

    def options(self, private=False):
        """What makes sipua use this relay."""
        return ["--relay-server", self.server, "--relay-user", self.user,
                "--relay-passwd", self.password, *(["--relay-encrypt"] if private else [])]

    def send_raw(self, datagram):
        """Sends any bytes to the client from the relay's UDP address."""
        self._inside.sendto(datagram, self.client)

    def deliver(self, payload, source):
        self.send_raw(header(source) + self._xor(payload))

    def send_control(self, data):
        self._control.sendall(data)

    def close(self):
        self._closing = True
        for thread in self._threads:  # the lists may grow until the last thread has ended
            for sock in self._sockets:
                with contextlib.suppress(OSError):
                    sock.shutdown(socket.SHUT_RDWR)
            thread.join()
        for sock in self._sockets:
            sock.close()

    def _keep(self, sock):
        self._sockets.append(sock)
        return sock

    def _udp_socket(self, port):
        sock = self._keep(socket.socket(socket.AF_INET, socket.SOCK_DGRAM))
        sock.bind((self.host, port))
        return sock

    def _run(self, work, *arguments):
        def until_closed():
            with contextlib.suppress(OSError):
                work(*arguments)

        thread = threading.Thread(target=until_closed, daemon=True)
        thread.start()
        self._threads.append(thread)

    def _accept(self, listener):
        while True:
            connection = self._keep(listener.accept()[0])
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.connections += 1
            failing = self.failures is None or self.connections <= self.failures
            self._run(self._serve, connection, self.fail if failing else None)

    def _serve(self, connection, fail):
        def answer(step, acceptable, message):
            how = fail[0] if fail and fail[1] == step else None
            if acceptable and not how:
                connection.sendall(message)
                return
            self.failed += bool(how)
            if how == "close":
                connection.shutdown(socket.SHUT_RDWR)
            elif how != "stall":
                connection.sendall(_REFUSALS[step])
            raise ConnectionError("the negotiation ends here")

        version, count = _read(connection, 2)
        offered = _read(connection, count)
        method = next((method for method in self.methods if method in offered), 0xFF)
        answer("method", version == 5 and method != 0xFF, bytes([5, method]))
        self.method, self._key = method, 0
        if method != NO_AUTH:
            answer("auth", self._authenticate(connection), b"\1\0")

        request = _read(connection, 10)
        acceptable = request[:4] == b"\5\3\0\1"
        if acceptable and not fail:
            self._associate(connection, _unpack(request[4:])[1])
        granted = (self.reply_host, self._inside.getsockname()[1])
        answer("request", acceptable, b"\5\0\0\1" + _pack(granted))
        while True:
            self._on_keepalive("tcp", _read(connection, 10), connection.sendall)

    def _authenticate(self, connection):
        version, size = _read(connection, 2)
        user, password = _read(connection, size), self.password.encode()
        if self.method == PASSWORD:
            proven = _read(connection, _read(connection, 1)[0]) == password
        else:
            nonce, digest = _read(connection, 4), _read(connection, 16)
            self._key = nonce[3]
            proven = self._key != 0 and digest == hashlib.md5(user + nonce + password).digest()
        return version == 1 and user == self.user.encode() and proven

    def _associate(self, connection, port):
        self._control, self.client, self.public_address = connection, None, (self.host, port)
        try:
            self._outside = self._udp_socket(port)
        except OSError:
            # A client in our own network namespace holds that port on every address, so the
            # packet filter makes another port look like it.
            self._outside = self._udp_socket(0)
            real = self._outside.getsockname()[1]
            nft(f"""
                table ip relay {{
                    chain inwards {{
                        type nat hook output priority -100
                        ip daddr {self.host} udp dport {port} dnat to {self.host}:{real}
                    }}
                    chain outwards {{
                        type nat hook postrouting priority 100
                        ip saddr {self.host} udp sport {real} snat to {self.host}:{port}
                    }}
                }}""")
        self._run(self._carry_inwards, self._outside)

    def _on_keepalive(self, way, message, send):
        if message == KEEPALIVE:
            if self.answers_keepalives:
                send(KEEPALIVE_ANSWER)
            self.keepalives[way] += 1
        else:
            assert message == KEEPALIVE_ANSWER, f"the relay cannot understand {message[:40]!r}"
            self.keepalive_answers[way] += 1

    def _datagrams(self, sock):
        while (received := sock.recvfrom(65535)) and not self._closing:
            yield received

    def _carry_outwards(self):
        for datagram, self.client in self._datagrams(self._inside):
            if not datagram.startswith(b"\0\0\0\1"):
                self._on_keepalive("udp", datagram, self.send_raw)
                continue
            destination, payload = _unpack(datagram[4:10]), self._xor(datagram[10:])
            with contextlib.suppress(OSError):  # an unreachable destination only loses this one
                self._outside.sendto(payload, destination)

    def _carry_inwards(self, outside):
        for payload, source in self._datagrams(outside):
            if self.client:
                self.deliver(payload, source)

    def _xor(self, payload):
        return bytes(byte ^ self._key for byte in payload)
