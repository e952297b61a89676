"""A real softphone (baresip) as the other party, with a tone for a voice and a file for an ear.

    phone = Softphone(sandbox, kamailio, "200", "bob", "secret", says=700)
    phone.dial("101")                        # or phone.answer(), once it rings
    phone.wait_established()
    phone.wait_to_hear(440)
    phone.hang_up()
"""

import array
import json
import socket

from harness.audio import RATE, tone, wait_for_tones, write_wav
from harness.sandbox import PATIENCE, wait_until

_WAV_HEADER_BYTES = 44

# The softphone ends a call when its file has been played.
_LONGEST_CALL_SECONDS = 120

_CONFIGURATION = """\
sip_listen 127.0.0.1:{port}
net_interface 127.0.0.1
ctrl_tcp_listen 127.0.0.1:{control_port}
rtp_ports {rtp_port}-{last_rtp_port}
audio_source aufile,{folder}/voice.wav
audio_player aubridge,ear
audio_alert aubridge,bell
audio_path {folder}
snd_path {folder}
module_path /usr/lib/baresip/modules
module g711.so
module aufile.so
module aubridge.so
module sndfile.so
module_app account.so
module_app menu.so
module_app ctrl_tcp.so
"""


class Softphone:
    """Registers with `server` (anything with an `address`) and returns once it has.
    Each softphone of a test needs a port of its own, at least two from the next."""

    def __init__(self, sandbox, server, number, login, password, says=700, port=5080,
                 codec="PCMU", name=None):
        self.number = number
        self.events = []  # those that no wait has passed yet
        self._domain = server.address
        self._folder = sandbox.path(f"/var/run/softphone-{port}")
        self._folder.mkdir()
        control_port, rtp_port = port + 1000, 20000 + port % 100 * 50
        write_wav(self._folder / "voice.wav", tone(says) * _LONGEST_CALL_SECONDS)
        (self._folder / "config").write_text(_CONFIGURATION.format(
            port=port, control_port=control_port, rtp_port=rtp_port, last_rtp_port=rtp_port + 48,
            folder=self._folder))
        (self._folder / "accounts").write_text(
            f'"{name or login}" <sip:{number}@{self._domain}>;auth_user={login};'
            f"auth_pass={password};audio_codecs={codec}/{RATE}/1;regint=3600\n")
        self.program = sandbox.spawn(["stdbuf", "-oL", "baresip", "-4", "-s", "-f", self._folder],
                                     name="softphone")
        self._socket = sandbox.own(wait_until(lambda: _connect(control_port), "the softphone"))
        self._stream = sandbox.own(self._socket.makefile("rb"))
        self.program.wait_log("[1 binding]")

    def dial(self, number):
        self.command("dial", f"sip:{number}@{self._domain}")

    def answer(self):
        """Waits for a call, and returns the caller's URI once it is established."""
        caller = self.wait_event("CALL_INCOMING")["peeruri"]
        self.command("accept")
        self.wait_established()
        return caller

    def hang_up(self):
        """Also rejects a call that rings, and gives up one that is not answered."""
        self.command("hangup")
        self.wait_closed()

    def hold(self):
        """By "sendonly", with its real address. It records nothing more of that call."""
        self.command("hold")

    def resume(self):
        self.command("resume")

    def transfer(self, number):
        """Refers the other party to that number."""
        self.command("transfer", f"sip:{number}@{self._domain}")

    def wait_established(self):
        self.wait_event("CALL_ESTABLISHED")

    def wait_closed(self):
        """Returns the reason."""
        return self.wait_event("CALL_CLOSED")["param"]

    def heard(self):
        """The sound received in the latest call."""
        recordings = sorted(self._folder.glob("dump-*-dec.wav"))
        data = recordings[-1].read_bytes()[_WAV_HEADER_BYTES:] if recordings else b""
        return array.array("h", data[:len(data) // 2 * 2]).tolist()

    def wait_to_hear(self, *hertz):
        """Waits for new sound that holds exactly these tones."""
        wait_for_tones(self.heard, hertz)

    def command(self, name, parameters=""):
        """Any command of the softphone's menu; returns what it prints."""
        text = json.dumps({"command": name, "params": parameters})
        self._socket.sendall(f"{len(text)}:{text},".encode())
        while (message := self._read()).get("event"):
            self.events.append(message)
        assert message["ok"], f"the softphone refused {name}: {message}"
        return message["data"]

    def wait_event(self, kind):
        """Returns the next event of that type, and forgets those before it."""
        while (event := self.events.pop(0) if self.events else self._read()).get("type") != kind:
            pass
        return event

    def _read(self):
        """One netstring of JSON."""
        length = b""
        while (character := self._stream.read(1)) != b":":
            assert character, "the softphone has ended"
            length += character
        return json.loads(self._stream.read(int(length) + 1)[:-1])


def _connect(port):
    try:
        return socket.create_connection(("127.0.0.1", port), PATIENCE)
    except ConnectionRefusedError:
        return None
