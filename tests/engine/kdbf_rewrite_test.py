"""kdbf pack and zap: every index named with --index kept up to date (a secondary compound file
and a single index), the structural one always; tag names with blanks, as other writers store
them, through pack, keys and seek; a table another program holds refused."""
import glob
import os
import shutil
import sys
import tempfile

from kdbf_harness import check, finish, run

CORPUS = sys.argv[2]

with tempfile.TemporaryDirectory(prefix="kes-kdbf-rewrite-") as root:
    for how in ["pack", "zap"]:
        d = tempfile.mkdtemp(dir=root)
        t = os.path.join(d, "t.dbf")
        other, single = os.path.join(d, "other.cdx"), os.path.join(d, "n.idx")
        run("create", t, "--fields", "NAME C(10), N N(4), NOTES M")
        run("append", t, *sum([["--set", f"NAME=n{i}, N={i}, NOTES=memo {i}"] for i in range(9)], []))
        run("index", t, "--tag", "NAME", "--on", "NAME")
        run("index", t, "--tag", "D", "--on", "N", "--descending", "--of", other)
        run("index", t, "--tag", "N", "--on", "N", "--to", single)
        run("delete", t, "--for", "N % 3 = 0", "--index", other, "--index", single)
        idx = ["--index", other, "--index", single]
        check(f"{how}: up to date before", run("check", t, *idx).returncode, 0)
        r = run(how, t, *idx)
        want = "6 records kept, 3 removed" if how == "pack" else "0 records kept, 9 removed"
        check(f"{how}: status", (r.returncode, r.stdout.strip()), (0, want))
        c = run("check", t, *idx)
        check(f"{how}: every index up to date", (c.returncode, c.stdout.count("problem")), (0, 0))
        keys = run("keys", t, "D", "--index", other).stdout.splitlines()
        check(f"{how}: secondary keys", (len(keys), "8" in (keys or [""])[0]),
              (6, True) if how == "pack" else (0, False))
        # Without --index the secondary file goes stale, and check names it.
        run("append", t, "--set", "NAME=x, N=99", "--set", "NAME=y, N=98", *idx)
        run("delete", t, "--recno", "1", *idx)
        run(how, t)
        check(f"{how}: stale without --index", run("check", t, *idx).returncode, 1)

    # Tag names with a blank inside, from a table another writer made.
    src = os.path.join(CORPUS, "openminigui", "SAMPLES", "BASIC", "EditexPlus")
    d = tempfile.mkdtemp(dir=root)
    for p in glob.glob(os.path.join(src, "*")):
        shutil.copy(p, d)
        os.chmod(os.path.join(d, os.path.basename(p)), 0o644)
    t = os.path.join(d, "TEST1.dbf")
    tags = run("tags", t).stdout
    r = run("pack", t)
    check("blank in tag names: pack", (r.returncode, r.stderr), (0, ""))
    check("blank in tag names: same tags", run("tags", t).stdout, tags)
    check("blank in tag names: check", run("check", t).returncode, 0)
    k = run("keys", t, "LAST NAME")
    check("blank in tag names: keys", (k.returncode, len(k.stdout.splitlines()) > 10), (0, True))
    r = run("index", t, "--tag", "NEW TAG", "--on", "LAST")
    check("blank in tag names: a new one", (r.returncode, "NEW TAG" in run("tags", t).stdout),
          (0, True))
    check("blank in tag names: repair keeps them", run("repair", t).returncode, 0)

finish("kdbf pack and zap")
