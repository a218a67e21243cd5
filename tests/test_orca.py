#!/usr/bin/python3
"""End to end with a real screen reader: what Orca says as a blind user works the keys.

Starts an X server of its own with openbox, Orca (speech through speech-dispatcher, its debug
log read for what it says) and the real program on a private D-Bus session (which it
starts); presses keys with xdotool and asserts what Orca says after each. Orca runs
first with its desktop layout (Insert is its key, keypad Enter its "where am I"), then with its
laptop layout (Caps Lock is its key) and position speaking on. Every wait is bounded.

Usage: /usr/bin/python3 test_orca.py PROGRAM (it starts its own D-Bus session)
"""
import fcntl
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from a11y_desktop import Desktop, run_privately  # noqa: E402

run_privately()
PROGRAM = sys.argv[1]
failures = []
SKIPPED = 77
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'\s*\{")


def check(condition, what):
    print(time.strftime("%H:%M:%S ") + ("PASS  " if condition else "FAIL! ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def heard(said, text):
    """Whether one thing Orca said holds the text."""
    return any(text in s for s in said)


def wait_for(probe, timeout):
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value or time.monotonic() > end:
            return value
        time.sleep(0.05)


class Orca:
    """One Orca, and what it has said since a mark."""

    def __init__(self, env, data):
        # Not --replace, which would stop every other Orca of the user (theirs, another test's).
        # Orca keeps its settings in XDG_DATA_HOME/orca, and runs the user's customizations
        # from there: they write its log line by line, so that a test reads what it has said.
        os.makedirs(os.path.join(data, "orca"), exist_ok=True)
        with open(os.path.join(data, "orca", "orca-customizations.py"), "w") as f:
            f.write("import orca.debug\n"
                    "if orca.debug.debugFile:\n"
                    "    orca.debug.debugFile.reconfigure(line_buffering=True)\n")
        self.log = os.path.join(data, "debug.out")
        # What Orca prints itself (a refusal to start, say) is kept for a failure's report.
        self.output = os.path.join(data, "output")
        with open(self.output, "wb") as output:
            self.process = subprocess.Popen(
                ["orca", "--debug-file", self.log], env=dict(env, XDG_DATA_HOME=data),
                stdout=output, stderr=subprocess.STDOUT)
        self.mark = 0

    def said(self):
        """Everything spoken since the mark, in order."""
        try:
            with open(self.log, "rb") as log:
                log.seek(self.mark)
                text = log.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return []
        return SPEECH.findall(text)

    def set_mark(self):
        self.mark = os.path.getsize(self.log) if os.path.exists(self.log) else 0

    def wait_to_say(self, *phrases, timeout=25):
        """Waits until Orca has said every phrase (each a regular expression) since the mark,
        in order; returns what it said."""
        def heard():
            if self.process.poll() is not None:
                with open(self.output, encoding="utf-8", errors="replace") as f:
                    printed = f.read().strip()[-2000:]
                raise RuntimeError("Orca stopped (%s): %s" % (self.process.returncode, printed))
            said = self.said()
            at = 0
            for phrase in phrases:
                while at < len(said) and not re.search(phrase, said[at]):
                    at += 1
                if at == len(said):
                    return None
                at += 1
            return said
        return wait_for(heard, timeout) or self.said()

    def stop(self):
        """Stops this Orca and waits until it is gone: another Orca refuses to start while
        one is left, even one killed and not yet reaped."""
        start = time.monotonic()
        self.process.terminate()
        try:
            # Orca's own hang check ends a stuck shutdown after 10 s.
            self.process.wait(15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        took = time.monotonic() - start
        if took > 5 and os.path.exists(self.log):
            # Orca's hang check logs what it waited for.
            with open(self.log, encoding="utf-8", errors="replace") as f:
                shutdown = f.read().rpartition("ORCA: Shutting down")[2]
            hung = shutdown.find("TIMEOUT")
            shutdown = shutdown[hung:hung + 3000] if hung >= 0 else shutdown[-3000:]
            print("note: Orca took %.1f s to stop; its log from then:\n%s" % (took, shutdown),
                  flush=True)


def other_orca():
    """Orca runs once per user: with another running (the user's own) it would not start."""
    return subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                          capture_output=True).returncode == 0


def take_orca_lock(limit=120):
    """Orca runs once per user, so this test runs one at a time per user: another checkout's
    run of it (a second `make test`) holds this lock while its Orca runs. Kept until this
    process ends; None where the other run held it for longer than the limit."""
    lock = open(os.path.join(tempfile.gettempdir(), "tolvaren-orca-%d.lock" % os.getuid()), "w")
    end = time.monotonic() + limit
    while True:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return lock
        except BlockingIOError:
            if time.monotonic() > end:
                return None
            time.sleep(0.2)


def main():
    lock = take_orca_lock()
    if lock is None:
        print("SKIP  another run of this test held Orca for over 120 s")
        sys.exit(SKIPPED)
    if other_orca():
        # Never stop the user's screen reader for a test.
        print("SKIP  Orca already runs for this user")
        sys.exit(SKIPPED)
    work = tempfile.mkdtemp()
    home = os.path.join(work, "home")
    os.makedirs(home)
    desktop = Desktop(work, b"[Tolvaren]\r\nNameCount=2\r\nName1=first\r\nName2=second\r\n"
                            b"NameCount2=1\r\nName2-1=page two\r\n", HOME=home)
    env = desktop.env
    orca = None
    run = desktop.run


    def key(*keys):
        orca.set_mark()
        run("xdotool", "key", "--delay", "60", *keys)

    def clipboard():
        return run("xclip", "-o", "-selection", "clipboard").stdout

    def windows(name):
        return run("xdotool", "search", "--onlyvisible", "--name", name).stdout.split()

    try:
        if not desktop.wait_for_window_manager():
            raise RuntimeError("openbox did not start")

        # Orca with its desktop layout, as it starts for a new user.
        desktop_prefs = os.path.join(work, "orca-desktop")
        orca = Orca(env, desktop_prefs)
        if not check(orca.wait_to_say("Screen reader on"), "Orca speaks"):
            return
        orca.set_mark()
        desktop.start([PROGRAM], env=env)

        # Arriving, the list names its page and the phrase the keys are on.
        said = orca.wait_to_say("登録文字列 ページ 1", "first")
        check(heard(said, "first"), "on arrival Orca names the list, its page and the phrase: %s" % said)

        # Insert+T is Orca's: it says the time, and no 追加 dialog opens.
        key("Insert+t")
        said = orca.wait_to_say(r"\d\d:\d\d")
        check(any(re.search(r"\d\d:\d\d", s) for s in said) and not any("追加" in s for s in said),
              "Insert+T says the time: %s" % said)
        check(not windows("追加"), "Insert+T opens no 追加 dialog")

        # Keypad Enter is Orca's "where am I": it names the phrase and copies nothing.
        # (xclip stays to serve what it put on the clipboard: nothing may wait for its output.)
        subprocess.run(["xclip", "-selection", "clipboard", "-i", "/dev/null"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=15)
        key("KP_Enter")
        said = orca.wait_to_say("first")
        check(any("first" in s for s in said) and not any("コピー" in s for s in said),
              "keypad Enter is Orca's where am I: %s" % said)
        check(clipboard() == "", "keypad Enter copied nothing")

        # Keypad Delete is Orca's find, not the program's delete.
        key("KP_Delete")
        said = orca.wait_to_say("Find")
        check(heard(said, "Find") and not heard(said, "警告"), "keypad Delete is Orca's find: %s" % said)
        key("Escape")
        said = orca.wait_to_say("first")
        check(heard(said, "first"), "Escape comes back to the phrase: %s" % said)

        # F2 edits the phrase with the focus, which nothing selects yet.
        key("F2")
        said = orca.wait_to_say("編集 dialog", "selected")
        check(any("編集 dialog" in s for s in said), "F2 opens 編集 on the phrase: %s" % said)
        check(heard(said, "first selected") and not heard(said, "firs selected"),
              "the phrase is read whole, selected: %s" % said)
        key("End", "x", "Return")
        said = orca.wait_to_say("登録文字列", "firstx")
        check(any("firstx" in s for s in said), "back in the list on the edited phrase: %s" % said)
        said = orca.wait_to_say("変更しました: firstx")
        check(heard(said, "変更しました: firstx"), "the edit is said: %s" % said)

        # Return copies, and says so.
        key("Return")
        said = orca.wait_to_say("コピーしました: firstx")
        check(any("notification コピーしました: firstx" in s for s in said),
              "Return's copy is confirmed: %s" % said)
        check(wait_for(lambda: clipboard() == "firstx", 10), "Return copied the phrase")
        key("Down")
        orca.wait_to_say("second")
        key("ctrl+c")
        said = orca.wait_to_say("コピーしました: second")
        check(any("コピーしました: second" in s for s in said), "Ctrl+C's copy is confirmed: %s" % said)

        # The find says its result once typing pauses: the count, or that nothing was found.
        key("ctrl+f")
        run("xdotool", "type", "--delay", "60", "s")
        said = orca.wait_to_say("2 件")
        check(heard(said, "2 件"), "the find's count is said: %s" % said)
        orca.set_mark()
        run("xdotool", "type", "--delay", "60", "zz")
        said = orca.wait_to_say("見つかりません")
        check(heard(said, "見つかりません"), "a find of nothing is said: %s" % said)
        key("Escape")

        # A page switch under the keys names the page.
        key("ctrl+Next")
        said = orca.wait_to_say("page two", "ページ 2")
        check(any("ページ 2" in s for s in said), "Ctrl+PageDown names page 2: %s" % said)
        key("ctrl+Prior")
        said = orca.wait_to_say("ページ 1")
        check(any("ページ 1" in s for s in said), "Ctrl+PageUp names page 1: %s" % said)

        # The popup menu is named, and its items say their keys.
        key("shift+F10")
        said = orca.wait_to_say("登録文字列のメニュー popup menu")
        check(any("登録文字列のメニュー popup menu" in s for s in said),
              "Shift+F10 opens the named menu: %s" % said)
        key("Down")
        said = orca.wait_to_say("編集")
        check(any(re.search(r"編集\(E\) F2", s) for s in said), "its item says its key: %s" % said)
        # Up wraps to the paste option, a check menu item that says it is not ticked.
        key("Up")
        said = orca.wait_to_say("貼り付けまで行う")
        check(heard(said, "not checked"), "the paste option says its state: %s" % said)
        key("Escape")
        said = orca.wait_to_say("登録文字列")
        check(any("登録文字列" in s for s in said), "Escape goes back to the list: %s" % said)

        # 追加 from the menu; a phrase with blanks at its ends says how many.
        key("shift+F10")
        orca.wait_to_say("popup menu")
        key("Down", "Down", "Return")
        said = orca.wait_to_say("追加 dialog")
        check(heard(said, "追加 dialog"), "the menu's 追加 opens its dialog: %s" % said)
        orca.set_mark()
        run("xdotool", "type", "--delay", "60", " x ")
        key("Return")
        said = orca.wait_to_say("追加しました:  x ")  # said once the dialog has closed
        check(heard(said, "追加しました:  x "), "the added phrase is said: %s" % said)
        # The keys are on the added phrase: the list reads it, not its first row.
        said = orca.wait_to_say("登録文字列", "先頭に空白")
        check(heard(said, "先頭に空白 1 個、末尾に空白 1 個") and not heard(said, "firstx"),
              "back in the list on the added phrase, its blanks said: %s" % said)

        # Delete asks first; Ctrl+Z brings the phrase back, and says it.
        key("Delete")
        said = orca.wait_to_say("警告", "削除しますか")
        check(heard(said, "警告") and heard(said, "削除しますか"), "Delete asks: %s" % said)
        key("Return")
        said = orca.wait_to_say("登録文字列", "second")
        check(heard(said, "List with 2 items"), "the phrase is gone: %s" % said)
        # An undo and a redo say what they took back and did again, as the change was said.
        key("ctrl+z")
        said = orca.wait_to_say("元に戻しました: 削除  x ")
        check(heard(said, " x ") and heard(said, "元に戻しました: 削除  x "),
              "Ctrl+Z brings it back and says so: %s" % said)
        key("ctrl+y")
        said = orca.wait_to_say("やり直しました: 削除  x ")
        check(heard(said, "やり直しました: 削除  x "), "Ctrl+Y deletes it again and says so: %s" % said)
        key("ctrl+z")
        orca.wait_to_say("元に戻しました")
        key("Home")
        orca.wait_to_say("firstx")

        # The colour dialog is named once, not again before each colour or list; its HTML
        # field reads its whole text.
        key("Tab", "Tab")
        orca.wait_to_say("色タグをコピー")
        key("space")
        said = orca.wait_to_say("dialog", "Basic colors", "list")
        check(sum("Select Color dialog" in s for s in said) == 1,
              "the colour dialog is named once: %s" % said)
        key("Tab", "Tab")
        said = orca.wait_to_say("Custom colors", "list")
        check(heard(said, "Custom colors") and not heard(said, "dialog"),
              "Tab onto the custom colours names no dialog: %s" % said)
        key(*["Tab"] * 8)
        said = orca.wait_to_say("HTML", r"#[0-9A-F]{6} selected")
        check(any(re.match(r"#[0-9A-F]{6} selected", s) for s in said),
              "the HTML field reads its whole colour: %s" % said)
        key("Escape")
        orca.wait_to_say("色タグをコピー")

        # The colour button: its dialog, then the colour tag copied and said.
        key("space")
        said = orca.wait_to_say("dialog")
        check(heard(said, "dialog"), "the colour dialog opens: %s" % said)
        # The grid says the colour under the keys at each move; Space picks the one last said,
        # and that is the colour copied.
        colours = []
        for move in ("Right", "Down", "Down"):
            key(move)
            # Another colour than the last: what Orca says of the move before may come late.
            said = orca.wait_to_say("#(?!%s)[0-9A-F]{6}" % colours[-1][1:] if colours
                                    else "#[0-9A-F]{6}")
            found = [m for s in said for m in re.findall(r"#[0-9A-F]{6}", s)
                     if not colours or m != colours[-1]]
            check(bool(found), "%s in the colour grid says another colour: %s" % (move, said))
            colours += found[-1:]
        key("space")
        key("Return")
        said = orca.wait_to_say("コピーしました")
        check(bool(colours) and heard(said, "コピーしました: <FONT COLOR=%s>" % colours[-1]),
              "the colour heard is the colour copied: %s" % said)
        orca.wait_to_say("色タグをコピー")

        # Space on a page button switches the page and leaves the focus on the button: nothing
        # of the list is said, before or after the next Tab.
        key("Tab", "Tab")
        said = orca.wait_to_say("ページ 2", "radio button")
        check(any("ページ 2" in s for s in said), "Tab comes to page 2's button: %s" % said)
        key("space")
        said = orca.wait_to_say("selected")
        key("Tab")
        said_after = orca.wait_to_say("装飾パネル")
        check(not any("登録文字列" in s or "page two" in s for s in said + said_after),
              "Space on a page button keeps the focus there: %s %s" % (said, said_after))

        # The panel: the size box is a spin button with its value; a tag button copies and
        # says what it copied.
        key("space")
        orca.wait_to_say("selected")
        key("Tab")
        orca.wait_to_say("サイズ")
        key("Tab")
        said = orca.wait_to_say("サイズ 3 spin button")
        check(any("サイズ 3 spin button" in s for s in said), "the size is a spin button: %s" % said)
        key("Up")
        said = orca.wait_to_say("^4$")
        check(heard(said, "4"), "Up says the new size: %s" % said)
        key("Tab", "Tab", "Tab")
        said = orca.wait_to_say("標準使用", "<FONT SIZE=4></FONT>")
        check(heard(said, "<FONT SIZE=4></FONT>"), "標準使用 says what it would copy: %s" % said)
        key("space")
        said = orca.wait_to_say("コピーしました")
        check(heard(said, "コピーしました: <FONT SIZE=4></FONT>"), "and says what it copied: %s" % said)
        orca.stop()

        # Orca's laptop layout: Caps Lock is its key; keypad Enter is the program's copy.
        laptop_prefs = os.path.join(work, "orca-laptop")
        os.makedirs(os.path.join(laptop_prefs, "orca"))
        laptop = {"keyboardLayout": 2, "orcaModifierKeys": ["Caps_Lock", "Shift_Lock"],
                  "enablePositionSpeaking": True}
        with open(os.path.join(laptop_prefs, "orca", "user-settings.conf"), "w") as f:
            json.dump({"general": laptop, "pronunciations": {}, "keybindings": {},
                       "profiles": {"default": dict(laptop, profile=["Default", "default"],
                                                    pronunciations={}, keybindings={})}}, f)
        orca = Orca(env, laptop_prefs)
        check(orca.wait_to_say("Screen reader on"), "Orca speaks with its laptop layout")
        key("ctrl+Prior")
        orca.wait_to_say("page two")
        key("ctrl+Prior")
        orca.wait_to_say("ページ 1")
        key("Caps_Lock+t")
        said = orca.wait_to_say(r"\d\d:\d\d")
        check(any(re.search(r"\d\d:\d\d", s) for s in said), "Caps Lock+T says the time: %s" % said)
        key("KP_Enter")
        said = orca.wait_to_say("コピーしました")
        check(any("コピーしました: firstx" in s for s in said),
              "keypad Enter copies in the laptop layout: %s" % said)
        # The menu's last item, the paste option, has its place, its role and its state; a
        # tick from the menu, which closes at once, is said. Up from the first item reaches it.
        for state, said_after in (("not checked", "オン"), ("checked", "オフ")):
            key("shift+F10")
            orca.wait_to_say("popup menu")
            key("Down")
            orca.wait_to_say("1 of 9")
            key("Up")
            said = orca.wait_to_say("貼り付けまで行う", "of 9")
            check(heard(said, "貼り付けまで行う check menu item " + state) and heard(said, "9 of 9"),
                  "the paste option says its role, its state and its place: %s" % said)
            key("Return")
            said = orca.wait_to_say("貼り付けまで行う: " + said_after)
            check(heard(said, "貼り付けまで行う: " + said_after), "its tick is said: %s" % said)
            orca.wait_to_say("登録文字列")

        # The page buttons count among themselves.
        key("Tab", "Tab", "Tab")
        said = orca.wait_to_say("ページ 1")
        check(any("1 of 3" in s for s in said), "page 1's button is 1 of 3: %s" % said)
    except Exception as error:  # a step that could not go on
        check(False, repr(error))
    finally:
        if orca:
            orca.stop()
        desktop.stop()
        if failures:
            for prefs in ("orca-desktop", "orca-laptop"):
                log = os.path.join(work, prefs, "debug.out")
                if os.path.exists(log):
                    print("--- what Orca said (%s):" % prefs)
                    with open(log, encoding="utf-8", errors="replace") as f:
                        print("\n".join(SPEECH.findall(f.read())))
        if not os.environ.get("TOLVAREN_KEEP_WORK"):
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("kept", work)


if __name__ == "__main__":
    main()
    print("%d failure(s)" % len(failures))
    sys.exit(1 if failures else 0)
