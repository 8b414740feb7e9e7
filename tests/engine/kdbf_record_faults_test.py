"""A record is one change, whatever stops it: kdbf append, replace, delete and recall on a shared
table with a memo field and a structural index of eleven tags, stopped at every file-changing
call by a failed write, a write cut short, a full disk, a device that keeps failing, or a kill
(KES_FAULT). Afterwards the table opens, kdbf check passes and every record is as it was or
as the command makes it; a command that failed says so and changed nothing.

Then SIGKILL at random moments of an append and a replace (60 each with KES_FAULTS_FULL=1).

CI runs the first points of each case and a few random kills; KES_FAULTS_FULL=1 runs every
point (scripts/faults.sh).
"""
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from kdbf_harness import KDBF, check, failures, finish, run

FULL = os.environ.get("KES_FAULTS_FULL") is not None
BOUND = 10
EXTS = (".dbf", ".fpt", ".cdx")
TAGS = [("ID", "ID"), ("CODE", "CODE"), ("UCODE", "UPPER(CODE)"), ("NAME", "NAME"),
        ("UNAME", "UPPER(NAME)"), ("VAL", "VAL"), ("CHK", "CHK"), ("IDCODE", "STR(ID,6)+CODE"),
        ("CODENAME", "CODE+NAME"), ("LIVE", "ID"), ("NEG", "-VAL")]


def faulted(kind, n, *args):
    env = dict(os.environ, KES_FAULT=f"{kind}@{n}")
    return subprocess.run([KDBF, *args], capture_output=True, text=True, env=env)


def rows(table):
    r = run("dump", table, "--json")
    if r.returncode != 0:
        return None
    # A memo by its length and ends, so a failed check stays readable.
    return [(x["deleted"], x["ID"], x["CODE"].strip(), x["NAME"].strip(), x["VAL"], x["CHK"],
             len(x["NOTES"]), x["NOTES"][:4], x["NOTES"][-4:]) for x in json.loads(r.stdout)]


def build(d):
    t = os.path.join(d, "t.dbf")
    assert run("create", t, "--fields",
               "ID N(6), CODE C(8), NAME C(20), NOTES M, VAL N(10,2), CHK N(10,2)").returncode == 0
    sets = [f'ID={i}, CODE=K{i}, NAME=Name {i}, NOTES={"memo " * (20 + 30 * i)}, '
            f'VAL={i}, CHK={2 * i}' for i in range(1, 6)]
    args = [a for s in sets for a in ("--set", s)]
    assert run("append", t, *args).returncode == 0
    for tag, expr in TAGS:
        extra = ["--for", "ID > 2"] if tag == "LIVE" else []
        assert run("index", t, "--tag", tag, "--on", expr, *extra, "--quiet").returncode == 0
    return t


CHANGES = [
    ("append", ["append", "T", "--set",
                "ID=6, CODE=K6, NAME=Newcomer, NOTES=" + "new memo " * 90 + ", VAL=6, CHK=12"]),
    ("replace with memos", ["replace", "T", "--recno", "3", "--set",
                            "CODE=R3, NAME=Replaced, NOTES=" + "grown " * 150 + ", VAL=30, CHK=60"]),
    ("replace --for", ["replace", "T", "--for", "ID > 1", "--set", "VAL=7, CHK=14, CODE=F"]),
    ("delete --for", ["delete", "T", "--for", "ID % 2 = 1"]),
]


def main():
    with tempfile.TemporaryDirectory(prefix="kes-record-faults-") as d:
        t = build(d)
        pristine = os.path.join(d, "pristine")
        os.mkdir(pristine)
        for e in EXTS:
            shutil.copy(os.path.join(d, "t" + e), pristine)
        old = rows(t)

        def restore():
            for e in EXTS:
                shutil.copy(os.path.join(pristine, "t" + e), os.path.join(d, "t" + e))

        for name, template in CHANGES:
            args = [t if a == "T" else a for a in template]
            restore()
            r = run(*args)
            check(f"{name}: runs", r.returncode, 0)
            new = rows(t)
            check(f"{name}: checks", run("check", t, "--quiet").returncode, 0)
            points = []
            for kind in ("fail", "short", "full", "failing", "kill"):
                for n in range(1, 400):
                    points.append((kind, n))
            random.Random(name).shuffle(points)
            done = {}
            for kind, n in sorted(points, key=lambda p: (p[0], p[1])):
                if done.get(kind) or (not FULL and n > BOUND):
                    continue
                where = f"{name}, {kind} at {n}"
                restore()
                r = faulted(kind, n, *args)
                if r.returncode == 0:
                    done[kind] = True  # the command was through before its n-th write
                    check(f"{where}: changed as asked", rows(t) == new, True)
                    continue
                if kind == "kill":
                    check(f"{where}: exit", r.returncode, 86)
                else:
                    check(f"{where}: exit", r.returncode, 1)
                    if kind in ("full",):
                        check(f"{where}: says the disk is full",
                              "not enough room on the disk to write" in r.stderr, True)
                    if "--for" in args and kind != "failing":
                        check(f"{where}: says nothing changed", "; no record was " in r.stderr,
                              True)
                c = run("check", t)
                check(f"{where}: kdbf check", (c.returncode, c.stdout[:160] if c.returncode else ""),
                      (0, ""))
                got = rows(t)
                if kind == "kill":
                    check(f"{where}: old or new", got in (old, new), True)
                else:
                    check(f"{where}: nothing changed", got == old, True)
                if len(failures) > 20:
                    finish("record faults")
            if name.startswith("append") or name.startswith("replace with"):
                random_kills(name, args, restore, t, old, new)
    finish("record faults")


def random_kills(name, args, restore, t, old, new):
    """SIGKILL at random moments of one run of ARGS: the table is old or new afterwards."""
    rng = random.Random(name + " kills")
    restore()
    began = time.monotonic()
    run(*args)
    took = time.monotonic() - began
    for i in range(60 if FULL else 4):
        restore()
        p = subprocess.Popen([KDBF, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, took))
        p.send_signal(signal.SIGKILL)
        p.wait()
        where = f"{name}, killed at random ({i})"
        c = run("check", t)
        check(f"{where}: kdbf check", (c.returncode, c.stdout[:160] if c.returncode else ""),
              (0, ""))
        check(f"{where}: old or new", rows(t) in (old, new), True)


main()
