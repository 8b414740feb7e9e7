"""kdbf repair: every damaged corpus table mended to one that passes check (or refused with a
reason), the originals kept beside it, a sound table left byte for byte, --dry-run changing
nothing, the repairs of a table made here (count, partial record, memo pointers, next free
block, structural flag, a tag that no longer compiles), a table another program holds refused,
and mutated copies of real tables repaired or refused, never a crash."""
import fcntl
import glob
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

from kdbf_harness import check, finish, run

CORPUS = sys.argv[2]
# A dBASE 7 table: its field descriptors are a layout the engine does not read.
UNREADABLE = {"dbase_8c.dbf"}


def snapshot(d):
    out = {}
    for p in sorted(glob.glob(os.path.join(d, "*"))):
        with open(p, "rb") as f:
            out[os.path.basename(p)] = f.read()
    return out


def copy_table(src, d):
    """The table with its memo and index files, writable, in D."""
    stem = os.path.splitext(os.path.basename(src))[0].lower()
    for p in glob.glob(os.path.join(os.path.dirname(src), "*")):
        if os.path.splitext(os.path.basename(p))[0].lower() == stem:
            shutil.copy(p, d)
            os.chmod(os.path.join(d, os.path.basename(p)), 0o644)
    return os.path.join(d, os.path.basename(src))


with tempfile.TemporaryDirectory(prefix="kes-kdbf-repair-") as root:
    # The damaged corpus.
    for src in sorted(glob.glob(os.path.join(CORPUS, "damaged", "**", "*.[dD][bB][fF]"),
                                recursive=True)):
        name = os.path.basename(src)
        d = tempfile.mkdtemp(dir=root)
        t = copy_table(src, d)
        before = snapshot(d)
        dry = run("repair", t, "--dry-run")
        check(f"{name}: dry run changes nothing", snapshot(d), before)
        r = run("repair", t, "--json")
        if name in UNREADABLE:
            check(f"{name}: refused", r.returncode, 2)
            check(f"{name}: says why", "header cannot be read" in r.stdout, True)
            continue
        check(f"{name}: dry-run status", dry.returncode, 1)
        check(f"{name}: repaired", (r.returncode, r.stderr), (1, ""))
        report = json.loads(r.stdout)
        check(f"{name}: lists repairs", len(report["repairs"]) > 0, True)
        c = run("check", t)
        check(f"{name}: passes check after", (c.returncode, c.stdout.count("problem")), (0, 0))
        with open(t + ".orig", "rb") as f:
            check(f"{name}: original kept", f.read(), before[name])
        check(f"{name}: second repair finds nothing", run("repair", t).returncode, 0)

    # Sound tables stay byte for byte (no copy either).
    for src in sorted(glob.glob(os.path.join(CORPUS, "*", "**", "*.[dD][bB][fF]"),
                                recursive=True)):
        if "damaged" in src:
            continue
        d = tempfile.mkdtemp(dir=root)
        t = copy_table(src, d)
        if run("check", t).returncode != 0:
            continue
        before = snapshot(d)
        r = run("repair", t)
        check(f"{os.path.basename(src)}: sound table, status", r.returncode, 0)
        check(f"{os.path.basename(src)}: sound table unchanged", snapshot(d), before)

    # A table damaged here, each kind once.
    d = tempfile.mkdtemp(dir=root)
    t = os.path.join(d, "t.dbf")
    run("create", t, "--fields", "NAME C(10), N N(3), NOTES M")
    run("append", t, *sum([["--set", f"NAME=n{i}, N={i}, NOTES=memo {i}"] for i in range(6)], []))
    run("index", t, "--tag", "NAME", "--on", "UPPER(NAME)")
    run("index", t, "--tag", "NUM", "--on", "N")
    with open(t, "r+b") as f:
        data = bytearray(f.read())
        header_len = data[8] | data[9] << 8
        rec_len = data[10] | data[11] << 8
        data[4] = 9  # count 9 for 6 records
        notes = header_len + 1 + 13  # record 1, the NOTES pointer
        data[notes:notes + 4] = (999999).to_bytes(4, "little")
        f.seek(0)
        f.write(data[:header_len + 6 * rec_len] + data[header_len + 1:header_len + 5])
        f.truncate()
    with open(os.path.join(d, "t.fpt"), "r+b") as f:
        f.write((1).to_bytes(4, "big"))  # next free block behind the end
    r = run("repair", t)
    check("made here: status", (r.returncode, r.stderr), (1, ""))
    for text in ["record count 9 set to the 6 records present, the partial record after them",
                 "record 1 field NOTES: memo pointer 999999 emptied",
                 "memo file: next free block 1 lies before its end",
                 "index t.cdx rebuilt"]:
        check(f"made here: reports {text!r}", text in r.stdout, True)
    check("made here: passes check", run("check", t).returncode, 0)
    dump = json.loads(run("dump", t, "--json").stdout)
    check("made here: records kept", [(x["NAME"], x["NOTES"]) for x in dump],
          [("n0", "")] + [(f"n{i}", f"memo {i}") for i in range(1, 6)])
    run("append", t, "--set", "NAME=new, NOTES=after repair")
    check("made here: a new memo does not overwrite old ones",
          json.loads(run("dump", t, "--json").stdout)[5]["NOTES"], "memo 5")

    # Structural flag cleared with its file beside; a tag whose expression no longer compiles.
    with open(t, "r+b") as f:
        data = bytearray(f.read())
        data[28] &= 0xFE
        data[32:36] = b"NAMX"  # the field NAME renamed: tag NAME cannot be built
        f.seek(0)
        f.write(data)
    r = run("repair", t)
    check("flag and tag: status", r.returncode, 1)
    check("flag set", "structural-index flag set" in r.stdout, True)
    check("tag left out", "tag NAME (UPPER(NAME)) of t.cdx left out" in r.stdout, True)
    check("flag and tag: passes check", run("check", t).returncode, 0)
    tags = run("tags", t).stdout
    check("the other tag rebuilt", ("NUM" in tags, "UPPER(NAME)" in tags), (True, False))
    check("copies numbered", os.path.exists(t + ".orig.2"), True)

    # --index files: a single index and a secondary compound file, stale after a change made
    # without them, rebuilt with their FOR, DESCENDING and UNIQUE options.
    d = tempfile.mkdtemp(dir=root)
    t = os.path.join(d, "s.dbf")
    idx, cdx = os.path.join(d, "n.idx"), os.path.join(d, "other.cdx")
    run("create", t, "--fields", "NAME C(10), N N(4)")
    run("append", t, "--set", "NAME=a, N=1", "--set", "NAME=b, N=2", "--set", "NAME=b, N=3")
    run("index", t, "--tag", "N", "--on", "N", "--to", idx)
    run("index", t, "--tag", "D", "--on", "NAME", "--descending", "--for", "N > 1", "--of", cdx)
    run("index", t, "--tag", "U", "--on", "NAME", "--unique", "--of", cdx)
    run("replace", t, "--recno", "1", "--set", "N=9, NAME=z")
    check("--index: stale", run("check", t, "--index", idx, "--index", cdx).returncode, 1)
    tags_before = run("tags", t, "--index", cdx, "--json").stdout
    r = run("repair", t, "--index", idx, "--index", cdx)
    check("--index: repaired", (r.returncode, r.stdout.count("rebuilt from its tag")), (1, 2))
    check("--index: passes check", run("check", t, "--index", idx, "--index", cdx).returncode, 0)
    check("--index: same tags", run("tags", t, "--index", cdx, "--json").stdout, tags_before)
    check("--index: unique keys", len(run("keys", t, "U", "--index", cdx).stdout.split("\n")) - 1,
          2)

    # Header damage, one case at a time: what the repair says, and a table that reads again.
    # A stored displacement alone is no damage (readers compute it): it is mended alongside.
    for what, writes, says in [
        ("record length", [(10, 9)], "record length 9 set to 15, what the fields need"),
        ("terminator", [(96, 0x0A)], "field list terminator 0x0D written"),
        ("displacement", [(32 + 32 + 12, 77), (4, 5)], "field N: displacement 77 set to 11"),
    ]:
        h = os.path.join(tempfile.mkdtemp(dir=root), "h.dbf")
        run("create", h, "--fields", "NAME C(10), N N(4)")
        run("append", h, "--set", "NAME=a, N=1", "--set", "NAME=b, N=2", "--set", "NAME=c, N=3")
        with open(h, "r+b") as f:
            for offset, value in writes:
                f.seek(offset)
                f.write(bytes([value]))
        r = run("repair", h)
        check(f"{what}: status", r.returncode, 1)
        check(f"{what}: says", says in r.stdout, True)
        check(f"{what}: passes check", run("check", h).returncode, 0)
        check(f"{what}: records read", [x["N"] for x in json.loads(run("dump", h, "--json").stdout)],
              [1, 2, 3])

    # Another program holds the table: a child that takes the open-mode byte only, or flock
    # only (shared, as other xBase programs do). Refused before anything is touched, with the
    # message pack gives; free again once the child lets go.
    u = os.path.join(d, "u.dbf")
    run("create", u, "--fields", "NAME C(10)")
    run("append", u, "--set", "NAME=a", "--set", "NAME=b")
    run("index", u, "--tag", "NAME", "--on", "NAME")
    with open(u, "r+b") as f:  # a count too high: there is something to repair
        f.seek(4)
        f.write(bytes([5]))
    holder = ("import fcntl, sys, time\n"
              "f = open(sys.argv[1], 'r+b')\n"
              "if sys.argv[2] == 'byte': fcntl.lockf(f, fcntl.LOCK_SH, 1, 0x7FFFFFFF)\n"
              "else: fcntl.flock(f, fcntl.LOCK_SH)\n"
              "print('held', flush=True)\n"
              "sys.stdin.read()\n")
    for how in ["byte", "flock"]:
        before = snapshot(d)
        child = subprocess.Popen([sys.executable, "-c", holder, u, how], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)
        check(f"held ({how}): child ready", child.stdout.readline().strip(), "held")
        r = run("repair", u)
        p = run("pack", u)
        child.stdin.close()
        child.wait()
        check(f"held ({how}): refused", r.returncode, 2)
        check(f"held ({how}): says what pack says", p.stderr.strip().endswith(
            r.stdout.strip().split("not repaired: ", 1)[-1]), True)
        check(f"held ({how}): nothing changed", snapshot(d), before)
    check("free again", run("repair", u).returncode, 1)
    check("free again: passes check", run("check", u).returncode, 0)

    # Records hidden by a count too low, made from the corpus: the count lowered by 1 to 3,
    # the dry run lists each record it would bring back, the repair brings back every one
    # with its values, and the next repair finds nothing.
    hidden = 0
    for src in sorted(glob.glob(os.path.join(CORPUS, "*", "**", "*.[dD][bB][fF]"),
                                recursive=True)):
        if "damaged" in src:
            continue
        for lower in (1, 3):
            d = tempfile.mkdtemp(dir=root)
            t = copy_table(src, d)
            whole = run("dump", t, "--json")
            if whole.returncode != 0 or run("check", t).returncode != 0:
                break
            records = json.loads(whole.stdout)
            if len(records) < 4:
                break
            with open(t, "r+b") as f:
                f.seek(4)
                f.write((len(records) - lower).to_bytes(4, "little"))
            name = os.path.basename(src)
            dry = run("repair", t, "--dry-run")
            check(f"{name} hidden {lower}: dry run lists them",
                  [f"record {len(records) - i} brought back" in dry.stdout for i in range(lower)],
                  [True] * lower)
            r = run("repair", t)
            check(f"{name} hidden {lower}: repaired", r.returncode, 1)
            check(f"{name} hidden {lower}: every record back",
                  json.loads(run("dump", t, "--json").stdout), records)
            check(f"{name} hidden {lower}: passes check", run("check", t).returncode, 0)
            check(f"{name} hidden {lower}: nothing more", run("repair", t).returncode, 0)
            hidden += 1
    check("hidden-record cases", hidden >= 20, True)

    # A record past the count that does not decode (a date of letters) stays hidden, and so
    # does what follows it; a partial last record stays in the copy only.
    d = tempfile.mkdtemp(dir=root)
    t = os.path.join(d, "h.dbf")
    run("create", t, "--fields", "NAME C(4), BORN D, N N(3)")
    run("append", t, *sum([["--set", f"NAME=r{i}, BORN=2020-01-0{i + 1}, N={i}"] for i in range(6)], []))
    with open(t, "r+b") as f:
        data = bytearray(f.read())
        header_len = data[8] | data[9] << 8
        rec_len = data[10] | data[11] << 8
        data[4] = 2
        bad = header_len + 4 * rec_len + 1 + 4  # record 5's BORN
        data[bad:bad + 8] = b"NOTADATE"
        f.seek(0)
        f.write(data[:-1] + data[header_len + 1:header_len + 4])  # a partial record at the end
        f.truncate()
    r = run("repair", t)
    check("bad hidden record: status", r.returncode, 1)
    check("bad hidden record: the good ones back",
          [x["NAME"] for x in json.loads(run("dump", t, "--json").stdout)],
          ["r0", "r1", "r2", "r3"])
    check("bad hidden record: stays hidden", "record 5 brought back" in r.stdout, False)

    # Mutated copies of real tables: repaired to a table that passes check, or refused.
    rng = random.Random(24)
    sources = [os.path.join(CORPUS, p) for p in
               ["dbd-xbase/t/test.dbf", "infused-dbf/dbase_30.dbf", "go-dbase/table/TEST.DBF",
                "oohg-samples/edit_extended/test1.dbf", "dbd-xbase/t/rooms.dbf"]]
    for i in range(150):
        d = tempfile.mkdtemp(dir=root)
        t = copy_table(sources[i % len(sources)], d)
        victims = [p for p in glob.glob(os.path.join(d, "*")) if not p.endswith(".orig")]
        target = rng.choice(victims)
        with open(target, "r+b") as f:
            data = bytearray(f.read())
            for _ in range(rng.randint(1, 6)):
                if data:
                    data[rng.randrange(min(len(data), 600))] = rng.randrange(256)
            if rng.random() < 0.2 and len(data) > 40:
                data = data[:rng.randrange(32, len(data))]
            f.seek(0)
            f.write(data)
            f.truncate()
        r = run("repair", t)
        what = f"mutated {os.path.basename(t)} #{i} ({os.path.basename(target)})"
        bad = "Sanitizer" in r.stderr or "runtime error" in r.stderr
        check(what + ": no crash", (r.returncode in (0, 1, 2), bad), (True, False))
        if r.returncode == 1:
            c = run("check", t)
            check(what + ": passes check after repair", (c.returncode, c.stdout), (0, c.stdout))
        if r.returncode == 2:
            check(what + ": says why", "not repaired" in r.stdout or r.stderr != "", True)

finish("kdbf repair")
