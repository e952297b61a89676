"""The star commands, from the keypad."""

import re
import socket
import struct
import threading

import pytest

from harness.controller import YIELDING, Controller, sound_of
from harness.sandbox import MARGIN, wait_until

CONFIRMATION = [YIELDING | 2, YIELDING]
PUBLISHED = {"@eth0_ip": "1.5", "LAN_PORT_DEV": "eth0", "@eth1_ip": "2.6", "LANG": "de_DE",
             "SIP_CONTACT0_DIAL_DIGITS": "0101"}
LOGGED = re.compile(r"\w+<\d> |syscfg: ")
BOTH_EDITIONS = pytest.mark.parametrize("edition", [{}, {"LIVELINE": 1}], ids=["fxs", "pstn"])


def start(sandbox, settings=None, **how):
    """Each prompt is one frame that holds its own name. There is no Chinese 5."""
    for name in [*"0123456789", "dot"]:
        for suffix in ("au", "en_US", "de_DE", *["zh_CN"] * (name != "5")):
            sandbox.write(f"/usr/au/digit/{name}.{suffix}", f"{name}.{suffix} ")
    for name in ("network", "pcport"):
        sandbox.write(f"/usr/au/{name}.au", f"{name}.au ")
    ctl = Controller(sandbox, PUBLISHED | (settings or {}), **how)
    return ctl, ctl.ports[0].dial_tone()


def key_in(ctl, phone, keys, then=1.5):
    """Returns the prompts that were played, and the tones that were not silence."""
    phone.press(keys)
    ctl.advance(then)
    entries = phone.dsp.take("write", "tone")
    sound = sound_of([value for name, value in entries if name == "write"])
    return (sound.replace(b"\0", b"").decode().split(),
            [value for name, value in entries if name == "tone" and value])


def read_out(ctl, phone, code, line):
    """The prompts of a read-out, and how often `line` was logged during the pause before it and
    after that pause."""
    before = ctl.atactl.log().count(line)
    phone.press(code)
    ctl.advance(0.1)
    during = ctl.atactl.log().count(line) - before
    return key_in(ctl, phone, "")[0], during, ctl.atactl.log().count(line) - before - during


def spoken(text, language):
    return [f"{character.replace('.', 'dot')}.{language}" for character in text]


CHINESE = ["1.zh_CN", "dot.zh_CN", "5.au"]
IN_ENGLISH = {"*00": CHINESE, "*01": spoken("1.5", "en_US"), "*02": spoken("2.6", "en_US")}
IN_LANG = {"*01": spoken("1.5", "de_DE"), "*02": spoken("2.6", "de_DE")}
OWN_NUMBER = {"*05": spoken("0101", "de_DE")}


@BOTH_EDITIONS
@pytest.mark.parametrize("mode, read_outs", [
    (None, IN_ENGLISH),
    (0, IN_LANG),
    (1, IN_ENGLISH),
    (2, IN_ENGLISH | OWN_NUMBER | {"*06": spoken("0", "de_DE")}),
    ("0x3", IN_LANG | OWN_NUMBER | {"*00": CHINESE}),
    (4, IN_LANG),
])
def test_the_codes_of_each_operation_mode(sandbox, edition, mode, read_outs):
    ctl, phone = start(sandbox, edition | {"ATA_OP_MODE": mode})
    for code in ("*00", "*01", "*02", "*05", "*06"):
        assert key_in(ctl, phone, code)[0] == read_outs.get(code, []), code
        assert (phone.state, phone.sent()) == ("DIAL", [])
    states = {"*03": "SET NW IP STATE", "*04": "SET PC IP STATE", "*18": "EXEC CMD STATE",
              "*20": "EXEC CMD STATE", "*50": "DIAL FROM PHONE BOOK", "*77": "SET UNCND FW"}
    confirmed = ["*36620143", "*70446217036"]
    if mode == "0x3":
        states |= {"*08": "SET NW NETMASK STATE", "*09": "SET DEFAULT GW STATE"}
        confirmed.append("*07")
    for code in sorted({"*07", "*08", "*09", *states, *confirmed}):
        phone.hang()
        tones = key_in(ctl, phone.dial_tone(), code)[1]
        assert phone.state == states.get(code, "DIAL"), code
        assert tones == CONFIRMATION * (code in confirmed), code
        if code in confirmed:
            ctl.advance(6)
            assert phone.sent() == [], "the code was dialled as a number"
    phone.hang()
    phone.call().press("*51*52")
    assert phone.sent() == [*"*5", ":hold", *"*5", ":transfer"]


@pytest.mark.parametrize("settings, address", [
    ({"@ppp0_ip": "7.8"}, "7.8"), ({"LAN_PORT_DEV": "br0"}, "0"), ({"LAN_PORT_DEV": None}, "0")])
def test_which_address_is_the_network_ports(sandbox, settings, address):
    assert key_in(*start(sandbox, settings), "*01")[0] == spoken(address, "en_US")


@pytest.mark.parametrize("settings", [
    {"SIP_CONFIG_MODE": "SINGLE_MODE", "SIP_PHONE_NUMBER": "0202"},
    {"ENDPOINT_TYPE": "H323", "H323_CONFIG_MODE": "SINGLE_MODE", "H323_PHONE_NUM": "0202"},
    {"ENDPOINT_TYPE": "H323", "H323_CONFIG_MODE": "LINE_MODE", "H323_LINE0_NUMBER": "9",
     "H323_LINE1_NUMBER": "0202"},
    {"ENDPOINT_TYPE": "H323", "H323_L1_IN_G2": 0, "H323_L1_IN_G3": 1, "H323_L1_IN_G4": 1,
     "H323_GROUP3_NUMBER": "0202", "H323_GROUP4_NUMBER": "9"},
    {"ENDPOINT_TYPE": "H323", "H323_L2_IN_G3": 1, "H323_GROUP3_NUMBER": "9"},
    {"SIP_CONFIG_MODE": "GROUP_MODE", "SIP_PHONE_NUMBER": "9"},
])
def test_the_setting_that_holds_the_ports_own_number(sandbox, settings):
    ctl, phone = start(sandbox, {"ATA_OP_MODE": 2} | settings)
    expected = "0202" if "0202" in settings.values() else ""
    assert read_out(ctl, phone, "*05", "getsyscfg") == (spoken(expected, "de_DE"), 0, 1)


@BOTH_EDITIONS
def test_the_missed_callers_number_is_kept_as_text(sandbox, edition):
    """Read as a number, 0755 would be 493, and the others 0 or a number that has overflowed."""
    ctl, phone = start(sandbox, edition | {"ATA_OP_MODE": 2})
    for number, digits in [("0755", "0755"), ("+4420794609581234", "4420794609581234"),
                           ("#2089", "089"), ("anonymous", "0")]:
        phone.tell(f'CDR I {number} "" 0 0', 'CDR I 999 "answered" 1700000000 4')
        assert read_out(ctl, phone, "*06", f"missed call is {digits}\n") == (
            spoken(digits, "de_DE"), 0, int(not edition))


def test_replaced_and_disabled_codes(sandbox):
    ctl, phone = start(sandbox, {"STAR_CMD_GET_LAN_IP": " *33", "ATA_SCMD_EMPTY_DISABLE": 1,
                                 "STAR_CMD_GET_PC_IP": "", "STAR_CMD_HOLD_KEY": "",
                                 "STAR_CMD_RESET_SYSCFG": ""})
    assert [key_in(ctl, phone, code)[0] for code in ("*01", "*02", "*33")] == [
        [], [], spoken("1.5", "en_US")]
    assert key_in(ctl, phone, "*70446217036")[1] == CONFIRMATION
    other = ctl.ports[1]
    other.tell("SVRD")
    other.call().press("*51")
    assert other.sent() == [*"*51"]


@pytest.mark.parametrize("setting, seconds", [(None, 30), (1, 3), ("0x0a", 10)])
def test_a_star_code_that_takes_too_long_is_forgotten(sandbox, setting, seconds):
    ctl = Controller(sandbox, {"STAR_CMD_INPUT_TIMEOUT": setting})
    phone = ctl.ports[0].call()
    for pause, last in [(seconds - MARGIN, ":hold"), (seconds + MARGIN, "1")]:
        phone.press("*5")
        ctl.advance(pause)
        phone.press("1")
        assert phone.sent() == ["*", "5", last]


@BOTH_EDITIONS
@pytest.mark.parametrize("code, prompts, written, applied", [
    ("*03", ["network.au"], {"ETH0_IPADDR": "192.168.1.20", "ETH0_MODE": "FIXED"}, True),
    ("*04", ["pcport.au"], {"ETH1_IPADDR": "192.168.1.20", "ETH1_MODE": "FIXED"}, True),
    ("*08", [], {"ETH0_NETMASK": "192.168.1.20"}, False),
    ("*09", [], {"DEFAULT_ROUTE": "192.168.1.20"}, False),
])
def test_keying_in_an_address(sandbox, edition, code, prompts, written, applied):
    ctl, phone = start(sandbox, edition | {"ATA_OP_MODE": 3})
    applications = ctl.install_program("syscfg-apply")
    for wrong in ("", "192*168*1", "999*1**1", "1*2*3*256", "1*2*3*4*5"):
        assert key_in(ctl, phone, code)[0] == prompts
        assert key_in(ctl, phone, f"{wrong}#") == ([], [])
        phone.hang()
        assert phone.sent() == ["hu"]
        phone.dial_tone()
    assert ctl.saved() == {}

    # Each key stops the tone. In the FXS+PSTN edition, the entry of a netmask or a gateway then
    # leaves it alone.
    phone.press(code[:-1])
    phone.dsp.take()
    phone.press(code[-1])
    assert phone.tones() == [0] * (1 if edition and not prompts else 2)
    ctl.advance(1.5)
    assert key_in(ctl, phone, "192*168*001*020#")[1] == CONFIRMATION
    assert written.items() <= ctl.saved().items()
    assert len(wait_until(applications, "the settings to be applied") if applied
               else applications()) == applied


def shown(ctl):
    """What port 0 has shown: on the screen, or, in the edition without one, on standard output
    among the log's lines."""
    if texts := ctl.board.screen.values("write"):
        return [text.decode() for text in texts]
    return [line for line in ctl.atactl.log().splitlines() if not LOGGED.match(line)]


@BOTH_EDITIONS
def test_the_screen_follows_an_address_and_no_tone_confirms_what_was_not_saved(sandbox, edition):
    ctl, phone = start(sandbox, edition)
    before = len(shown(ctl))
    key_in(ctl, phone, "*03")
    # Only the FXS-only edition names the entry.
    assert shown(ctl)[before:][-1:] == ([] if edition else ["Set Wan IP"])
    before = len(shown(ctl))
    sandbox.path("/etc/syscfg.new").mkdir()
    assert key_in(ctl, phone, "1*2*3*4#")[1] == []
    sandbox.path("/etc/syscfg.new").rmdir()
    # When the live settings refuse the change, they are applied and saved all the same, as the
    # first attempt left them.
    applications = ctl.install_program("syscfg-apply")
    sandbox.path("/var/run/syscfg.new").mkdir()
    assert key_in(ctl, phone, "#")[1] == []
    assert len(wait_until(applications, "the settings to be applied")) == 1
    assert {"ETH0_IPADDR": "1.2.3.4", "ETH0_MODE": "FIXED"}.items() <= ctl.saved().items()
    sandbox.path("/var/run/syscfg.new").rmdir()
    assert key_in(ctl, phone, "#")[1] == CONFIRMATION
    assert shown(ctl)[before:] == ["1", "1.", "1.2", "1.2.", "1.2.3", "1.2.3.", "1.2.3.4",
                                   "Wan addr setted"]


def test_dhcp_and_both_resets_even_on_an_unregistered_line(sandbox):
    ctl = Controller(sandbox, {"ATA_OP_MODE": 3, "ETH0_MODE": "FIXED", "VLAN_ID": 7},
                     registered=False)
    phone = ctl.ports[0]
    phone.lift()
    phone.forget()
    assert key_in(ctl, phone, "*07")[1] == CONFIRMATION
    assert (ctl.saved()["ETH0_MODE"], ctl.saved()["VLAN_ID"]) == ("AUTO", "7")

    assert key_in(ctl, phone, "*36620143")[1] == CONFIRMATION
    assert ctl.saved().items() >= {
        "ETH0_MODE": "AUTO", "ETH1_MODE": "FIXED", "ETH1_IPADDR": "192.168.8.1", "DHCP_ENABLE": "1",
        "DHCP_START": "192.168.8.100", "DHCP_END": "192.168.8.120", "VLAN_ENABLE": "0",
        "VLAN_ID": ""}.items()

    ctl.atactl.stop()
    sandbox.path("/var/run/syscfg").unlink()
    ctl.start(registered=False)
    assert sandbox.syscfg("get", "DHCP_END").stdout == "192.168.8.120\n"
    phone.lift()
    assert key_in(ctl, phone.forget(), "*70446217036")[1] == CONFIRMATION
    assert (ctl.saved(), ctl.live()["VLAN_ID"], "DHCP_END" in ctl.live()) == ({}, "7", False)


@pytest.mark.parametrize("mode, contact", [("LINE_MODE", 1), ("SINGLE_MODE", 8)])
def test_forwarding_is_switched_on_and_off(sandbox, mode, contact):
    ctl = Controller(sandbox, {"SIP_CONFIG_MODE": mode})
    phone = ctl.ports[1].dial_tone()
    for keys, kind in [("*771*23#", "1"), ("*77#", "0")]:
        assert key_in(ctl, phone, keys)[1] == CONFIRMATION
        assert {key: value for key, value in ctl.saved().items() if "FORWARD" in key} == {
            f"SIP_CONTACT{contact}_FORWARD_NUMBER": "123",
            f"SIP_CONTACT{contact}_FORWARD_TYPE": kind}
        assert phone.state == "DIAL"


def test_forwarding_is_for_sip_only(sandbox):
    ctl, phone = start(sandbox, {"ENDPOINT_TYPE": "H323"})
    assert key_in(ctl, phone, "*77123#")[1] == []
    assert (ctl.saved(), phone.state) == ({}, "SET UNCND FW")


@pytest.mark.parametrize("edition", [{"STAR_CMD_EXEC_CMD_W": "*29"},
                                     {"STAR_CMD_EXEC_CMD": "*29", "LIVELINE": 1}])
def test_remote_administration(sandbox, edition):
    ctl, phone = start(sandbox, edition | {"RMX_SVR_ADDR": "admin; reboot"})
    assert key_in(ctl, phone, "*18#")[1] == []
    assert "cannot start rmx-telnet" in ctl.atactl.log()

    web, telnet = ctl.install_program("rmx-web"), ctl.install_program("rmx-telnet")
    for keys in ("*29#", "*18192*168*1*10*8080#"):
        phone.hang()
        assert key_in(ctl, phone.dial_tone(), keys)[1] == CONFIRMATION
        assert key_in(ctl, phone, "#")[1] == []
    assert wait_until(web, "rmx-web") == [(["admin; reboot"], [0, 1, 2])]
    assert wait_until(telnet, "rmx-telnet") == [(["192.168.1.10:8080"], [0, 1, 2])]


def phonebook(entries, first_used, count, free=()):
    """`entries` maps a slot to its number and the next slot; those in `free` are marked free."""
    slots = [struct.pack("<8s3H", b"PHNBOOK", count, first_used, 0)] + [b""] * 200
    for slot, (number, following) in entries.items():
        slots[slot] = struct.pack("<B3x2H32s32s", slot not in free, slot, following, b"name",
                                  number.encode())
    return b"".join(slot.ljust(256, b"\0") for slot in slots)


def dial_entry(phone, index):
    """What is dialled, or the tone that says why not."""
    phone.press(f"*50{index}#")
    result = wait_until(lambda: phone.sent() or max(phone.tones(), default=0), "the lookup")
    phone.tell("bz")
    phone.hang()
    phone.dial_tone()
    return result


@BOTH_EDITIONS
def test_dialling_from_the_phonebook_file(sandbox, edition):
    book = sandbox.write("/var/lib/ipp/phonebook.db",
                         phonebook({7: ("3" * 32, 200), 200: ("222", 4), 4: ("111", 0)}, 7, 3))
    _, phone = start(sandbox, edition)
    assert [dial_entry(phone, index) for index in (1, 2, 3, 0, 4, "", "9" * 30)] == [
        ["111"], ["222"], ["3" * 31], 3, 3, 3, 3]

    # A lookup follows the list only as far as its entry, and the index is at most 200.
    book.write_bytes(phonebook({7: ("333", 4), 4: ("222", 7)}, 7, 3))
    assert [dial_entry(phone, index) for index in (3, 2, 1)] == [["333"], ["222"], 3]
    book.write_bytes(phonebook({7: ("333", 5), 5: ("", 4), 4: ("111", 0)}, 7, 3, free={5}))
    assert [dial_entry(phone, index) for index in (1, 2)] == [["111"], 3]
    book.write_bytes(phonebook({n: (str(n), (n + 1) % 201) for n in range(1, 201)}, 1, 201))
    assert [dial_entry(phone, index) for index in (200, 201)] == [["2"], 3]
    for damaged in (phonebook({7: ("333", 201)}, 7, 2), phonebook({7: ("333", 0)}, 7, 1)[:1000]):
        book.write_bytes(damaged)
        assert dial_entry(phone, 1) == 3
    # An entry without a number is not dialled as an empty number, nor is the database's.
    book.write_bytes(phonebook({7: ("", 0)}, 7, 1))
    assert dial_entry(phone, 1) == 3


def test_a_phonebook_that_cannot_be_read_is_logged_with_its_own_error(sandbox):
    sandbox.path("/var/lib/ipp/phonebook.db").mkdir(parents=True)
    ctl, phone = start(sandbox)
    started = len(ctl.atactl.log())
    assert dial_entry(phone, 1) == 3
    errors = re.findall(r"SYS ERROR: (.*)", ctl.atactl.log()[started:])
    assert errors == ["Is a directory"] * 2


def test_dialling_from_the_database_service(sandbox):
    def field(text, length=None):
        return struct.pack("<H", len(text) if length is None else length) + text

    def serve():
        for answer in answers:
            with service.accept()[0] as client:
                requests.append(client.recv(100))
                client.sendall(answer)

    ctl, phone = start(sandbox, {"MDB_ENABLE": 1})
    assert dial_entry(phone, 1) == 3
    assert not sandbox.path("/var/lib/ipp").exists()

    service = sandbox.own(socket.socket(socket.AF_UNIX))
    service.bind(str(sandbox.path("/tmp/mdb.str")))
    service.listen()
    requests, name = [], field(b"Bob")
    answers = [name + field(b"102") + b"\n", name + field(b"5" * 60) + field(b"more") + b"\n",
               name + field(b"") + b"\n", name + field(b"102", 4) + b"\n", field(b"x", 60000), b""]
    threading.Thread(target=serve, daemon=True).start()
    assert [dial_entry(phone, 12) for _ in answers] == [["102"], ["5" * 31], 3, 3, 3, 3]
    assert set(requests) == {b"phonebook r 12\n"}

    # A service that never answers holds the ports up for three seconds, and no longer.
    phone.press("*501#")
    ctl.advance(3 + MARGIN)
    assert phone.tones()[-1] == 3
