"""What an adapter on a PC is given in place of a factory's work: settings and voice prompts."""

NAMES = ("Alice", "Bob", "Carol", "Dave", "Erin", "Frank", "Grace", "Heidi")
FIRST_NUMBER = 101

# ataboard wires itself as these say. The FXS-only edition has no use for most of them.
WIRING = {
    "S_L1_R": 1, "S_L2_R": 2, "S_L1_HOOK": 3, "S_L2_HOOK": 4, "HOOK": 5, "RING": 6,
    "FUNC_KEY": 7, "HEADSET_DT": 8, "AFE": 2, "HEADSET_AFE": 4, "HOOK_MODE": "MULTI",
} | {f"S_L{port}_LED": 10 + port for port in range(1, 9)}

FACTORY = WIRING | {
    "ENDPOINT_TYPE": "SIP", "SIP_CONFIG_MODE": "LINE_MODE", "SIP_LOCAL_PORT": 5060,
    "LAN_PORT_DEV": "eth0", "L1_PSTN_RING": 1, "L2_PSTN_RING": 1,
    "STAR_CMD_EMERGENT_NUM_1": 911, "STAR_CMD_EMERGENT_NUM_2": 112,
}

PROMPTS = {f"digit/{digit}": str(digit) for digit in range(10)} | {
    "digit/dot": ".",
    "network": "enter the address of the network port",
    "pcport": "enter the address of the PC port",
    "music": "music on hold",
}
PROMPT_BYTES = 1600  # a fifth of a second
SILENCE = b"\xff"


def account(slot, number, login, password, server, name=""):
    keys = {"GROUP": slot, "DISABLE": 0, "DIAL_DIGITS": number, "LOGIN": login,
            "PASSWD": password, "SERVER": server, "DISPLAY_NAME": name}
    return {f"SIP_CONTACT{slot}_{key}": value for key, value in keys.items()}


def own_numbers(server, passwords):
    """An account for each telephone. `passwords` maps the numbers, which are also the logins."""
    settings = {"TELPORT": len(passwords), "SIP_GROUP_NUM": len(passwords)}
    for line, (number, password) in enumerate(passwords.items()):
        settings |= account(line, number, number, password, server, NAMES[line])
        settings[f"SIP_LINE{line}_GROUP"] = line
    return settings


def shared_number(server, number, login, password, phones=2):
    """One account for all the telephones."""
    return account(0, number, login, password, server) | {"TELPORT": phones, "SIP_GROUP_NUM": 1} | {
        f"SIP_LINE{line}_GROUP": 0 for line in range(phones)}


def write_prompts(root):
    """Silent recordings that begin with their own text, which is how ataboard can tell them."""
    for name, text in PROMPTS.items():
        path = root / f"usr/au/{name}.au"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(f"SAY {text}\n".encode().ljust(PROMPT_BYTES, SILENCE))


def read_settings(path):
    rows = path.read_text(errors="surrogateescape").split("\n") if path.exists() else []
    return dict(row.split("=", 1) for row in rows if "=" in row)
