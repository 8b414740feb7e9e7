"""kdbf check on indexes: the structural flag against the files beside the table, index files
that cannot be read, --index files (a stale single index), and a table another program holds;
seek of an empty date; dump --json of doubles and floats with every digit."""
import fcntl
import json
import os
import pty
import shutil
import subprocess
import sys
import tempfile

from kdbf_harness import KDBF, check, finish, run


def set_flag(path, on):
    with open(path, "r+b") as f:
        f.seek(28)
        b = f.read(1)[0]
        f.seek(28)
        f.write(bytes([b | 1 if on else b & 0xFE]))


with tempfile.TemporaryDirectory(prefix="kes-kdbf-check-") as d:
    t = os.path.join(d, "t.dbf")
    run("create", t, "--fields", "NAME C(10), N N(5), BORN D, X B(2), F F(20,10)")
    run("append", t, "--set", "NAME=a, N=1, BORN=2001-02-03, X=0.333333333333333314829616256247, "
        "F=0.3333333333", "--set", "NAME=b, N=2", "--set", "NAME=c, N=3")
    check("tag", run("index", t, "--tag", "NAME", "--on", "NAME").returncode, 0)
    idx = os.path.join(d, "n.idx")
    check("single index", run("index", t, "--tag", "N", "--on", "N", "--to", idx).returncode, 0)
    r = run("check", t, "--index", idx)
    check("good table", (r.returncode, "2 index tags checked" in r.stdout), (0, True))

    dump = json.loads(run("dump", t, "--json").stdout)
    check("double in full", dump[0]["X"], 1 / 3)
    check("float in full", dump[0]["F"], 0.3333333333)

    # Seek of an empty date: the two records without one.
    run("index", t, "--tag", "BORN", "--on", "BORN")
    for text in ["", "{}", "  /  /    "]:
        r = run("seek", t, "BORN", text)
        check(f"seek empty date {text!r}", (r.returncode, r.stdout.split()[:3]),
              (0, ["found", "recno", "2"]))

    # The single index goes stale when it is not open during a change: only --index sees it.
    run("replace", t, "--recno", "1", "--set", "N=9")
    check("stale idx unseen without --index", run("check", t).returncode, 0)
    r = run("check", t, "--index", idx)
    check("stale idx: status", r.returncode, 1)
    check("stale idx: names what differs", "entry 1 is record 1 with key 1, expected record 2 with key 2" in r.stdout, True)

    # The structural flag against the files beside the table.
    u = os.path.join(d, "u.dbf")
    shutil.copy(t, u)
    shutil.copy(os.path.join(d, "t.cdx"), os.path.join(d, "u.cdx"))
    set_flag(u, False)
    r = run("check", u)
    check("flag clear, file beside", (r.returncode, "does not announce" in r.stdout), (1, True))
    set_flag(u, True)
    with open(os.path.join(d, "u.cdx"), "wb") as f:
        f.write(b"not an index")
    r = run("check", u)
    check("unreadable index", (r.returncode, "problem: u.cdx:" in r.stdout), (1, True))
    os.remove(os.path.join(d, "u.cdx"))
    r = run("check", u)
    check("flag without file", (r.returncode, "u.cdx is missing" in r.stdout), (1, True))
    r = run("check", t, "--index", os.path.join(d, "none.idx"))
    check("missing --index file", (r.returncode, "none.idx" in r.stdout), (1, True))

    # A table another program holds (the open-mode lock byte other engines take): its indexes
    # are still read, on their own.
    run("pack", t)
    with open(t, "r+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX, 1, 0x7FFFFFFF)
        seen = run("check", t)
        fcntl.lockf(held, fcntl.LOCK_UN, 1, 0x7FFFFFFF)
    check("held table checked", "in use by another program" in seen.stdout, True)
    check("held table: indexes read", "t.cdx: 2 tags checked on their own" in seen.stdout, True)
    check("held table: no false problem", seen.returncode, 0)
    with open(os.path.join(d, "t.cdx"), "r+b") as f:
        f.seek(1024 + 512 + 12)
        f.write(b"\xff" * 8)  # damage inside the first tag
    with open(t, "r+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX, 1, 0x7FFFFFFF)
        seen = run("check", t)
        fcntl.lockf(held, fcntl.LOCK_UN, 1, 0x7FFFFFFF)
    check("held table, damaged index: status", seen.returncode, 1)

# Progress lines: on a terminal for long work, not with --quiet, never into a pipe.
with tempfile.TemporaryDirectory(prefix="kes-kdbf-progress-") as d:
    csv = os.path.join(d, "big.csv")
    with open(csv, "w") as f:
        f.writelines(f"K{(i * 7919) % 30011:05d},{i}\n" for i in range(30000))
    big = os.path.join(d, "big.dbf")
    r = run("create", big, "--fields", "NAME C(6), N N(6)", "--from", csv)
    check("progress: no line into a pipe", (r.returncode, r.stderr), (0, ""))

    def on_terminal(*args):
        master, slave = pty.openpty()
        p = subprocess.run([KDBF, *args], stdout=subprocess.PIPE, stderr=slave, text=True)
        os.close(slave)
        out = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        os.close(master)
        return p.returncode, out.decode(errors="replace")

    status, err = on_terminal("index", big, "--tag", "NAME", "--on", "NAME")
    check("progress: index on a terminal", (status, "index: " in err, "of 30000 records" in err),
          (0, True, True))
    check("progress: the line is wiped at the end", err.endswith("\r\x1b[K"), True)
    status, err = on_terminal("check", big, "--quiet")
    check("progress: --quiet", (status, err), (0, ""))
    status, err = on_terminal("pack", big)
    check("progress: pack", (status, "of 30000 records" in err), (0, True))

finish("kdbf check")
