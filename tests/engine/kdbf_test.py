"""The table inspector's commands end to end: create from CSV, info/dump/check in both output
forms, pack, exit statuses, and check on the damaged corpus tables."""
import json
import os
import shutil
import sys
import tempfile

from kdbf_harness import check, failures, run

CORPUS = sys.argv[2]


with tempfile.TemporaryDirectory(prefix="kes-kdbf-") as d:
    csv = os.path.join(d, "in.csv")
    with open(csv, "w") as f:
        f.write('NAME,AMOUNT,BORN,NOTES\n"Smith, J",1.5,2001-03-05,"say ""hi"""\nLee,NULL,,\n')
    table = os.path.join(d, "t.dbf")
    r = run("create", table, "--fields", "NAME C(10), AMOUNT N(8,2) NULL, BORN D, NOTES M",
            "--from", csv)
    check("create status", r.returncode, 0)
    info = json.loads(run("info", table, "--json").stdout)
    check("info records", info["records"], 2)
    check("info fields", [f["name"] for f in info["fields"]], ["NAME", "AMOUNT", "BORN", "NOTES"])
    check("info nullable", info["fields"][1]["nullable"], True)
    check("info memo block size", info["memo"]["blockSize"], 64)
    dump = json.loads(run("dump", table, "--json").stdout)
    check("dump values", dump, [
        {"recno": 1, "deleted": False, "NAME": "Smith, J", "AMOUNT": 1.5, "BORN": "2001-03-05",
         "NOTES": 'say "hi"'},
        {"recno": 2, "deleted": False, "NAME": "Lee", "AMOUNT": None, "BORN": "", "NOTES": ""},
    ])
    check("check ok", run("check", table).returncode, 0)
    check("pack", run("pack", table).returncode, 0)
    check("usage error", run("create", table).returncode, 2)
    check("unknown command", run("nosuch").returncode, 2)
    check("missing table", run("info", os.path.join(d, "none.dbf")).returncode, 1)
    bad = run("create", os.path.join(d, "b.dbf"), "--fields", "X Q")
    check("bad field list status", bad.returncode, 1)

    # A table cut short: check lists the problem and answers 1.
    cut = os.path.join(d, "cut.dbf")
    shutil.copy(table, cut)
    with open(cut, "r+b") as f:
        f.truncate(os.path.getsize(cut) - 20)
    shutil.copy(os.path.join(d, "t.fpt"), os.path.join(d, "cut.fpt"))
    report = json.loads(run("check", cut, "--json").stdout)
    check("cut: ok flag", report["ok"], False)
    check("cut: status", run("check", cut).returncode, 1)
    check("cut: info refuses", run("info", cut).returncode, 1)

damaged = os.path.join(CORPUS, "damaged", "infused-dbf")
for name in sorted(os.listdir(damaged)):
    if name.endswith(".dbf"):
        check(f"check {name}", run("check", os.path.join(damaged, name)).returncode, 1)

for f in failures:
    print("FAIL", f)
print("kdbf:", "ok" if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)
