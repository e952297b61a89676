"""Calls of the FXS+PSTN edition through the real atactl and the real sipua, with both kinds of hook
detector, with and without the brand's overlay. Every test ends by checking that nothing is left
over."""

import pytest

from harness.agent import LONG_EXPIRY, account
from harness.controller import YIELDING, caller_id_of
from harness.media import MediaProcess
from harness.pstn import NO_EMERGENCY, WiredController, mdmf
from harness.sip import Peer

BEEP = YIELDING | 5
SHORT, VERY_LONG = 0.1, 2


class Rig(WiredController):
    def __init__(self, sandbox, shared, overlay, settings, server_up=True):
        self.shared = shared
        self.server = Peer(sandbox)
        media = MediaProcess(sandbox, 2)
        usual = {"HOOK_MODE": "MULTI" if shared else "", "VENID": "Solvane" if overlay else "other",
                 "SIP_GROUP_NUM": 2}
        for line in range(2):
            usual |= account(line, f"10{line + 1}", group=line, EXPIRED=LONG_EXPIRY)
        super().__init__(sandbox, usual | settings, links=False)
        self.first, self.second = self.ports
        sipua = sandbox.start("sipua", "--syscfg", clock="frozen")
        self._registers = [self.server.expect("REGISTER") for _ in self.ports]
        sipua.advance(1.1)
        media.wait_connected()
        if server_up:
            self.let_register()

    def let_register(self):
        while self._registers:
            request = self._registers.pop()
            self.server.reply(request, 200, {"Contact": request["Contact"], "Expires": LONG_EXPIRY})
        self.wait(0.1)

    def voip_call_in(self, number="101"):
        call = self.server.invite(number)
        call.expect(180)
        self.wait(0.1)
        return call

    def voip_call_out(self, phone, keys="2345#"):
        phone.press(keys)
        call = self.server.take_call()
        call.answer()
        self.wait(0.1)
        return call

    def cancel(self, call):
        call.cancel()
        assert sorted(self.server.receive().status for _ in range(2)) == [200, 487]
        self.wait(0.1)

    def answered(self, call):
        call.expect(200)
        call.ack()
        self.wait(0.1)

    def assert_all_is_free(self):
        for phone in self.ports:
            phone.hang()
        self.let_register()
        self.wait(7)
        self.server.drain()
        for phone in self.ports:
            phone.dsp.take()
        self.wait(5.5)
        for phone in self.ports:
            assert (phone.state.removeprefix("PSTN "), phone.rings()) == ("IDLE", False)

        # A line that sipua holds off hook would take this as a waiting call.
        for phone, number in zip(self.ports, ("101", "102")):
            call = self.voip_call_in(number)
            assert phone.state == "VOIP INCOMING CALL STATE"
            self.cancel(call)

        # Keys on a line that has no owner are a caller ID.
        self.send_dtmf("1")
        self.wait(1.1)
        assert self.first.state == "GEN RING BF GEN CID"


@pytest.fixture(params=[(True, False), (True, True), (False, False), (False, True)],
                ids=["shared", "shared-brand", "per-port", "per-port-brand"])
def rig(request, sandbox):
    rigs = []

    def start(settings=None, **how):
        rigs.append(Rig(sandbox, *request.param, settings or {}, **how))
        return rigs[0]

    yield start
    rigs[0].assert_all_is_free()


def dialled(call):
    return call.invite.start.partition("sip:")[2].partition("@")[0]


@pytest.mark.parametrize("server_up", [True, False])
def test_emergency_numbers_of_any_length_stay_on_the_pstn_line(rig, server_up):
    r = rig({"STAR_CMD_EMERGENT_NUM_7": 15, "STAR_CMD_EMERGENT_NUM_10": 10177}, server_up=server_up)
    for number in ("911", "15", "10177"):
        r.heard = ""
        r.first.lift()
        r.first.press(f"{number}42")
        r.wait(6)
        assert (r.heard, r.first.on_line, r.first.state) == (f"{number}42", True, "PSTN DIAL")
        r.first.hang()
    assert [message for message in r.server.drain() if message.method == "INVITE"] == []


def test_any_other_number_moves_to_voip_with_its_digits(rig):
    r = rig({"STAR_CMD_EMERGENT_NUM_10": 10177, "ATA_PSTN_DIGITS_1": 8})
    for number, heard in [("912345", "912"), ("10178", "10178")]:
        r.heard = ""
        r.first.lift()
        call = r.voip_call_out(r.first, f"{number}#")
        assert (dialled(call), r.heard, r.first.on_line) == (number, heard, False)
        r.first.hang()
        r.wait(1)
        call.accept("BYE")
    r.first.lift()
    r.first.press("81234")
    assert r.first.on_line


@pytest.mark.parametrize("answered", [True, False], ids=["answered", "given up"])
@pytest.mark.parametrize("early", [True, False], ids=["before", "after"])
@pytest.mark.parametrize("kind", ["fsk", "dtmf"])
def test_a_pstn_call_rings_both_ports_until_one_answers(rig, kind, early, answered):
    r = rig()
    if not early:
        r.ring()
    if kind == "dtmf":
        r.send_dtmf("5551234")
    elif r.shared:  # otherwise the line's DSP does not listen for it
        r.send_fsk(mdmf("5551234", "Eve"))
    r.wait(3.5)
    for phone in r.ports if r.shared else ():
        assert caller_id_of(phone.dsp.values("write"))[2] == "5551234"
    r.ring()
    assert [phone.rings() for phone in r.ports] == [True, True]
    if not answered:
        r.wait(6.5)
        assert [(phone.state, phone.on_line) for phone in r.ports] == [("IDLE", False)] * 2
        return

    r.second.lift()
    r.first.dsp.take()
    r.wait(8)
    assert (r.second.on_line, r.second.state) == (True, "PSTN DIAL")
    assert (r.first.rings(), r.first.state) == (False, "IDLE")


def test_the_ports_that_ring_and_a_caller_who_gives_up(rig):
    r = rig({"L1_PSTN_RING": 0})
    r.ring()
    assert [phone.rings() for phone in r.ports] == [not r.shared, True]
    r.wait(6.1)
    assert [phone.state for phone in r.ports] == ["IDLE"] * 2


def test_an_answer_during_the_caller_id_leaves_no_port_ringing(rig):
    r = rig()
    r.send_dtmf("5551234")
    r.wait(1.05)
    r.first.lift()
    assert (r.first.state, r.second.state) == ("PSTN DIAL", "IDLE")


def test_switching_between_the_lines_by_star_code(rig):
    r = rig(NO_EMERGENCY)
    r.first.lift()
    r.first.press("*21")
    r.wait(1)
    r.first.press("555")
    assert (r.heard, r.first.state) == ("555", "PSTN DIAL")

    r.second.lift()
    r.second.press("*21")
    r.wait(1)
    assert (r.second.tones()[-1], r.second.on_line) == (10, False)
    assert "Aleady has channel in PSTN state!" in r.atactl.log()
    for phone in r.ports:
        phone.press("*12")
        r.wait(1.2)
        assert (phone.tones()[-1], phone.on_line, phone.state) == (1, False, "DIAL")
    call = r.voip_call_out(r.first)
    assert dialled(call) == "2345"
    call.hang_up()


@pytest.mark.parametrize("default_line, dialling", [
    ({}, "EMERGENCY CALL STATE"), ({"S_L1_DFC": "PSTN"}, "PSTN DIAL")], ids=["voip", "pstn"])
def test_commands_keyed_on_the_pstn_line_continue_on_voip(rig, default_line, dialling):
    # The only operation mode with codes for the netmask and the gateway.
    r = rig(default_line | {"ATA_OP_MODE": 3})
    for code, state in [("*12", "DIAL"), ("*20", "EXEC CMD STATE"), ("*77", "SET UNCND FW"),
                        ("*50", "DIAL FROM PHONE BOOK"), ("*03", "SET NW IP STATE"),
                        ("*04", "SET NW IP STATE"), ("*08", "SET NW NETMASK STATE"),
                        ("*09", "SET DEFAULT GW STATE")]:
        r.first.lift()
        assert (r.first.on_line, r.first.state) == (True, dialling)
        r.first.press(code)
        r.wait(1)
        r.first.press("1")
        assert (r.first.on_line, r.first.state) == (False, state)
        r.first.hang()


def test_a_handset_that_is_down_again_before_the_detector_has_seen_it(rig):
    """It looks like a dead line. The DSP never sees the handset go down, so the port does not wait
    for it to say so."""
    r = rig()
    r.wait(1)
    r.first.on_relay = lambda: setattr(r.first, "off_hook", False)
    r.first.lift()
    r.wait(1)
    assert r.first.state == "PSTN ERR STATE"
    r.wait(2)
    assert r.first.state == "IDLE"


def test_the_pstn_line_as_default_with_digits_for_voip(rig):
    r = rig({"S_L1_DFC": "PSTN", "L1_VOIP_DIGITS": 88})
    r.first.lift()
    r.first.press("5588")
    assert r.first.on_line
    r.first.hang()
    r.first.lift()
    call = r.voip_call_out(r.first, "88123#")
    assert (dialled(call), r.heard) == ("88123", "558888")
    call.hang_up()


def test_the_pstn_line_as_fall_back(rig):
    r = rig(NO_EMERGENCY | {"PSTN_DF_W_VOIP_F": 1}, server_up=False)
    r.first.lift()
    assert (r.first.on_line, r.first.state) == (True, "PSTN DIAL")
    r.first.press("*12")
    r.wait(0.5)
    assert (r.first.on_line, r.first.tones()[-1]) == (False, 7)


def test_a_dead_line(rig):
    r = rig({"S_L1_DFC": "PSTN"})
    r.plugged = False
    r.wait(1)
    r.first.lift()
    r.wait(1)
    assert (r.first.tones()[-1], r.first.on_line, r.first.state) == (6, False, "PSTN ERR STATE")
    r.wait(3)
    r.first.press("123")
    assert r.first.tones()[-1] == 6
    r.plugged = True


def test_a_voip_call_during_a_pstn_call(rig):
    r = rig()
    r.first.lift()
    r.first.press("911")
    r.cancel(r.voip_call_in())
    assert r.first.state == "PSTN DIAL"
    call = r.voip_call_in()
    assert (r.first.on_line, r.first.state) == (True, "PSTN DIAL VOIP INCOMING CALL")
    r.first.press("*12")
    r.answered(call)
    assert (r.first.on_line, r.first.state) == (False, "IN CALLING STATE")
    call.hang_up()


def test_a_pstn_call_during_a_voip_call(rig):
    r = rig(NO_EMERGENCY)
    r.first.lift()
    call = r.voip_call_out(r.first)
    r.first.dsp.take()

    # With the shared detector, a busy port is told only when the other one is busy too.
    r.ring()
    assert (r.first.tones().count(BEEP), r.second.rings()) == (0 if r.shared else 2, True)
    r.wait(6.5)
    r.second.lift()
    r.ring()
    assert r.first.tones().count(BEEP) == 2
    r.wait(12)
    assert (r.first.tones().count(BEEP), r.first.state) == (0, "IN CALLING STATE")
    call.hang_up()


@pytest.mark.parametrize("ending", ["answered", "voip gives up", "pstn gives up"])
def test_both_lines_ring_voip_first(rig, ending):
    r = rig(NO_EMERGENCY)
    r.second.lift()
    call = r.voip_call_in()
    r.ring()
    assert r.first.state == "VOIP PSTN INCOMING CALL STATE"
    if ending == "answered":
        r.first.lift()
        r.answered(call)
        assert (r.first.on_line, BEEP in r.first.tones()) == (False, True)
        call.hang_up()
    elif ending == "voip gives up":
        r.cancel(call)
        assert r.first.state == "PSTN INCOMING CALL STATE"
    else:
        r.wait(6.5)
        assert r.first.state == "VOIP INCOMING CALL STATE"
        r.cancel(call)


@pytest.mark.parametrize("ending", ["answered", "voip gives up", "pstn gives up", "both give up"])
def test_both_lines_ring_pstn_first(rig, ending):
    r = rig()
    r.ring()
    call = r.voip_call_in()
    assert r.first.state == "PSTN VOIP INCOMING CALL STATE"
    if ending == "answered":
        r.first.lift()
        assert (r.first.on_line, r.first.state) == (True, "PSTN DIAL VOIP INCOMING CALL")
    elif ending != "voip gives up":
        r.wait(6.5)
        assert (r.first.on_line, r.first.state) == (False, "VOIP HAS PENDING CALL STATE")
    if ending == "pstn gives up":
        r.first.lift()
        r.answered(call)
        call.hang_up()
    else:
        r.cancel(call)


def test_answering_switching_and_dropping_with_the_headset(rig):
    r = rig({"S_L2_DFC": "PSTN"})
    phone = r.first
    call = r.voip_call_in()
    r.press_function_key(SHORT)
    assert phone.state == "VOIP INCOMING CALL STATE"
    r.headset = True
    r.wait(0.5)
    r.press_function_key(SHORT)
    r.wait(0.3)
    r.answered(call)
    assert phone.dsp.values("front end")[-1] == 4
    r.wait(6)
    assert (phone.state, phone.rings()) == ("IN CALLING STATE", False)

    phone.lift()
    for _ in range(2):
        r.press_function_key(SHORT)
        r.wait(0.3)
    assert phone.dsp.values("front end") == [2, 4]
    phone.hang()
    r.wait(2)
    r.server.expect_nothing()
    r.press_function_key(VERY_LONG)
    call.accept("BYE")
    assert (phone.state, phone.dsp.values("front end")[-1]) == ("IDLE", 2)

    # When the far end hangs up, the port follows by itself. A very long press rejects a call.
    call = r.voip_call_in()
    r.press_function_key(SHORT)
    r.wait(1.5)
    r.answered(call)
    call.hang_up()
    r.wait(2.2)
    assert (phone.state, phone.tones()[-1]) == ("IDLE", 0)
    call = r.voip_call_in()
    r.press_function_key(VERY_LONG)
    call.expect(486)
