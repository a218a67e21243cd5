#!/usr/bin/python3
"""End to end over AT-SPI, as a screen reader sees the program.

Starts the real program on an X server of its own, on a private D-Bus session bus (which it
starts), with Qt's accessibility on; reads the accessible tree through pyatspi,
checks names, roles and states, acts through the controls' actions, and copies a phrase with
the keyboard alone. Every step waits for what it checks, within a bound.

Usage: /usr/bin/python3 test_accessibility.py PROGRAM (it starts its own D-Bus session)
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from a11y_desktop import Desktop, run_privately  # noqa: E402

run_privately()  # before anything connects to a bus

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

PROGRAM = sys.argv[1]
TITLE = "Tolvaren 2.2.1"
failures = []


def check(condition, what):
    print(("PASS  " if condition else "FAIL! ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def pump():
    """Delivers the accessibility events that have come in."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(probe, timeout=10.0):
    """Polls probe() until it gives something true; returns its last value."""
    end = time.monotonic() + timeout
    while True:
        pump()
        try:
            value = probe()
        except Exception:  # an object that went away while it was read
            value = None
        if value or time.monotonic() > end:
            return value
        time.sleep(0.05)


def children(acc):
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)]


def states(acc):
    return {pyatspi.stateToString(s) for s in acc.getState().getStates()}


def find(acc, role=None, name=None, depth=8):
    """Every object below acc (acc included) of that role and name."""
    found = []
    if (role is None or acc.getRoleName() == role) and (name is None or acc.name == name):
        found.append(acc)
    if depth > 0:
        for child in children(acc):
            if child is not None:
                found += find(child, role, name, depth - 1)
    return found


def phrase_list(window):
    """The list of phrases, named by the page it shows."""
    lists = [l for l in find(window, "list") if l.name.startswith("登録文字列")]
    return lists[0] if len(lists) == 1 else None


def one(acc, role, name):
    matches = find(acc, role, name)
    return matches[0] if len(matches) == 1 else None


def act(acc, action):
    """Runs the named action; returns how long the call took."""
    actions = acc.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i).lower() == action.lower():
            start = time.monotonic()
            actions.doAction(i)
            return time.monotonic() - start
    raise RuntimeError("%s has no action %s" % (acc.name, action))


def run(*args, env=None, input_text=None):
    return subprocess.run(args, env=env, input=input_text, capture_output=True, text=True,
                          timeout=15).stdout


def main():
    work = tempfile.TemporaryDirectory()
    session = Desktop(work.name, b"[Tolvaren]\r\nNameCount=2\r\nName1=first\r\nName2=second\r\n"
                                 b"NameCount2=1\r\nName2-1=two\r\n")
    env = session.env
    app = None
    try:
        # The accessibility bus and its registry run before the program asks for them.
        desktop = pyatspi.Registry.getDesktop(0)
        if not session.wait_for_window_manager():
            raise RuntimeError("openbox did not start")
        app = subprocess.Popen([PROGRAM], env=env)
        tolvaren = wait_for(lambda: next((a for a in children(desktop)
                                          if a is not None and a.name == "Tolvaren"), None), 20)
        if not check(tolvaren is not None, "the program is on the accessibility bus"):
            return
        tolvaren.set_cache_mask(Atspi.Cache.NONE)  # read every state afresh

        # The window: a frame named by its caption, holding only what is shown.
        window = wait_for(lambda: one(tolvaren, "frame", TITLE))
        check(window is not None, "the main window is a frame named %r" % TITLE)
        if window is None:
            return
        shown = children(window)
        check(all("showing" in states(c) for c in shown),
              "every child of the window is shown: %s" %
              [(c.getRoleName(), c.name) for c in shown if "showing" not in states(c)])
        lists = find(window, "list")
        check(len(lists) == 1 and lists[0].name == "登録文字列 ページ 1",
              "one list, the phrases shown (no hidden store list): %s" % [l.name for l in lists])
        phrases = lists[0]
        check([c.name for c in children(phrases)] == ["first", "second"],
              "the list holds page 1's phrases")

        # The page buttons: radio buttons, page 1's checked; page 2's action switches the page.
        page1 = one(window, "radio button", "ページ 1")
        page2 = one(window, "radio button", "ページ 2")
        panel = one(window, "radio button", "装飾パネル")
        check(None not in (page1, page2, panel), "the page buttons are radio buttons")
        group = page1.parent
        check(group.getRoleName() == "panel" and group.name == "ページ切り替え" and
              [c.name for c in children(group)] == ["ページ 1", "ページ 2", "装飾パネル"] and
              page2.getIndexInParent() == 1 and group.parent == window,
              "the page buttons are one group of three in the window")
        check("checked" in states(page1) and "checked" not in states(page2),
              "page 1's button is checked, page 2's is not")
        # Every focus event from here on names something shown.
        focus_events = []

        def on_focus(event):
            if event.detail1:
                try:
                    focus_events.append((event.source.name, "showing" in states(event.source)))
                except Exception:
                    focus_events.append(("?", False))

        pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
        act(page2, "Press")
        check(wait_for(lambda: [c.name for c in children(phrase_list(window))]
                       == ["two"]), "page 2's action shows page 2")
        check(wait_for(lambda: "checked" in states(page2) and "checked" not in states(page1)),
              "page 2's button is checked now, page 1's not")
        focused = [o for o in find(window) if "focused" in states(o)]
        check(all("showing" in states(o) for o in focused),
              "what has the focus is shown: %s" % [o.name for o in focused])
        act(page1, "Press")
        wait_for(lambda: "checked" in states(page1))
        act(page2, "Press")
        wait_for(lambda: "checked" in states(page2))
        pump()
        check(focus_events and all(shown for _, shown in focus_events),
              "focus events on page switches name only what is shown: %s" % focus_events)
        pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")

        # The decoration panel: the tag buttons say what they would copy.
        act(panel, "Press")
        heart = wait_for(lambda: one(window, "push button", "ハート"))
        check(heart is not None and "showing" in states(heart), "the panel's action shows it")
        plain = one(window, "push button", "標準使用")
        check(plain is not None and plain.description == "空の文字列", "標準使用 copies nothing yet")
        bold = one(window, "check box", "強調")
        act(bold, "Toggle")
        check(wait_for(lambda: plain.description == "<B></B>"),
              "標準使用's description follows the style boxes: %r" % plain.description)
        said = heart.description
        check("♥" in said, "ハート is described by its tag: %r" % said)
        act(heart, "Press")
        check(wait_for(lambda: run("xclip", "-o", "-selection", "clipboard", env=env) == said),
              "ハート's action copies what its description said")

        # The colour button's action returns at once; the dialog opens after it.
        colour = one(window, "push button", "色タグをコピー")
        took = act(colour, "Press")
        check(took < 2.0, "the colour button's action returned in %.2f s" % took)
        dialog = wait_for(lambda: run("xdotool", "search", "--onlyvisible", "--name",
                                      "^Select Color$", env=env).split())
        check(bool(dialog), "the colour dialog opened after the action")
        if dialog:
            run("xdotool", "windowactivate", "--sync", dialog[0], env=env)
            run("xdotool", "key", "--clearmodifiers", "Escape", env=env)
            check(wait_for(lambda: not run("xdotool", "search", "--onlyvisible", "--name",
                                           "^Select Color$", env=env).strip()),
                  "Escape closed the colour dialog")

        # Back on page 1, the keyboard alone copies the phrase with the focus.
        act(page1, "Press")
        check(wait_for(lambda: [c.name for c in children(phrase_list(window))]
                       == ["first", "second"]), "page 1's action shows page 1 again")
        main_window = run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE,
                          env=env).split()
        run("xdotool", "windowactivate", "--sync", main_window[0], env=env)
        run("xdotool", "key", "--clearmodifiers", "Return", env=env)
        check(wait_for(lambda: run("xclip", "-o", "-selection", "clipboard", env=env) == "first"),
              "Return copies the phrase with the focus")
        note = wait_for(lambda: one(window, "notification", "コピーしました: first"))
        check(note is not None and "showing" in states(note),
              "a notification in the window says what was copied")
        run("xdotool", "key", "--clearmodifiers", "Down", env=env)
        run("xdotool", "key", "--clearmodifiers", "ctrl+c", env=env)
        check(wait_for(lambda: run("xclip", "-o", "-selection", "clipboard", env=env) == "second"),
              "Down, then Ctrl+C copies the next phrase")

        # Ctrl+F: a text field named for a screen reader, which says how many phrases match.
        run("xdotool", "key", "--clearmodifiers", "ctrl+f", env=env)
        field = wait_for(lambda: one(window, "text", "検索"))
        if check(field is not None, "Ctrl+F shows a text field named 検索"):
            check(wait_for(lambda: "focused" in states(field)), "the find field has the focus")
            run("xdotool", "type", "--delay", "20", "sec", env=env)
            check(wait_for(lambda: field.description == "1 件"), "the field says one phrase matches"
                  " (said: %r)" % field.description)
            run("xdotool", "type", "--delay", "20", "q", env=env)
            check(wait_for(lambda: field.description == "見つかりません"),
                  "the field says nothing matches (said: %r)" % field.description)
    finally:
        if app is not None:
            app.send_signal(signal.SIGTERM)
            try:
                app.wait(10)
            except subprocess.TimeoutExpired:
                app.kill()
        session.stop()


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # a failed step that could not go on
        failures.append(repr(error))
        print("FAIL! " + repr(error), flush=True)
    print("%d failed" % len(failures))
    sys.exit(1 if failures else 0)
