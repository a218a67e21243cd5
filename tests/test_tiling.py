#!/usr/bin/python3
"""The window under a tiling compositor: sway, headless, with its Xwayland.

sway tiles a new window at once, to the size of the screen when it is alone. That size is the
desktop's: a quit while tiled keeps the size stored before, natively (the xdg-toplevel tiled
states) and through Xwayland (where sway reports a tile as maximised). Made floating and
resized, the window's size is its own again and is saved, and through Xwayland its place too.

sway is run as a user would run it, unprivileged: as root, the test runs itself as nobody.

Usage: /usr/bin/python3 test_tiling.py PROGRAM
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from as_user import run_as_nobody  # noqa: E402

run_as_nobody("TOLVAREN_TILING_AS_USER", ["a11y_desktop.py", "session_tools.py"])
from a11y_desktop import run_privately  # noqa: E402
from session_tools import (Failure, kill_group, run_in_session, saved_geometry,  # noqa: E402
                           wait_for)

run_privately()  # before anything connects to a bus

import pyatspi  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1])
STORED = (150, 90, 260, 220)
SETTINGS = ("[Tolvaren]\r\nMainFormLeft=%d\r\nMainFormTop=%d\r\nMainFormWidth=%d\r\n"
            "MainFormHeight=%d\r\nNameCount=1\r\nName1=tiled\r\n" % STORED).encode()
FLOATING = (330, 270)
FLOATING_PLACE = (200, 120)


class Sway:
    """sway on a headless output of 1280x800, with a runtime folder of its own."""

    def __init__(self, work):
        self.work = work
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700)
        envfile = os.path.join(work, "session.env")
        config = os.path.join(work, "sway.conf")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution 1280x800\nxwayland enable\n"
                    "exec sh -c 'printf \"%%s\\\\n%%s\\\\n%%s\\\\n\" \"$WAYLAND_DISPLAY\" "
                    "\"$DISPLAY\" \"$SWAYSOCK\" > %s.part && mv %s.part %s'\n"
                    % (envfile, envfile, envfile))
        base = {key: os.environ[key] for key in (
            "PATH", "LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "DBUS_SESSION_BUS_ADDRESS")
            if key in os.environ}
        base.update(HOME=work, XDG_RUNTIME_DIR=runtime, LC_ALL="C.UTF-8")
        self.log = os.path.join(work, "sway.log")
        with open(self.log, "wb") as log:
            self.sway = subprocess.Popen(
                ["sway", "-c", config], stdout=log, stderr=log, start_new_session=True,
                env=dict(base, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                         WLR_RENDERER="pixman"))
        try:
            wayland, display, socket = wait_for(
                "sway started", lambda: os.path.exists(envfile)
                and open(envfile).read().split("\n")[:3])
        except BaseException:
            self.stop()  # nothing of a session that did not come up outlives the test
            raise
        self.env = dict(base, WAYLAND_DISPLAY=wayland, DISPLAY=display, SWAYSOCK=socket,
                        XDG_SESSION_TYPE="wayland")

    def stop(self):
        try:
            kill_group(self.sway, signal.SIGTERM)
            self.sway.wait(10)
        except subprocess.TimeoutExpired:
            kill_group(self.sway, signal.SIGKILL)
            self.sway.wait()

    def command(self, *args):
        return subprocess.run(["swaymsg"] + list(args), env=self.env, capture_output=True,
                              text=True, timeout=15).stdout

    def view(self, pid):
        """sway's node for the program's window: its kind (con: tiled, floating_con), and
        the size the program has drawn it at (geometry) beside the slot sway gives it."""
        def walk(node):
            if node.get("pid") == pid:
                return node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found:
                    return found
            return None
        try:
            return walk(json.loads(self.command("-t", "get_tree")))
        except ValueError:
            return None

    def x_outer(self, pid):
        """The program's X window as the X server has it: place and size."""
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid),
                              "--name", "^Tolvaren"],
                             env=self.env, capture_output=True, text=True).stdout.split()
        if not ids:
            return None
        shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", ids[0]],
                               env=self.env, capture_output=True, text=True).stdout
        fields = dict(line.split("=", 1) for line in shape.split() if "=" in line)
        return tuple(int(fields[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def program_size(coords):
    """The size the program itself holds its window at, as a screen reader sees it."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "Tolvaren":
            for j in range(app.childCount):
                frame = app.getChildAtIndex(j)
                if frame is not None and frame.getRoleName() == "frame":
                    box = frame.queryComponent().getExtents(coords)
                    return (box.width, box.height)
    return None


def quit_program(program):
    program.send_signal(signal.SIGTERM)
    if program.wait(15) != 0:
        raise Failure("the program ended with %d" % program.returncode)


def run_case(sway, config, native):
    env = dict(sway.env, XDG_CONFIG_HOME=config)
    if native:
        env["QT_QPA_PLATFORM"] = "wayland"
        # Mesa's EGL driver is unloaded before a sanitizer build's leak report: only a full
        # unwind lets that report name it.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
    with open(os.path.join(config, "tolvaren", "mirvake.ini"), "wb") as f:
        f.write(SETTINGS)

    def start():
        program = subprocess.Popen([PROGRAM], env=dict(env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        view = wait_for("sway showing the window", lambda: sway.view(program.pid))
        if (view["shell"] == "xdg_shell") != native:
            raise Failure("asked for %s, the window came as %s"
                          % ("Wayland" if native else "Xwayland", view["shell"]))
        return program

    # Qt's figures relative to the window are off under X11, and Wayland has no others.
    coords = pyatspi.WINDOW_COORDS if native else pyatspi.DESKTOP_COORDS

    def drawn_at(program, kind, size):
        """Waits until the program holds its window at that size, in a node of that kind:
        it has taken in what sway asked of it."""
        seen = []

        def probe():
            view = sway.view(program.pid)
            seen[:] = [view and view["type"], view and view["window_rect"], program_size(coords)]
            return view and view["type"] == kind and seen[2] == size
        try:
            wait_for("the window %s at %r" % (kind, size), probe)
        except Failure:
            raise Failure("the window %s at %r: sway has %r, the program holds %r"
                          % (kind, size, seen[:2], seen[2])) from None

    # Tiled from the start, alone on the screen: the tile's size is the desktop's.
    program = start()
    tile = wait_for("the window tiled", lambda: (lambda v: v and v["type"] == "con"
                                                 and v["window_rect"])(sway.view(program.pid)))
    drawn_at(program, "con", (tile["width"], tile["height"]))
    quit_program(program)
    if saved_geometry(config) != STORED:
        raise Failure("tiled: saved %r, its own was %r" % (saved_geometry(config), STORED))

    # Floating, resized and moved: the size is the window's own, and through X11 the place.
    # Each step is taken once the last one has settled, as a user's would be.
    program = start()
    tile = wait_for("the window tiled", lambda: (lambda v: v and v["type"] == "con"
                                                 and v["window_rect"])(sway.view(program.pid)))
    drawn_at(program, "con", (tile["width"], tile["height"]))
    sway.command("[pid=%d] floating enable" % program.pid)
    # sway floats the window at its natural size, which it may ask again once floating: the
    # size sway has then and the one the program holds come to one.
    agreed, first = [], []

    def floating_agreed():
        view = sway.view(program.pid)
        if not view or view["type"] != "floating_con":
            return False
        agreed[:] = [(view["window_rect"]["width"], view["window_rect"]["height"])]
        if not first:
            first.append(agreed[0])
        return program_size(coords) == agreed[0]
    try:
        wait_for("the window floating", floating_agreed)
    except Failure:
        raise Failure("the window floating: sway has %r, the program holds %r" % (
            agreed[0] if agreed else None, program_size(coords))) from None
    if first[0] != agreed[0]:
        print("  sway floated the window at %r first, then at %r" % (first[0], agreed[0]))
    sway.command("[pid=%d] resize set %d %d, move position %d %d"
                 % ((program.pid,) + FLOATING + FLOATING_PLACE))
    rect = wait_for("the window resized", lambda: (lambda v: v and v["type"] == "floating_con"
                                                   and v["window_rect"]["width"] < 600
                                                   and v["window_rect"])(sway.view(program.pid)))
    size = (rect["width"], rect["height"])
    drawn_at(program, "floating_con", size)
    place = STORED[:2] if native else sway.x_outer(program.pid)[:2]
    quit_program(program)
    if saved_geometry(config) != place + size:
        raise Failure("floating: saved %r, the window was %r" % (saved_geometry(config),
                                                                 place + size))


def main():
    if not shutil.which("sway"):
        print("FAIL sway: not installed (make test installs it)")
        sys.exit(1)
    failures = 0
    for native in (True, False):
        name = "natively" if native else "through Xwayland"
        work = tempfile.mkdtemp(prefix="tolvaren-tiling-")
        config = os.path.join(work, "config")
        os.makedirs(os.path.join(config, "tolvaren"))
        if not run_in_session("sway: %s" % name, work, "sway.log", lambda: Sway(work),
                              lambda sway: run_case(sway, config, native)):
            failures += 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
