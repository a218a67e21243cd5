#!/usr/bin/python3
"""Japanese typed through IBus + Mozc and Fcitx5 + Mozc, as a Japanese user types it.

On an X server of its own with openbox, each input method runs in the session, and the program
starts twice: with QT_IM_MODULE unset, as many sessions leave it, and set. Each time "yorosiku",
Space, Return must give よろしく in the add dialog, in the edit dialog and in the find field,
and the find must narrow only when the text is committed, not while it is being composed.

Mozc's server refuses to run as root: as root, the test runs itself as nobody, from a copy of
the program and of itself in a folder that user owns.

Usage: /usr/bin/python3 test_input_methods.py PROGRAM
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from as_user import run_as_nobody  # noqa: E402

run_as_nobody("TOLVAREN_IM_AS_USER", ["a11y_desktop.py", "session_tools.py"])
from a11y_desktop import Desktop, run_privately  # noqa: E402

run_privately()  # before anything connects to a bus

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1])
TITLE = "Tolvaren 2.2.1"
TYPED = "yorosiku"
WANTED = "よろしく"
# What Mozc composes after each key of TYPED.
COMPOSED = ["ｙ", "よ", "よｒ", "よろ", "よろｓ", "よろし", "よろしｋ", "よろしく"]
SETTINGS = ("[Tolvaren]\r\nNameCount=3\r\nName1=edit me\r\nName2=%sお願いします\r\n"
            "Name3=hello\r\n" % WANTED).encode("utf-8")
MOZC_IBUS = """engines {
  name : "mozc-jp"
  longname : "Mozc"
  layout : "default"
  layout_variant : ""
  layout_option : ""
  rank : 80
}
active_on_launch: True
"""
FCITX_PROFILE = """[Groups/0]
Name=Default
Default Layout=us
DefaultIM=mozc

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=mozc
Layout=

[GroupOrder]
0=Default
"""


class Failure(Exception):
    pass


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, probe, timeout=20):
    """Polls probe until it gives something true; fails with what it last gave."""
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        pump()
        try:
            last = probe()
        except Exception as error:  # an object that went away while it was read
            last = error
        if last and not isinstance(last, Exception):
            return last
        time.sleep(0.05)
    raise Failure("%s (last seen: %r, waited %g s)" % (what, last, timeout))


def wait_equal(what, read, wanted, timeout=20):
    """Waits until read() gives wanted; fails with what it last gave."""
    seen = []

    def probe():
        seen[:] = [read()]
        return seen[0] == wanted
    try:
        wait_for(what, probe, timeout)
    except Failure:
        raise Failure("%s (wanted %r, last seen: %r, waited %g s)"
                      % (what, wanted, seen[0] if seen else None, timeout))


def text_of(field):
    return field.queryText().getText(0, -1)


def children(acc):
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)]


def find(acc, role, name=None, depth=8):
    if acc is None:
        return []
    found = [acc] if acc.getRoleName() == role and name in (None, acc.name) else []
    if depth > 0:
        for child in children(acc):
            found += find(child, role, name, depth - 1)
    return found


def states(acc):
    return {pyatspi.stateToString(s) for s in acc.getState().getStates()}


class InputMethodBus:
    """What the program and the input method say to each other, as a monitor of their bus
    hears it: which input contexts the program has focused in, and the text the input method
    last told it that it composes. Keys are typed one by one, each once the input method has
    taken the one before in, however slowly it runs."""

    PROBE = "/org/tolvaren/test/probe"

    def __init__(self, method, env, address):
        if method == "ibus":
            bus, interface, preedit = ["--address", address], "org.freedesktop.IBus.InputContext", \
                "UpdatePreeditText"
        else:
            bus, interface, preedit = ["--session"], "org.fcitx.Fcitx.InputContext1", \
                "UpdateFormattedPreedit"
        self.preedit_member = preedit
        rules = ["type='method_call',interface='%s',member='%s'" % (interface, member)
                 for member in ("FocusIn", "FocusOut")]
        rules.append("type='signal',interface='%s',member='%s'" % (interface, preedit))
        self.lock = threading.Lock()
        self.heard = 0           # messages heard so far
        self.focus = {}          # input context path: (FocusIn or FocusOut, when heard)
        self.composed = None     # the last preedit text told
        self.listening = False
        self.process = subprocess.Popen(["dbus-monitor"] + bus + rules, env=env, text=True,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        # Listening once it hears a signal of the test's own that its rules match.
        probe = ["dbus-send"] + (["--address=" + address] if address else ["--session"]) + [
            "--type=signal", self.PROBE, "%s.%s" % (interface, preedit)]
        wait_for("the monitor of the input method's bus listening", lambda: subprocess.run(
            probe, env=env, capture_output=True, timeout=15) and self.listening)

    def read(self):
        pending = False
        for line in self.process.stdout:
            line = line.strip()
            if line.startswith(("signal ", "method call ")):
                fields = dict(f.split("=", 1) for f in line.replace(";", "").split() if "=" in f)
                member, path = fields.get("member"), fields.get("path")
                with self.lock:
                    self.heard += 1
                    pending = False
                    if path == self.PROBE:
                        self.listening = True
                    elif member in ("FocusIn", "FocusOut"):
                        self.focus[path] = (member, self.heard)
                    elif member == self.preedit_member:
                        pending, self.composed = True, ""
            elif pending and line.startswith('string "'):
                text = line[len('string "'):-1]
                if text != "IBusText":  # IBus's text comes in a struct named so
                    with self.lock:
                        self.composed = text
                    pending = False

    def mark(self):
        with self.lock:
            return self.heard

    def focused_since(self, mark):
        """Whether an input context the program focused in after `mark` still has the focus:
        the input method then takes the keys of the field that has it."""
        with self.lock:
            return any(member == "FocusIn" and when > mark
                       for member, when in self.focus.values())

    def wait_focused(self, what, mark):
        wait_for("the input method told that %s has the focus (input contexts: %r)"
                 % (what, self.focus), lambda: self.focused_since(mark), timeout=60)

    def type_reading(self, session):
        for key, composed in zip(TYPED, COMPOSED):
            session.xdotool("key", key)
            wait_equal("the input method composing %r" % composed,
                       lambda: self.composed, composed, timeout=60)

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Session:
    """The desktop, the input method running in it, and the program started in turn."""

    def __init__(self, work, method):
        self.work = work
        self.method = method
        self.desktop = Desktop(work, SETTINGS)
        self.env = self.desktop.env
        self.config = self.env["XDG_CONFIG_HOME"]
        self.settings = os.path.join(self.config, "tolvaren", "mirvake.ini")
        # The input method's own files share the folder, as in a real session: IBus and Qt's
        # plugin for it find each other through a file under it.
        self.env["HOME"] = work
        self.env.pop("QT_IM_MODULE", None)
        self.env.pop("IBUS_ADDRESS", None)
        self.env.pop("XMODIFIERS", None)
        self.app = None
        self.im = None
        if not self.desktop.wait_for_window_manager():
            raise Failure("openbox did not start")
        if method == "ibus":
            self.start_ibus()
        else:
            self.start_fcitx5()

    def run(self, *args):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=15)

    def write(self, path, text):
        path = os.path.join(self.config, path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def start_ibus(self):
        self.write("mozc/ibus_config.textproto", MOZC_IBUS)
        self.desktop.start(["ibus-daemon", "--panel=disable", "--replace"], env=self.env)
        # The global engine, as the user's choice in the panel would set it.
        wait_for("IBus runs with Mozc", lambda: self.run("ibus", "engine", "mozc-jp") and
                 self.run("ibus", "engine").stdout.strip() == "mozc-jp")

    def start_fcitx5(self):
        self.write("fcitx5/profile", FCITX_PROFILE)
        self.write("fcitx5/config", "[Behavior]\nActiveByDefault=True\n")
        self.desktop.start(["fcitx5", "--disable=wayland,waylandim"], env=self.env)
        # Asked without starting it: the bus would start a daemon of its own for fcitx5-remote.
        wait_for("Fcitx5 runs", lambda: "boolean true" in self.run(
            "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
            "org.freedesktop.DBus.NameHasOwner", "string:org.fcitx.Fcitx5").stdout)

    def start_program(self, module):
        env = dict(self.env)
        if module:
            env["QT_IM_MODULE"] = module
        desktop = pyatspi.Registry.getDesktop(0)
        if self.im is None:
            address = self.run("ibus", "address").stdout.strip() if self.method == "ibus" else None
            self.im = InputMethodBus(self.method, self.env, address)
        self.app = subprocess.Popen([PROGRAM], env=env)
        tolvaren = wait_for("the program is on the accessibility bus",
                            lambda: next((a for a in children(desktop)
                                          if a is not None and a.name == "Tolvaren"), None))
        tolvaren.set_cache_mask(Atspi.Cache.NONE)
        self.tolvaren = tolvaren
        self.window = wait_for("the main window is shown",
                               lambda: self.xdotool("search", "--onlyvisible", "--name",
                                                    "^%s$" % TITLE))
        self.activate(self.window)

    def stop_program(self):
        if self.app is not None:
            self.app.send_signal(signal.SIGTERM)
            try:
                self.app.wait(10)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()
            status, self.app = self.app.returncode, None
            if status != 0:
                raise Failure("the program ended with %s" % status)

    def stop(self):
        try:
            self.stop_program()
        finally:
            if self.im is not None:
                self.im.stop()
            self.desktop.stop()

    def xdotool(self, *args):
        return self.run("xdotool", *args).stdout.split()

    def activate(self, window):
        self.xdotool("windowactivate", "--sync", window[0])

    def keys(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def type_japanese(self):
        """Types the reading, converts it, and commits the first candidate."""
        self.im.type_reading(self)
        self.keys("space")
        self.keys("Return")

    def phrases(self):
        with open(self.settings, "rb") as f:
            lines = f.read().decode("utf-8").split("\r\n")
        # Each phrase is written in quotes, which keep its spaces.
        return [line.split("=", 1)[1][1:-1] for line in lines if line.startswith("Name")
                and not line.startswith("NameCount")]

    def in_dialog(self, what, caption, key):
        """Opens the dialog with that key and types in it."""
        # Fcitx5's plugin makes a window's input context when the window first takes the
        # focus, over the bus: keys typed before it is there pass by the input method.
        mark = self.im.mark()
        self.keys(key)
        dialog = wait_for("the %s dialog opens" % what,
                          lambda: self.xdotool("search", "--onlyvisible", "--name",
                                               "^%s$" % caption))
        self.activate(dialog)
        field = wait_for("the %s dialog's field has the focus" % what,
                         lambda: next((f for f in find(self.tolvaren, "text")
                                       if "focused" in states(f)), None))
        self.im.wait_focused("the %s dialog's field" % what, mark)
        self.type_japanese()
        # The first Return went to the input method; the text is committed in the field.
        wait_equal("%s is committed in the %s dialog" % (WANTED, what), lambda: text_of(field),
                   WANTED)
        self.keys("Return")
        wait_for("the %s dialog closes" % what,
                 lambda: not self.xdotool("search", "--onlyvisible", "--name", "^%s$" % caption))

    def check_typing(self):
        # Add (Insert in the list): the phrase goes to the end.
        self.in_dialog("add", "追加", "Insert")
        wait_equal("the added phrase is saved", self.phrases,
                   ["edit me", WANTED + "お願いします", "hello", WANTED])

        # Edit (F2 on the first phrase): its text is selected, and typing replaces it.
        self.keys("ctrl+Home")
        self.in_dialog("edit", "編集", "F2")
        wait_equal("the edited phrase is saved", self.phrases,
                   [WANTED, WANTED + "お願いします", "hello", WANTED])

        # Find: the list narrows once, when the text is committed, never on what is composed.
        mark = self.im.mark()
        self.keys("ctrl+f")
        field = wait_for("Ctrl+F opens the find field",
                         lambda: next((f for f in find(self.tolvaren, "text", "検索")
                                       if "focused" in states(f)), None))
        self.im.wait_focused("the find field", mark)
        said = []

        def on_description(event):
            if event.source == field:
                said.append(event.source.description)

        pyatspi.Registry.registerEventListener(
            on_description, "object:property-change:accessible-description")
        try:
            self.type_japanese()
            wait_equal("the find field holds the committed text", lambda: text_of(field), WANTED)
            wait_equal("the find says three phrases match", lambda: field.description, "3 件")
            pump()
        finally:
            pyatspi.Registry.deregisterEventListener(
                on_description, "object:property-change:accessible-description")
        if set(said) != {"3 件"}:
            raise Failure("the find narrowed before the text was committed: %r" % said)
        # Return in the find field copies the first phrase found.
        self.keys("Return")
        wait_equal("the phrase found is copied",
                   lambda: self.run("xclip", "-o", "-selection", "clipboard").stdout, WANTED)


def main():
    failures = []
    for method, module in (("ibus", "ibus"), ("fcitx5", "fcitx")):
        for chosen in (None, module):
            what = "%s, QT_IM_MODULE %s" % (method, chosen or "unset")
            work = tempfile.mkdtemp(prefix="tolvaren-im-")
            session = None
            try:
                session = Session(work, method)
                session.start_program(chosen)
                session.check_typing()
                session.stop_program()
                print("PASS  " + what, flush=True)
            except Failure as failure:
                failures.append(what)
                print("FAIL! %s: %s" % (what, failure), flush=True)
            finally:
                if session is not None:
                    session.stop()
                shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
