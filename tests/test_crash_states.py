#!/usr/bin/env python3
"""Every state a power cut may leave a save in.

The saving tool runs under the fault layer, which records each call that changes the folder. The
calls are replayed on a model of a file system that keeps, at a cut, only what POSIX promises:
a file's data from its last fsync on (and any later write, or none), a folder's entries from its
last fsync on (any subset of the later ones, each rename whole). Every such state is laid out in
a folder and opened as the program opens its settings (the leftovers dealt with, the conflict
copies merged), and then
- the settings file holds one whole version that some writer wrote, or is missing before the
  first save completed;
- every phrase of every save completed before the cut is there, and nothing that no one wrote.

Usage: test_crash_states.py SETTINGS_TOOL FAULT_SHIM
       test_crash_states.py --selftest   (the checker on recorded faults of its own)
"""
import itertools
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = SHIM = None
SETTINGS = "config/tolvaren/mirvake.ini"


def ini(*phrases):
    lines = ["[Tolvaren]", "NameCount=%d" % len(phrases)]
    lines += ['Name%d="%s"' % (i + 1, p) for i, p in enumerate(phrases)]
    return ("\r\n".join(lines) + "\r\n").encode()


class Model:
    """The live file system as the calls changed it, and what of it may be on disk at a cut."""

    def __init__(self, root):
        self.root = root
        self.next = 1
        self.kind = {}  # inode -> "dir" | "file"
        self.versions = {}  # file inode -> its contents after each change, oldest first
        self.synced = {}  # file inode -> index of the version on disk for sure
        self.entries = {}  # dir inode -> {name: inode}, live
        self.durable = {}  # dir inode -> {name: inode}, as on disk for sure
        self.pending = {}  # dir inode -> [{name: inode or None}], changes since
        self.fds = {}
        self.top = self.new("dir")
        self.scan(root, self.top)

    def new(self, kind, data=b""):
        inode = self.next
        self.next += 1
        self.kind[inode] = kind
        if kind == "dir":
            self.entries[inode], self.durable[inode], self.pending[inode] = {}, {}, []
        else:
            self.versions[inode], self.synced[inode] = [data], 0
        return inode

    def scan(self, path, inode):
        for name in sorted(os.listdir(path)):
            full = os.path.join(path, name)
            if os.path.isdir(full):
                child = self.new("dir")
                self.scan(full, child)
            else:
                with open(full, "rb") as f:
                    child = self.new("file", f.read())
            self.entries[inode][name] = child
            self.durable[inode][name] = child

    def lookup(self, path):
        rel = os.path.relpath(path, self.root)
        parts = [] if rel == "." else rel.split("/")
        inode = self.top
        for part in parts[:-1]:
            inode = self.entries[inode][part]
        return inode, (parts[-1] if parts else None)

    def inode_at(self, path):
        if os.path.relpath(path, self.root) == ".":
            return self.top
        d, name = self.lookup(path)
        return self.entries[d].get(name)

    def change(self, d, assignment):
        for name, inode in assignment.items():
            if inode is None:
                self.entries[d].pop(name, None)
            else:
                self.entries[d][name] = inode
        self.pending[d].append(dict(assignment))

    def apply(self, op):
        what, args = op[0], op[1:]
        if what == "mkdir":
            d, name = self.lookup(args[0])
            self.change(d, {name: self.new("dir")})
        elif what in ("create", "tmpfile", "open"):
            fd = int(args[0])
            if what == "create":
                d, name = self.lookup(args[1])
                inode = self.new("file")
                self.change(d, {name: inode})
            elif what == "tmpfile":
                inode = self.new("file")
            else:
                inode = self.inode_at(args[1])
                if len(args) > 2 and args[2] == "trunc":
                    self.versions[inode].append(b"")
            self.fds[fd] = inode
        elif what == "write":
            inode = self.fds[int(args[0])]
            self.versions[inode].append(self.versions[inode][-1] + bytes.fromhex(args[1]))
        elif what == "fsync":
            inode = self.fds[int(args[0])]
            if self.kind[inode] == "dir":
                for assignment in self.pending[inode]:
                    for name, target in assignment.items():
                        if target is None:
                            self.durable[inode].pop(name, None)
                        else:
                            self.durable[inode][name] = target
                self.pending[inode] = []
            else:
                self.synced[inode] = len(self.versions[inode]) - 1
        elif what == "close":
            self.fds.pop(int(args[0]), None)
        elif what in ("rename", "noreplace", "exchange"):
            (d, a), (d2, b) = self.lookup(args[0]), self.lookup(args[1])
            assert d == d2, "renames across folders are not modelled"
            ia, ib = self.entries[d][a], self.entries[d].get(b)
            self.change(d, {b: ia, a: ib if what == "exchange" else None})
        elif what == "linkfd":
            d, name = self.lookup(args[1])
            self.change(d, {name: self.fds[int(args[0])]})
        elif what == "link":
            d, name = self.lookup(args[1])
            self.change(d, {name: self.inode_at(args[0])})
        elif what == "unlink":
            d, name = self.lookup(args[0])
            self.change(d, {name: None})
        else:
            raise ValueError("unknown call %r" % (op,))

    def states(self):
        """Each tree a cut now may leave: {relative path: bytes}, folders as None."""
        folders = [d for d in self.pending if self.pending[d]]
        choices = [
            [c for n in range(len(self.pending[d]) + 1) for c in itertools.combinations(self.pending[d], n)]
            for d in folders
        ]
        seen = set()
        for picked in itertools.product(*choices):
            entries = {d: dict(self.durable[d]) for d in self.durable}
            for d, assignments in zip(folders, picked):
                for assignment in assignments:
                    for name, target in assignment.items():
                        if target is None:
                            entries[d].pop(name, None)
                        else:
                            entries[d][name] = target
            files, tree = [], {}

            def walk(d, prefix, depth=0):
                for name, inode in sorted(entries[d].items()):
                    rel = prefix + name
                    if self.kind[inode] == "dir" and depth < 8:
                        tree[rel] = None
                        walk(inode, rel + "/", depth + 1)
                    elif self.kind[inode] == "file":
                        files.append((rel, inode))

            walk(self.top, "")
            options = [self.versions[i][self.synced[i]:] for _, i in files]
            for contents in itertools.product(*options):
                state = dict(tree)
                state.update({rel: data for (rel, _), data in zip(files, contents)})
                key = tuple(sorted(state.items(), key=lambda kv: kv[0]))
                if key not in seen:
                    seen.add(key)
                    yield state


def record(folder, args, env_extra):
    log = folder + ".log"
    env = dict(os.environ)
    env.update({"LD_PRELOAD": SHIM, "FAULT_DIR": folder, "FAULT_AT": "0", "FAULT_LOG": log})
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    env.update(env_extra)
    run = subprocess.run([TOOL] + args, env=env, capture_output=True, timeout=60)
    if run.returncode != 0:
        raise AssertionError("the save failed: %s" % run.stderr.decode())
    with open(log) as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def opened(state, scratch):
    """What the program makes of a state: page 1's phrases, or None where it cannot read it."""
    if os.path.exists(scratch):
        shutil.rmtree(scratch)
    os.makedirs(scratch)
    for rel, data in sorted(state.items(), key=lambda kv: kv[0]):
        full = os.path.join(scratch, rel)
        if data is None:
            os.makedirs(full, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
    run = subprocess.run([TOOL, "show", os.path.join(scratch, SETTINGS)], capture_output=True,
                         timeout=60)
    if run.returncode != 0:
        return None
    return run.stdout.decode().splitlines()


def check(initial, ops, scratch, writers=()):
    """Replays `ops` on the model of `initial`; returns the lost states, described. `writers`:
    the files other writers rename over the settings file. Such a rename replaces whatever it
    finds, so what earlier saves wrote is theirs to lose from then on."""
    model = Model(initial)
    # Whole versions: every file there at the start, and every file's contents when synced.
    versions = {data[0] for inode, data in model.versions.items()}
    allowed = set()
    for data in versions:
        allowed |= set(parse(data))
    path = os.path.join(initial, SETTINGS)
    required = set()
    if os.path.exists(path):
        with open(path, "rb") as f:
            required = set(parse(f.read()))
    lost = []
    judged = {}

    def judge_all(where):
        for state in model.states():
            key = tuple(sorted(state.items(), key=lambda kv: kv[0]))
            if key not in judged:
                judged[key] = (judge(state, scratch, allowed, versions), set(state_phrases[0]))
            problem, phrases = judged[key]
            if not problem:
                missing = required - phrases
                if missing:
                    problem = "lost %s; the folder holds %s" % (sorted(missing), sorted(state))
            if problem:
                lost.append("%s: %s" % (where, problem))

    judge_all("before the save")
    for number, op in enumerate(ops, 1):
        if op[0] == "mark":
            if op[1].endswith("done"):
                # What that writer's file holds must survive from here on.
                variable = op[1].split()[0]
                required |= set(parse(race_contents[variable] if variable in race_contents
                                      else live_settings(model)))
                judge_all("after %s" % op[1])
            continue
        if op[0] == "rename" and os.path.relpath(op[1], initial) in writers:
            required = set()
        model.apply(op)
        if op[0] == "fsync" and model.kind[model.fds[int(op[1])]] == "file":
            data = model.versions[model.fds[int(op[1])]][-1]
            versions.add(data)
            allowed |= set(parse(data))
        judge_all("after call %d (%s)" % (number, " ".join(op)[:120]))
    return lost


race_contents = {}
state_phrases = [[]]


def live_settings(model):
    inode = model.inode_at(os.path.join(model.root, SETTINGS))
    return model.versions[inode][-1] if inode else b""


def parse(data):
    phrases = []
    for line in data.decode("utf-8", "replace").splitlines():
        if line.startswith("Name") and not line.startswith("NameCount") and "=" in line:
            phrases.append(line.split("=", 1)[1].strip('"'))
    return phrases


def judge(state, scratch, allowed, versions):
    state_phrases[0] = []
    data = state.get(SETTINGS)
    if data is not None and data not in versions:
        return "the settings file is no whole version: %r" % data[:80]
    phrases = opened(state, scratch)
    if phrases is None:
        return "the settings cannot be read"
    state_phrases[0] = phrases
    stray = set(phrases) - allowed
    if stray:
        return "phrases nobody wrote: %s" % sorted(stray)
    return None


class CrashStates(unittest.TestCase):
    def scenario(self, files, args, race=None):
        with tempfile.TemporaryDirectory() as tmp:
            folder = os.path.join(tmp, "home")
            os.makedirs(folder)
            for rel, data in files.items():
                full = os.path.join(folder, rel)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "wb") as f:
                    f.write(data)
            env = {}
            for variable, (rel, data) in (race or {}).items():
                full = os.path.join(folder, rel)
                env[variable] = full
                race_contents[variable] = data
            snapshot = os.path.join(tmp, "initial")
            shutil.copytree(folder, snapshot)
            ops = record(folder, ["change", os.path.join(folder, SETTINGS)] + args, env)
            # The model starts from the folder as it was, under the snapshot's name.
            ops = [[part.replace(folder, snapshot) for part in op] for op in ops]
            lost = check(snapshot, ops, os.path.join(tmp, "scratch"),
                         {rel for rel, _ in (race or {}).values()})
            self.assertEqual(lost[:5], [], "%d lost states of %d calls" % (len(lost), len(ops)))
            return ops

    def test_first_save_into_folders_not_made_yet(self):
        ops = self.scenario({}, ["new", "next"])
        self.assertIn("mkdir", [op[0] for op in ops])

    def test_save_over_the_file(self):
        self.scenario({SETTINGS: ini("A", "B")}, ["new"])

    def test_save_beside_a_conflict_copy(self):
        self.scenario({SETTINGS: ini("A", "B"),
                       "config/tolvaren/mirvake.sync-conflict-20261218-101010-ABCDEFG.ini":
                           ini("A", "B", "copy")}, ["new"])

    def test_a_writer_renames_in_before_the_exchange(self):
        theirs = ini("A", "B", "theirs")
        self.scenario({SETTINGS: ini("A", "B"), "config/tolvaren/theirs.part": theirs}, ["new"],
                      race={"FAULT_RACE": ("config/tolvaren/theirs.part", theirs)})

    def test_a_third_writer_renames_in_between_the_exchanges(self):
        theirs, third = ini("A", "B", "theirs"), ini("A", "B", "third")
        self.scenario({SETTINGS: ini("A", "B"), "config/tolvaren/theirs.part": theirs,
                       "config/tolvaren/third.part": third}, ["new"],
                      race={"FAULT_RACE": ("config/tolvaren/theirs.part", theirs),
                            "FAULT_RACE2": ("config/tolvaren/third.part", third)})


class SelfTest(unittest.TestCase):
    """The checker finds what a save that skips a step loses."""

    def run_ops(self, files, ops):
        with tempfile.TemporaryDirectory() as tmp:
            folder = os.path.join(tmp, "home")
            for rel, data in files.items():
                full = os.path.join(folder, rel)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "wb") as f:
                    f.write(data)
            os.makedirs(folder, exist_ok=True)
            ops = [[part.replace("$", folder) for part in op] for op in ops]
            return check(folder, ops, os.path.join(tmp, "scratch"))

    def test_folders_made_but_not_synced(self):
        d = "$/config/tolvaren"
        ops = [["mkdir", "$/config"], ["mkdir", d], ["tmpfile", "5", d],
               ["write", "5", ini("new").hex()], ["fsync", "5"], ["linkfd", "5", d + "/mirvake.ini"],
               ["open", "6", d], ["fsync", "6"], ["mark", "save done"]]
        self.assertTrue(self.run_ops({}, ops))
        synced = ops[:2] + [["open", "7", "$/config"], ["fsync", "7"], ["open", "8", "$"],
                            ["fsync", "8"]] + ops[2:]
        self.assertEqual(self.run_ops({}, synced), [])

    def test_renamed_before_the_data_is_synced(self):
        d = "$/config/tolvaren"
        ops = [["create", "5", d + "/.t"], ["write", "5", ini("A", "new").hex()],
               ["rename", d + "/.t", d + "/mirvake.ini"], ["fsync", "5"], ["open", "6", d],
               ["fsync", "6"], ["mark", "save done"]]
        self.assertTrue(self.run_ops({SETTINGS: ini("A")}, ops))

    def test_an_exchange_back_that_is_not_synced(self):
        d = "$/config/tolvaren"
        theirs = ini("A", "theirs")
        ops = [["rename", d + "/w", d + "/mirvake.ini"], ["open", "4", d], ["fsync", "4"],
               ["mark", "FAULT_RACE done"], ["tmpfile", "5", d], ["write", "5", ini("A", "new").hex()],
               ["fsync", "5"], ["linkfd", "5", d + "/.mirvake.ini.tolvaren-00000000.tmp"],
               ["exchange", d + "/.mirvake.ini.tolvaren-00000000.tmp", d + "/mirvake.ini"],
               ["exchange", d + "/.mirvake.ini.tolvaren-00000000.tmp", d + "/mirvake.ini"],
               ["unlink", d + "/.mirvake.ini.tolvaren-00000000.tmp"]]
        race_contents["FAULT_RACE"] = theirs
        self.assertTrue(self.run_ops({SETTINGS: ini("A"), "config/tolvaren/w": theirs}, ops))


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "--selftest":
        TOOL = sys.argv[2]
        sys.argv[1:] = ["SelfTest"]
    else:
        TOOL, SHIM = sys.argv[1], sys.argv[2]
        sys.argv[1:] = ["CrashStates"]
    unittest.main(verbosity=2)
