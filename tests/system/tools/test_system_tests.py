"""tools/system-tests: what it says where it cannot run, and the folder that each run has."""

import os
import re
import signal
import subprocess

import pytest

from harness.sandbox import PATIENCE, SOURCE, wait_until

SCRIPT = SOURCE / "tools/system-tests"


def test_a_machine_without_user_namespaces_is_told_where_the_tests_run(tmp_path):
    refusing = tmp_path / "unshare"
    refusing.write_text("#!/bin/sh\necho 'unshare: Operation not permitted' >&2\nexit 1\n")
    refusing.chmod(0o755)
    env = os.environ | {"PATH": f"{tmp_path}:{os.environ['PATH']}"}
    for arguments in [["--check"], ["tests/system/agent"]]:
        run = subprocess.run([SCRIPT, *arguments], env=env, capture_output=True, text=True,
                             timeout=PATIENCE)
        assert (run.returncode, run.stdout) == (1, "")
        assert "a virtual machine, or in a container that allows user namespaces" in run.stderr
    # The command that it gives builds as ./test does, and runs the unit tests as ./test does.
    command = re.search(r"\n +(tools/install-packages .*)\n", run.stderr)[1]
    install, build, unit_tests = command.split(" && ")
    script = (SOURCE / "test").read_text()
    assert set(install.split()[1:]) <= set(re.search(r"install-packages (.*?)\n\S", script,
                                                     re.S)[1].split())
    assert re.search(rf"^{re.escape(build)}$", script, re.M)
    assert re.search(rf"^{re.escape(unit_tests)} ", script, re.M)


@pytest.fixture
def inner_run(tmp_path):
    """Starts tools/system-tests on a test that notes its base folder and then waits for a file;
    a run that the test leaves behind is ended."""
    noted, go_on = tmp_path / "noted", tmp_path / "go-on"
    (tmp_path / "test_inner.py").write_text(
        "import pathlib, time\n"
        "def test_inner(tmp_path_factory):\n"
        f"    pathlib.Path('{noted}').write_text(str(tmp_path_factory.getbasetemp()))\n"
        f"    while not pathlib.Path('{go_on}').exists():\n"
        "        time.sleep(0.01)\n"
        f"    assert pathlib.Path('{go_on}').read_text() == 'pass'\n")
    started = []

    def start():
        started.append(subprocess.Popen([SCRIPT, tmp_path / "test_inner.py"],
                                        stdout=subprocess.DEVNULL, start_new_session=True))
        folder = wait_until(lambda: noted.exists() and noted.read_text(), "the inner test")
        return started[-1], folder, go_on

    yield start
    for process in started:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


@pytest.mark.parametrize("ending, status", [("pass", 0), ("fail", 1), ("interrupt", 130)])
def test_each_run_has_a_folder_of_its_own_and_removes_it(inner_run, ending, status):
    process, folder, go_on = inner_run()
    assert not re.search(r"/pytest-of-", folder)
    assert os.path.isdir(folder)
    if ending == "interrupt":
        os.killpg(process.pid, signal.SIGINT)  # as Ctrl-C at a terminal
    else:
        go_on.write_text(ending)
    assert process.wait(PATIENCE) == status
    assert not os.path.exists(os.path.dirname(folder))
