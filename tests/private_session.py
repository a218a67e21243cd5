"""Runs a test on a D-Bus session of its own, with runtime and home folders of its own.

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

_INSIDE = "TOLVAREN_PRIVATE_SESSION"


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
        shutil.rmtree(folder, ignore_errors=True)
    sys.exit(status)
