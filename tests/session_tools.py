"""What the tests of desktop sessions share: waiting for what they check, and the place and size
the program saved."""
import os
import shutil
import subprocess
import sys
import time


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=20):
    """Polls probe until it returns something true; fails with what it last gave."""
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        last = probe()
        if last:
            return last
        time.sleep(0.05)
    raise Failure("%s (last seen: %r)" % (what, last))


def wait_for_value(what, probe, wanted, timeout=20):
    """Polls probe until it gives `wanted`; fails with what it last gave."""
    seen = []

    def matches():
        seen[:] = [probe()]
        return seen[0] == wanted
    try:
        wait_for(what, matches, timeout)
    except Failure:
        raise Failure("%s (last seen: %r)" % (what, seen[0] if seen else None)) from None


def saved_geometry(config):
    """The place and size in the settings file of that settings folder (-1 where missing)."""
    with open(os.path.join(config, "tolvaren", "mirvake.ini"), "rb") as f:
        saved = dict(line.split("=", 1) for line in f.read().decode().split("\r\n")
                     if "=" in line)
    return tuple(int(saved.get(key, -1)) for key in
                 ("MainFormLeft", "MainFormTop", "MainFormWidth", "MainFormHeight"))


def run_in_session(label, work, log_name, begin, case):
    """Runs case(session) in the session that begin() starts in the folder `work`, and says
    PASS or FAIL (with the end of the session's log); then ends the session and removes the
    folder. True if the case passed."""
    session = None
    try:
        session = begin()
        case(session)
        print("PASS %s" % label)
        return True
    except (Failure, subprocess.TimeoutExpired) as failure:
        print("FAIL %s: %s" % (label, failure))
        log = os.path.join(work, log_name)
        if os.path.exists(log):
            with open(log, "rb") as f:
                sys.stdout.write(f.read()[-3000:].decode("utf-8", "replace"))
        return False
    finally:
        if session:
            session.stop()
        shutil.rmtree(work, ignore_errors=True)
