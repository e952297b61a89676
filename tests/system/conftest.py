import pytest

pytest.register_assert_rewrite("harness")

from harness.agent import Agent  # noqa: E402
from harness.sandbox import Sandbox  # noqa: E402


@pytest.fixture
def sandbox():
    box = Sandbox()
    try:
        yield box
        if faults := list(box.faults()):
            pytest.fail("\n".join(faults), pytrace=False)
    finally:
        box.close()


@pytest.fixture
def registered(sandbox):
    """Starts an Agent with the arguments given, and returns it registered and ready for a call."""
    return lambda *options, **how: Agent(sandbox, *options, **how).register()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """Shows the end of every program's log with a failure."""
    report = (yield).get_result()
    box = getattr(item, "funcargs", {}).get("sandbox")
    if report.failed and call.when == "call" and box:
        report.sections += [(f"log of {program.name}", program.log()[-6000:])
                            for program in box.programs]
