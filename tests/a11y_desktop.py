"""What the accessibility tests share: a D-Bus session of their own, and a desktop of their own.

run_privately() runs a test on a D-Bus session of its own, with runtime and home folders of
its own.

The accessibility bus that the session starts keeps its socket in XDG_RUNTIME_DIR (else in
~/.cache): two tests started from the same environment would share it, and a user's desktop
session too. Call run_privately() first thing: it starts the script again, inside
dbus-run-session, with private folders, and exits with its status.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from session_tools import claim_display, release_display

_INSIDE = "TOLVAREN_PRIVATE_SESSION"


def remove_session_folder(folder, runtime):
    """Removes what the private session left. The document portal's file system stays mounted
    in the runtime folder after the portal has ended, and reading it then fails (ECONNABORTED),
    which must not turn a test's result into a failure: it is let go of first."""
    if shutil.which("fusermount3"):
        subprocess.run(["fusermount3", "-u", "-z", os.path.join(runtime, "doc")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        shutil.rmtree(folder, ignore_errors=True)
    except OSError as error:
        print("note: the session's folder %s stays: %s" % (folder, error), flush=True)


def run_privately():
    if os.environ.get(_INSIDE):
        return
    folder = tempfile.mkdtemp(prefix="tolvaren-session-")
    runtime = os.path.join(folder, "runtime")
    home = os.path.join(folder, "home")
    os.makedirs(runtime, mode=0o700)
    os.makedirs(home)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=home,
               XDG_CACHE_HOME=os.path.join(home, ".cache"), **{_INSIDE: "1"})
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    try:
        status = subprocess.call(["dbus-run-session", "--", sys.executable] + sys.argv, env=env)
    finally:
        remove_session_folder(folder, runtime)
    sys.exit(status)


class Desktop:
    """An X server of its own with openbox, and a settings folder holding the program's file.

    env is the environment the program and the tools run in."""

    def __init__(self, work, contents, **extra_env):
        config = os.path.join(work, "config")
        runtime = os.path.join(work, "runtime")
        os.makedirs(os.path.join(config, "tolvaren"))
        os.makedirs(runtime, mode=0o700)
        with open(os.path.join(config, "tolvaren", "mirvake.ini"), "wb") as f:
            f.write(contents)
        self.processes = []
        number, self.display_lock = claim_display()
        # -displayfd only to hear when it is ready: the number is ours already.
        xvfb = self.start(["Xvfb", ":%d" % number, "-nolock", "-displayfd", "1", "-screen", "0",
                           "1024x768x24", "-nolisten", "tcp"], stdout=subprocess.PIPE, text=True)
        display = ":" + xvfb.stdout.readline().strip()
        self.env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=config,
                        XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LC_ALL="C.UTF-8", **extra_env)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.window_manager_log = os.path.join(work, "openbox.log")
        self.start_window_manager()

    def start_window_manager(self):
        with open(self.window_manager_log, "ab") as log:
            self.window_manager = self.start(["openbox", "--sm-disable"], env=self.env,
                                             stderr=log)

    def start(self, args, **options):
        options.setdefault("stdout", subprocess.DEVNULL)
        options.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(args, **options)
        self.processes.append(process)
        return process

    def run(self, *args):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=15)

    def wait_for_window_manager(self, timeout=60, attempts=3):
        """Whether openbox came up, started again where it ended before (as it may on a busy
        machine); where it did not, says why."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(
                    "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout:
                return True
            if self.window_manager.poll() is not None:
                attempts -= 1
                if attempts == 0:
                    break
                self.start_window_manager()
            time.sleep(0.05)
        with open(self.window_manager_log, encoding="utf-8", errors="replace") as log:
            said = log.read()[-2000:]
        print("openbox did not come up within %d s (%s); it said: %s" % (
            timeout, "ended with %s" % self.window_manager.returncode
            if self.window_manager.poll() is not None else "still running", said or "nothing"),
            flush=True)
        return False

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        release_display(self.display_lock)
