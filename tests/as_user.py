"""What the tests that must not run as root share: running themselves again as nobody.

run_as_nobody(marker, helpers) does nothing unless run as root. As root it copies the script,
the helpers beside it and the program (the first argument) into a folder nobody owns, runs
the script again there as nobody with `marker` set in its environment, and exits with its
status."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run_as_nobody(marker, helpers=()):
    if os.geteuid() != 0 or os.environ.get(marker):
        return
    script = os.path.basename(sys.argv[0])
    work = tempfile.mkdtemp(prefix="tolvaren-as-user-")
    try:
        os.chmod(work, 0o755)
        for name in (script, "as_user.py") + tuple(helpers):
            shutil.copy(os.path.join(HERE, name), work)
        program = os.path.join(work, "tolvaren")
        shutil.copy(sys.argv[1], program)
        env = dict(os.environ, **{marker: "1"})
        # A leak checker reads its suppressions at the exit, from where nobody can reach them.
        options = env.get("LSAN_OPTIONS", "").split(":")
        for i, option in enumerate(options):
            if option.startswith("suppressions="):
                shutil.copy(option.split("=", 1)[1], os.path.join(work, "lsan.supp"))
                options[i] = "suppressions=" + os.path.join(work, "lsan.supp")
        if env.get("LSAN_OPTIONS"):
            env["LSAN_OPTIONS"] = ":".join(options)
        subprocess.run(["chown", "-R", "nobody:nogroup", work], check=True)
        status = subprocess.call(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
             sys.executable, os.path.join(work, script), program] + sys.argv[2:],
            env=env, cwd=work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(status)
