"""What the tests of desktop sessions share: waiting for what they check, X display numbers,
process groups, and the place and size the program saved."""
import atexit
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
    raise Failure("%s (last seen: %r, waited %g s)" % (what, last, timeout))


def wait_for_value(what, probe, wanted, timeout=20):
    """Polls probe until it gives `wanted`; fails with what it last gave."""
    seen = []

    def matches():
        seen[:] = [probe()]
        return seen[0] == wanted
    try:
        wait_for(what, matches, timeout)
    except Failure:
        raise Failure("%s (last seen: %r, waited %g s)"
                      % (what, seen[0] if seen else None, timeout)) from None


def release_display(lock):
    """Removes a lock claim_display made, unless another process has claimed the number since."""
    try:
        if int(open(lock).read().strip() or 0) == os.getpid():
            os.unlink(lock)
    except (OSError, ValueError):
        pass


def claim_display(avoid=()):
    """Claims a free X display number: its lock file, whole at once and naming this process, as
    X servers make theirs. Returns the number and the lock's path; the X server is then started
    on that number with -nolock, and the lock removed after it ends.

    An X server left to pick a number itself (-displayfd) can take one that an X server in
    another network namespace (a test beside this one) holds, since their abstract sockets do not
    meet: it then replaces that server's socket file, finds the lock and ends."""
    for n in range(20, 1000):
        if n in avoid:
            continue
        lock = "/tmp/.X%d-lock" % n
        if os.path.exists("/tmp/.X11-unix/X%d" % n):
            continue
        for _ in range(2):
            # Whole from its first moment, as an X server makes its own: written beside, then
            # linked in. An X server that finds a lock file shorter than its 11 bytes takes it
            # for a bogus one, removes it and takes the number (xvfb-run's, looking from 99 up),
            # and one created empty and written after was that for a moment.
            part = "/tmp/.tX%d-lock.%d" % (n, os.getpid())
            try:
                os.unlink(part)  # a process of this number's before, ended without its cleanup
            except FileNotFoundError:
                pass
            except PermissionError:  # another user's
                break
            with open(part, "w") as f:
                f.write("%10d\n" % os.getpid())
            os.chmod(part, 0o444)
            try:
                os.link(part, lock)
            except FileExistsError:
                # A lock whose process is gone is stale, as X servers count it.
                try:
                    owner = int(open(lock).read().strip() or 0)
                except (OSError, ValueError):
                    break
                if owner <= 0:
                    break
                try:
                    os.kill(owner, 0)
                    break
                except ProcessLookupError:
                    pass
                except PermissionError:
                    break
                try:
                    os.unlink(lock)
                except FileNotFoundError:
                    pass
                except PermissionError:  # another user's, in the sticky /tmp
                    break
                continue
            finally:
                os.unlink(part)
            # Gone with this process too, where a test ends without stopping its server.
            atexit.register(release_display, lock)
            return n, lock
    raise Failure("no free X display number")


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
        # What the program itself said, where the session kept it.
        errors = os.path.join(work, "program-errors.log")
        if os.path.exists(errors) and os.path.getsize(errors):
            with open(errors, "rb") as f:
                sys.stdout.write("--- the program's errors:\n" +
                                 f.read()[-2000:].decode("utf-8", "replace") + "\n")
        return False
    finally:
        if session:
            session.stop()
        shutil.rmtree(work, ignore_errors=True)


def running_in_group(group):
    """Whether a process of that group still runs (a zombie, which no one may reap here where
    the first process of the machine reaps none, does not count)."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rpartition(")")[2].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            return True
    return False


def kill_group(process, sig):
    """Signals the process group that `process` leads. Not once the leader has been reaped and
    nothing of the group runs: its number is free then, and on a busy machine, where process IDs
    wrap within minutes, another program's group (a session of another test) may have it."""
    if process.returncode is not None and not running_in_group(process.pid):
        return False
    try:
        os.killpg(process.pid, sig)
        return True
    except ProcessLookupError:
        return False
