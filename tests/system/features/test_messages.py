"""Message waiting, text messages and read notices."""

import re

import pytest

from harness.agent import Agent, account
from harness.sandbox import MARGIN

TIMER_K, TIMER_F = 5, 32


def subscribing(registered, *options):
    """An agent and its first SUBSCRIBE, which is due two seconds after the start."""
    agent = registered("--mwi", 1, *options)
    agent.after(1 - MARGIN, agent.server)
    return agent, agent.server.expect("SUBSCRIBE")


def next_subscribe(agent, seconds):
    agent.after(seconds, agent.server)
    return agent.server.expect("SUBSCRIBE")


def test_the_subscription_is_refreshed_at_half_its_time(registered):
    agent, first = subscribing(registered, "--subscribe-expiry", 900)
    assert first.uri == f"sip:101@{agent.server.address}"
    assert [first[name] for name in ("Event", "Expires", "Accept")] == \
        ["message-summary", "900", "application/simple-message-summary"]
    assert first.to_tag is None

    request = first
    for granted in (600, 0, None):
        agent.server.reply(request, 200, {"Expires": granted}, tag="box")
        previous, request = request, next_subscribe(agent, 300)
        assert (request.call_id, request.from_tag) == (first.call_id, first.from_tag)
        assert (request.to_tag, request["Expires"]) == ("box", "600")
        assert request.cseq == previous.cseq + 1


def test_failed_subscriptions_back_off_until_one_succeeds(registered):
    agent, request = subscribing(registered)
    for failures in range(1, 32):
        agent.server.reply(request, (404, 500, 202)[failures % 3])
        request = next_subscribe(agent, TIMER_K + (10 * failures if failures < 30 else 3600))
    agent.server.reply(request, 200, {"Expires": 60})
    next_subscribe(agent, 30)
    next_subscribe(agent, TIMER_F + 10 - MARGIN)


@pytest.mark.parametrize("status", [403, 405])
def test_a_forbidden_subscription_is_not_tried_again(registered, status):
    agent, request = subscribing(registered)
    agent.server.reply(request, status)
    agent.advance(4000)
    agent.server.expect_nothing()


def test_the_subscription_waits_for_the_registration(sandbox):
    agent = Agent(sandbox, "--mwi", 1)
    request = agent.server.expect("REGISTER")
    agent.advance(3)
    agent.server.reply(request, 200, {"Expires": 600})
    next_subscribe(agent, 4)


def send_summary(agent, body, user="101"):
    agent.server.request("NOTIFY", user, {
        "Event": "message-summary", "Content-Type": "application/simple-message-summary"}, body)
    return agent.server.expect(200)


def test_summaries_become_texts_and_disturb_no_call(registered):
    agent, _ = subscribing(registered)
    call = agent.call_out()
    for body, texts in [
        ("Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)\r\n", ["MWI2"]),
        ("Messages-Waiting: no\r\nVoice-Message: 0/8\r\n", ["MWI"]),
        ("Messages-Waiting: yes\r\nVoice-Message: 0/8\r\n", ["MWI"]),
        (" \r\nmessages-waiting:YES\n", ["MWI1"]),
        ("Messages-Waiting: no\r\n", ["MWI"]),
        ("Voicemail: 3/0\r\nMessages-Waiting: no\r\n", ["MWI3"]),
        ("Messages-Waiting: yes\r\nVoice-Message: 5/0", ["MWI1"]),
        ("Messages-Waiting: yes", []),
        ("Messages-Waiting yes\r\nVoice-Message: 2/8\r\n", []),
        ("Messages-Waiting: yes\r\nVoice-Message: 2\r\nOther: 1/1\r\n", []),
        ("Messages-Waiting: yes\r\nVoice-Message 2/8\r\n", []),
        ("Voice-Message: " + "9" * 4000 + "/0\r\n", [re.compile(r"MWI\d{1,10}")]),
        ("Messages-Waiting" * 1000 + "\n", []),
        ("\0\n\xff\n", []),
        ("", []),
    ]:
        answer = send_summary(agent, body)
        agent.link.expect_only(*texts)
    assert answer.to_tag is None
    assert re.fullmatch(r"\w{3},  \d\d  \w{3}  \d{4}  \d\d:\d\d:\d\d GMT", answer["Date"])
    send_summary(agent, "Messages-Waiting: yes\r\n", user="999")
    agent.link.expect_nothing()
    call.hang_up()


@pytest.mark.parametrize("options, texts", [([], ["MWI1"]), (["--oldui"], []), (["--newui"], [])])
def test_without_a_subscription_only_a_summary_without_count_is_shown(registered, options, texts):
    agent = registered(*options)
    agent.advance(10)
    send_summary(agent, "Messages-Waiting: yes\r\nVoice-Message: 2/8\r\n")
    send_summary(agent, "Messages-Waiting: yes\r\n")
    agent.link.expect_only(*texts)


@pytest.mark.parametrize("body, lines", [
    ("Messages-Waiting: yes\r\n", ["event is message-summary", "body:", "msg count: -1"]),
    ("", ["event is message-summary", "event is not refer"]),
], ids=["summary", "no body"])
def test_what_the_log_says_of_a_summary(registered, body, lines):
    agent = registered()
    send_summary(agent, body)
    assert agent.said("event is ", "body:", "msg count:") == lines


def test_a_notify_of_another_event_is_not_answered(registered):
    agent = registered()
    for event in ("presence", None):
        agent.server.request("NOTIFY", headers={"Event": event})
    agent.server.expect_nothing()


def send_message(agent, body, user="101", status=200, message_id=None):
    agent.server.request("MESSAGE", user, {"Content-Type": "text/plain", "Message-ID": message_id},
                         body)
    assert agent.server.expect(status).to_tag


def test_a_text_message_reaches_the_link_as_one_line(registered):
    agent = registered()
    send_message(agent, "Hello there", message_id="m7")
    send_message(agent, "one\r\nrg1\0two")
    send_message(agent, "x" * 2000)
    send_message(agent, "", status=400)
    send_message(agent, "Hello", user="999", status=400)
    agent.link.expect_only("MSG 200 m7 Hello there", "MSG 200 0 one  rg1 two",
                           "MSG 200 0 ".ljust(1023, "x"))
    assert agent.said("Hello", "one", "xxx") == ["Hello there", "one\r", "x" * 2000]


def test_a_text_message_is_sent(registered):
    agent = registered()
    agent.link.send(b"MSG 200", b"MSG 200\nTwo\nlines", b"MSG 200\n" + b"x" * 1500)
    message = agent.server.expect("MESSAGE")
    assert (message.uri, message.from_user) == (f"sip:200@{agent.server.address}", "101")
    assert (message["Content-Type"], message.text) == ("text/plain", "Two\nlines")
    assert agent.server.expect("MESSAGE").text == "x" * 1023


def test_a_read_notice_is_sent_unless_its_id_does_not_fit(registered):
    agent = registered()
    agent.link.send("NTF 200 " + "i" * 32, "NTF 200", "NTF 200 " + "i" * 31)
    notice = agent.server.expect("NOTIFY")
    assert notice.uri == f"sip:200@{agent.server.address}"
    assert [notice["Event"], notice["Content-Type"]] == \
        ["message-status", "application/simple-message-status"]
    assert notice.text == "Messages-Read: yes\r\nMessage-ID: " + "i" * 31
    assert "message id is too long" in agent.log()


def several_accounts(sandbox):
    settings = {"SIP_CONTACT0_GROUP": None} | account(2, "101") | account(3, "102")
    return Agent(sandbox, "--mul-svr", source="store", settings=settings).register(2)


def several_numbers(sandbox):
    return Agent(sandbox, "--mul-num", "--u2", "102").register(2)


@pytest.mark.parametrize("start, lamp", [(several_accounts, "LINE2 MWI1"),
                                         (several_numbers, "MWI1")])
def test_texts_name_the_account_or_number_that_they_belong_to(sandbox, start, lamp):
    agent = start(sandbox)
    send_summary(agent, "Messages-Waiting: yes\r\n", user="102")
    send_message(agent, "Hello", user="102")
    agent.link.expect_only(lamp, "MSG#2 200 0 Hello")
    agent.link.send(b"MSG #2200\nHello", "NTF #2200 m7")
    for method in ("MESSAGE", "NOTIFY"):
        request = agent.server.expect(method)
        assert (request.uri, request.from_user) == (f"sip:200@{agent.server.address}", "102")
