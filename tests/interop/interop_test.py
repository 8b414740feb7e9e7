"""Interop with independent readers: python3-dbfread and python3-dbf read the tables kdbf
writes, and kdbf reads the tables python3-dbf writes. Exit status 0 when every value agrees."""
import datetime
import decimal
import json
import os
import subprocess
import sys
import tempfile

import dbf
import dbfread

KDBF = sys.argv[1]
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def kdbf(*args):
    return subprocess.run([KDBF, *args], check=True, capture_output=True, text=True).stdout


ROWS = [
    ["Ada", "12.50", "1815-12-10", "T", "First line\r\nsecond line", "3"],
    ["Grace", "-7.25", "1906-12-09", "F", "", "-4"],
    ["Linus", "0", "", "T", "x" * 700, "0"],
]


def write_ours(directory, variant):
    csv = os.path.join(directory, f"ours_{variant}.csv")
    with open(csv, "w", newline="") as f:
        for r in ROWS:
            f.write(",".join('"' + c.replace('"', '""') + '"' for c in r) + "\n")
    path = os.path.join(directory, f"ours_{variant}.dbf")
    fields = "NAME C(10), AMOUNT N(10,2), BORN D, OK L, NOTES M, QTY N(4)"
    kdbf("create", path, "--fields", fields, "--from", csv, "--variant", variant)
    return path


def expected_row(r):
    born = datetime.date.fromisoformat(r[2]) if r[2] else None
    return {
        "NAME": r[0],
        "AMOUNT": float(r[1]),
        "BORN": born,
        "OK": r[3] == "T",
        "NOTES": r[4],
        "QTY": int(r[5]),
    }


def read_with_dbfread(path):
    table = dbfread.DBF(path, char_decode_errors="strict", load=True)
    return [dict(rec) for rec in table.records]


def read_with_dbf(path):
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    rows = []
    for rec in table:
        row = {}
        for name in table.field_names:
            v = rec[name]
            if isinstance(v, str):
                v = v.rstrip() if name.upper() != "NOTES" else v
            row[name.upper()] = v
        rows.append(row)
    table.close()
    return rows


def normalise(row):
    out = {}
    for k, v in row.items():
        if isinstance(v, decimal.Decimal):
            v = float(v)
        if isinstance(v, str) and k != "NOTES":
            v = v.rstrip()
        if v is None and k == "NOTES":
            v = ""
        if isinstance(v, (int, float)) and not isinstance(v, bool) and k in ("AMOUNT", "QTY"):
            v = float(v)
        out[k] = v
    return out


def test_ours_read_by_them(directory):
    for variant in ("newer", "older", "dbase"):
        path = write_ours(directory, variant)
        want = [normalise(expected_row(r)) for r in ROWS]
        got = [normalise(r) for r in read_with_dbfread(path)]
        check(f"dbfread reads our {variant} table", got, want)
        got = [normalise(r) for r in read_with_dbf(path)]
        check(f"python-dbf reads our {variant} table", got, want)


def test_newer_types_read_by_them(directory):
    csv = os.path.join(directory, "types.csv")
    with open(csv, "w") as f:
        f.write("Q,1,2001-03-05T13:45:30,1.25,12.3456\nNULL,-5,,0,-0.5\n")
    path = os.path.join(directory, "types.dbf")
    kdbf("create", path, "--fields", "S C(4) NULL, I I, T T, B B(2), Y Y", "--from", csv)
    # dbfread takes B for a dBASE memo field and ignores null flags.
    rows = [dict(r) for r in dbfread.DBF(path, ignore_missing_memofile=True)]
    for r in rows:
        r.pop("_NullFlags", None)
    check("dbfread reads I T B Y", rows, [
        {"S": "Q", "I": 1, "T": datetime.datetime(2001, 3, 5, 13, 45, 30), "B": 1.25,
         "Y": decimal.Decimal("12.3456")},
        {"S": "", "I": -5, "T": None, "B": 0.0, "Y": decimal.Decimal("-0.5")},
    ])
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    got = [[rec[n] for n in table.field_names] for rec in table]
    table.close()
    check("python-dbf reads the null", got[1][0] is dbf.Null or got[1][0] is None, True)
    check("python-dbf reads the values", [v for v in got[0][1:]],
          [1, datetime.datetime(2001, 3, 5, 13, 45, 30), 1.25, decimal.Decimal("12.3456")])


def test_theirs_read_by_us(directory):
    for kind, ext in (("db3", "dbt"), ("fp", "fpt"), ("vfp", "fpt")):
        path = os.path.join(directory, f"theirs_{kind}.dbf")
        layout = "name C(12); amount N(10,2); born D; ok L; notes M"
        table = dbf.Table(path, layout, dbf_type=kind)
        table.open(dbf.READ_WRITE)
        table.append(("Ada", 12.5, datetime.date(1815, 12, 10), True, "memo one"))
        table.append(("Grace", -7.25, datetime.date(1906, 12, 9), False, "memo " + "y" * 600))
        table.append(("Empty", 0, None, False, ""))
        dbf.delete(table[1])
        table.close()
        dump = json.loads(kdbf("dump", "--json", path))
        check(f"{kind}: record count", len(dump), 3)
        if len(dump) != 3:
            continue
        check(f"{kind}: names", [d["NAME"] for d in dump], ["Ada", "Grace", "Empty"])
        check(f"{kind}: amounts", [d["AMOUNT"] for d in dump], [12.5, -7.25, 0])
        check(f"{kind}: dates", [d["BORN"] for d in dump], ["1815-12-10", "1906-12-09", ""])
        check(f"{kind}: logicals", [d["OK"] for d in dump], [True, False, False])
        check(f"{kind}: memos", [d["NOTES"] for d in dump], ["memo one", "memo " + "y" * 600, ""])
        check(f"{kind}: deleted", [d["deleted"] for d in dump], [False, True, False])
        report = subprocess.run([KDBF, "check", path], capture_output=True, text=True)
        check(f"{kind}: check status", report.returncode, 0)


def main():
    with tempfile.TemporaryDirectory(prefix="kes-interop-") as directory:
        for test in (test_ours_read_by_them, test_newer_types_read_by_them, test_theirs_read_by_us):
            try:
                test(directory)
            except Exception as exc:  # a reader refusing a table is a failure too
                failures.append(f"{test.__name__}: {type(exc).__name__}: {exc}")
    for f in failures:
        print("FAIL", f)
    print("interop:", "ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
