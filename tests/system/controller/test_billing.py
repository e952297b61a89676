"""Both billing protocols against a scripted server, on networks that can broadcast."""

import hashlib
import struct

import pytest

from harness.controller import YIELDING, Controller
from harness.sandbox import MARGIN, ip

SERVER, STRANGER = "10.9.0.1", "127.0.0.9"
MACHINE_ID = "a0" + "ff" * 14
CALL = 'CDR O 102 "Bob" 1700000000 3725'
REFUSED = 8


class Server:
    def __init__(self, sandbox, port, host=""):
        self._sandbox = sandbox
        self._socket = sandbox.udp(host, port)
        self._socket.setblocking(False)

    def take(self):
        self._sandbox.settle()
        datagrams = []
        while True:
            try:
                datagrams.append(self._socket.recv(2048))
            except BlockingIOError:
                return datagrams

    def send(self, *datagrams, line=0):
        for datagram in datagrams:
            self._socket.sendto(datagram, (SERVER, 8848 + line))
            self._sandbox.settle()


def start(sandbox, version, settings=None, ports=1):
    ip("link add lan type veth peer name other", f"address add {SERVER}/24 broadcast + dev lan",
       "address add 10.9.1.1/24 broadcast + dev lan label lan:1", "link set lan up",
       "link set other up")
    server = Server(sandbox, 9847 + version)
    ctl = Controller(sandbox, {"BILLING_SUPPORT": 1, "BILLING_VERSION": version, "TZ": "GMT+8",
                               "SIP_CONTACT0_DIAL_DIGITS": 101} | (settings or {}), ports)
    return ctl, server, Server(sandbox, 0, STRANGER)


def may_dial(phone):
    phone.forget().lift()
    allowed = phone.sent() == ["hd"]
    assert allowed != (phone.tones()[-1] == REFUSED)
    phone.hang()
    return allowed


def record(kind, sequence, destination=b"", start_time=b"", duration=b""):
    body = struct.pack("<3I32s40s20s20s", kind, sequence, 0, b"101", destination, start_time,
                       duration)
    return body + hashlib.md5(body).digest() + bytes(16)


def calls(datagrams):
    return [datagram for datagram in datagrams if datagram[0] == 2]


def test_version_1_permits_dialling_while_its_discoveries_are_echoed(sandbox):
    ctl, server, _ = start(sandbox, 1)
    phone = ctl.ports[0]
    assert server.take() == [first := record(0, 0)]
    server.send(first[:124], b"", record(2, 0), record(0, 1), first[:124] + bytes(32))
    assert not may_dial(phone)
    assert "Checksum error!" in ctl.atactl.log()
    # An echo is read into the 156 bytes of a record, so it may leave out the zeros at its end.
    server.send(first[:140])
    assert may_dial(phone)

    ip("address add 10.9.2.1/24 broadcast + dev other")
    ctl.advance(4.3)
    assert server.take() == [record(0, 1)] * 2
    assert may_dial(phone)
    ctl.advance(1.5)
    assert not may_dial(phone)
    server.send(record(0, 1) + b"and what follows a record")
    assert may_dial(phone)

    # Each digit asks again, and a server that has gone meanwhile stops the call.
    phone.dial_tone().press("1")
    assert server.take() == [record(0, 2)] * 2
    ctl.advance(2 + MARGIN)
    phone.press("#")
    assert (phone.sent(), phone.tones()[-1]) == ([], REFUSED)


def test_version_1_may_not_dial_2_s_after_a_discovery_that_could_not_be_broadcast(sandbox):
    ctl, server, _ = start(sandbox, 1)
    phone = ctl.ports[0]
    server.send(*server.take())
    assert may_dial(phone)
    ip("link set lan down")
    ctl.advance(5)
    assert may_dial(phone)
    ctl.advance(2 + MARGIN)
    assert not may_dial(phone)
    assert ctl.atactl.log().count("Send discovery error.") == 1


def test_billing_counts_the_h323_line_keys_from_0(sandbox):
    _, server, _ = start(sandbox, 1, {"ENDPOINT_TYPE": "H323", "H323_CONFIG_MODE": "LINE_MODE",
                                      "H323_LINE0_NUMBER": 101, "H323_LINE1_NUMBER": 9})
    assert server.take() == [record(0, 0)]


def test_version_1_call_records_are_resent_until_they_are_echoed(sandbox):
    ctl, server, stranger = start(sandbox, 1)
    phone = ctl.ports[0]
    server.send(*server.take())
    stranger.send(bytes(156), b"junk")
    phone.tell(CALL, f'CDR O {"7" * 50} "" 0 0', 'CDR I 103 "" 1700000000 9')
    first = record(2, 1, b"102", b"2023-11-15 06:13:20", b"01:02:05")
    second = record(2, 2, b"7" * 40, b"1970-01-01 07:59:59", b"00:00:00")
    assert server.take() == [first, second]

    stranger.send(*[bytes(156)] * 60)
    ctl.advance(8 + MARGIN)
    assert (calls(server.take()), stranger.take()) == ([first, second] * 4, [])
    server.send(second)
    server.send(bytes(156))
    assert calls(server.take()) == [first]

    resent = []
    for _ in range(12):
        ctl.advance(10)
        resent += calls(server.take())
    assert resent == [first] * 45
    assert ctl.atactl.log().count("call record lost: line0 102 2023-11-15 06:13:20 01:02:05") == 1


def message(kind, end="\n\n", **attributes):
    lines = "".join(f"{name}: {value}\n" for name, value in attributes.items())
    return f"{kind} {kind} ui/1.0\n{lines}{end}".encode()


def from_line_0(kind, seqnum, **more):
    return message(kind, seqnum=seqnum, line_id=0, machine_id=MACHINE_ID, src_num=101, **more)


def answered_call(phone, server, line=0):
    """Keeps the client registered while it dials."""
    server.send(message("KeepAlive"), line=line)
    phone.dial_tone().press("5")
    server.send(message("KeepAlive"), line=line)
    phone.press("#")
    assert phone.sent() == ["5"]
    return phone.forget()


def test_version_2_discovery_keep_alives_and_call_reports(sandbox):
    ctl, server, stranger = start(sandbox, 2)
    phone = ctl.ports[0]
    stranger.send(message("KeepAlive"))
    assert not may_dial(phone)
    ctl.advance(5)
    assert server.take() == [from_line_0("Discovery", 0), from_line_0("Discovery", 1)]
    server.send(message("Discovery"))
    stranger.send(message("Discovery"))
    assert server.take() == [from_line_0("KeepAlive", 2, state="IDLE", hook="on", dest_num="")]

    answered_call(phone, server).tell("CONNECTED")
    connected = from_line_0("Connected", 4, dest_num=5, state="CONNECTED", hook="off")
    assert server.take() == [
        from_line_0("KeepAlive", 3, state="IDLE", hook="off", dest_num=5), connected]
    server.send(connected)
    phone.press("*51")
    phone.hang()
    assert phone.sent() == ["*", "5", "hu"]

    phone.tell(CALL + " abc@host")
    cdr = from_line_0("CDR", 5, dest_num=102, start_time="2023-11-15 06:13:20",
                      end_time="2023-11-15 07:15:25", callid="abc@host", state="IDLE", hook="on")
    server.send(cdr.replace(b"102", b"103"))
    stranger.send(cdr)
    ctl.advance(1 + MARGIN)
    assert server.take() == [cdr] * 3
    server.send(cdr)
    ctl.advance(5.2)
    assert server.take() == [from_line_0("KeepAlive", seqnum, state="IDLE", hook="on", dest_num="")
                             for seqnum in (6, 7, 8)]
    assert stranger.take() == []


def test_version_2_a_port_that_has_not_heard_from_the_server_reports_to_the_one_found(sandbox):
    ctl, server, _ = start(sandbox, 2, ports=2)
    server.take()
    server.send(message("Discovery"))
    ctl.ports[1].tell(CALL + " abc@host")
    reports = [datagram for datagram in server.take() if datagram.startswith(b"CDR")]
    assert len(reports) == 1 and b"\nline_id: 1\n" in reports[0]


def test_version_2_with_a_server_address_that_does_not_parse_stays_silent(sandbox):
    ctl, server, _ = start(sandbox, 2, {"BILLING_SVR": f"{SERVER[:-1]}256"})
    ctl.advance(6)
    assert not may_dial(ctl.ports[0])
    assert server.take() == []


def test_version_2_drops_a_call_whose_report_is_never_echoed(sandbox):
    ctl, server, _ = start(sandbox, 2, {"BILLING_SVR": f"{SERVER}:7000"})
    phone = answered_call(ctl.ports[0], server)
    phone.tell("CONNECTED")
    reports = []
    for _ in range(25):
        server.send(message("KeepAlive"))
        ctl.advance(1)
        reports += [datagram for datagram in server.take() if datagram.startswith(b"Connected")]
    assert phone.sent() == []
    ctl.advance(0.7)
    reports += [datagram for datagram in server.take() if datagram.startswith(b"Connected")]
    assert (len(reports), len(set(reports)), phone.sent()) == (51, 1, ["hu"])


def test_version_2_counts_missed_keep_alives_for_each_port(sandbox):
    ctl, server, _ = start(sandbox, 2, {"BILLING_SVR": SERVER}, ports=3)
    for phone in ctl.ports:
        answered_call(phone, server, phone.line)
    ctl.advance(2 * 3)
    assert [phone.sent() for phone in ctl.ports] == [[]] * 3
    ctl.advance(2)
    assert [phone.sent() for phone in ctl.ports] == [["hu"]] * 3
    assert [phone.tones()[-1] for phone in ctl.ports] == [YIELDING | 3] * 3


def test_version_2_actions(sandbox):
    ctl, server, stranger = start(sandbox, 2, {"BILLING_SVR": SERVER})
    phone = ctl.ports[0].forget()

    def act(state="IDLE", **action):
        server.take()
        server.send(message("Action", **action))
        assert server.take() == [message("Action", "\n", **action, machine_id=MACHINE_ID, line_id=0,
                                         state=state)]

    act(ring="ON")
    act(Ringer="yes")
    assert [name for name, _ in phone.dsp.take()] == ["cadence", "ring"]

    # A message longer than a datagram is dropped whole: cut at 512 bytes, "ring: on" would read
    # "ring: o", which stops the ringing.
    server.send(message("Action", pad="x" * 478, ring="on"))
    assert (server.take(), phone.dsp.take()) == ([], [])

    # An answer that would not fit keeps its own lines, and as many of the server's as fit.
    lines = {f"a{number}": "v" * 110 for number in range(4)}
    server.send(message("Action", **lines))
    assert server.take() == [message("Action", "\n", a0=lines["a0"], a1=lines["a1"], a2=lines["a2"],
                                     machine_id=MACHINE_ID, line_id=0, state="IDLE")]

    answered_call(phone, server)
    drop = message("Action", call="drop")
    stranger.send(drop)
    server.send(drop + b" " * 500, b"", b"\xff" * 100,
                message("Action", "no attribute", call="drop"))
    act(indications=1, **{"Content-Length": 2000000000})
    assert (phone.sent(), phone.tones()) == ([], [])
    act(seqnum=7, indication="")
    assert phone.tones() == [0, 11]
    act(call="drop")
    assert (phone.sent(), phone.state) == (["hu"], "VOIP CALL END STATE")
    phone.hang()

    for forbid, permit in [("deny", "permit"), ("FORBIDDEN", "allow")]:
        act("FORBIDDEN", call=forbid)
        assert not may_dial(phone)
        act(call=permit)
        assert may_dial(phone)


@pytest.mark.parametrize("vendor, commands", [("other", ["hu"]), (None, [])])
def test_the_brands_call_state_has_no_billing_rows(sandbox, vendor, commands):
    ctl, server, _ = start(sandbox, 2, {"BILLING_SVR": SERVER, "LIVELINE": 1, "VENID": vendor})
    phone = answered_call(ctl.ports[0], server)
    phone.tell("dial")
    server.send(message("Action", call="drop"))
    assert phone.sent() == commands


def test_a_port_whose_billing_socket_is_taken_works_without_billing(sandbox):
    Server(sandbox, 8848)
    ctl, server, _ = start(sandbox, 1, ports=2)
    assert "listen sock failed!" in ctl.atactl.log()
    assert [may_dial(phone) for phone in ctl.ports] == [True, False]


def test_a_server_that_forbids_calls_meanwhile_stops_a_call_from_the_phonebook(sandbox):
    header = struct.pack("<8s3H", b"PHNBOOK", 1, 1, 0).ljust(256, b"\0")
    entry = struct.pack("<B3x2H32s32s", 1, 1, 0, b"Bob", b"555").ljust(256, b"\0")
    sandbox.write("/var/lib/ipp/phonebook.db", header + entry + bytes(199 * 256))
    ctl, server, _ = start(sandbox, 2, {"BILLING_SVR": SERVER})
    phone = ctl.ports[0]
    for verdict, dialled, tone in [("permit", ["555"], 0), ("deny", [], REFUSED)]:
        server.send(message("KeepAlive"))
        phone.dial_tone().press("*501")
        server.send(message("Action", call=verdict))
        phone.press("#")
        assert (phone.sent(), phone.tones()[-1]) == (dialled, tone)
        phone.hang()
