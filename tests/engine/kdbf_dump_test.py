"""kdbf dump as a database shell's user expects it (--for, --fields, --order with SET DELETED,
--csv read back by create --from to the same values), dump past an unreadable memo, check's
escaping of bytes that are not UTF-8, --set keeping memo text as given, and the CSV reader's
errors."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from kdbf_harness import KDBF, check, finish, run

CORPUS = sys.argv[2]


def rows(*args):
    r = run("dump", *args, "--json")
    return json.loads(r.stdout) if r.returncode == 0 else r.stderr


with tempfile.TemporaryDirectory(prefix="kes-kdbf-dump-") as d:
    # A table of every kind of value a CSV must carry, written out and read back.
    t = os.path.join(d, "t.dbf")
    fields = "NAME C(12), AMOUNT N(10,2) NULL, BORN D, OK L, NOTES M, RATE B, STAMP T"
    run("create", t, "--fields", fields)
    values = [
        'NAME="Smith, J", AMOUNT=1.5, BORN=2001-03-05, OK=T, NOTES="say ""hi""", RATE=0.125',
        'NAME="NULL", AMOUNT=NULL, OK=F, NOTES=" two\nlines ", STAMP=2020-02-29 13:14:15',
        'NAME=" lead", AMOUNT=-3, NOTES=',
    ]
    check("fixture", run("append", t, *sum([["--set", v] for v in values], [])).returncode, 0)
    csv = run("dump", t, "--csv")
    check("csv status", csv.returncode, 0)
    raw = subprocess.run([KDBF, "dump", t, "--csv"], capture_output=True).stdout
    check("csv header and line ends", raw.split(b"\r\n")[:2],
          [b"NAME,AMOUNT,BORN,OK,NOTES,RATE,STAMP", b'"Smith, J",1.50,2001-03-05,T,"say ""hi""",0.125,'])
    src = os.path.join(d, "out.csv")
    with open(src, "w", newline="") as f:
        f.write(csv.stdout)
    back = os.path.join(d, "back.dbf")
    r = run("create", back, "--fields", fields, "--from", src)
    check("csv read back: status", (r.returncode, r.stderr), (0, ""))
    check("csv read back: same values", rows(back), rows(t))
    check("csv: null and the text NULL differ", [x["NAME"] for x in rows(back)][1], "NULL")
    check("csv: memo blanks and line breaks kept", rows(back)[1]["NOTES"], " two\nlines ")

    # --for, --fields, --order, --deleted.
    s = os.path.join(d, "s.dbf")
    run("create", s, "--fields", "NAME C(8), N N(3)")
    run("append", s, *sum([["--set", f"NAME={n}, N={i}"] for i, n in
                           enumerate(["delta", "alpha", "echo", "bravo", "charlie"])], []))
    run("index", s, "--tag", "NAME", "--on", "NAME")
    run("delete", s, "--recno", "3")
    for what, args, want in [
        ("record order", [], ["delta", "alpha", "echo", "bravo", "charlie"]),
        ("--order", ["--order", "NAME"], ["alpha", "bravo", "charlie", "delta", "echo"]),
        ("--order, deleted left out", ["--order", "NAME", "--deleted", "on"],
         ["alpha", "bravo", "charlie", "delta"]),
        ("--deleted alone", ["--deleted", "on"], ["delta", "alpha", "bravo", "charlie"]),
        ("--for", ["--for", "N >= 2"], ["echo", "bravo", "charlie"]),
        ("--for with --order", ["--for", "N >= 2", "--order", "NAME"], ["bravo", "charlie", "echo"]),
    ]:
        got = rows(s, *args)
        check(f"dump {what}", [x["NAME"] for x in got] if isinstance(got, list) else got, want)
    check("--fields", rows(s, "--fields", "N, NAME")[0], {"recno": 1, "deleted": False, "N": 0,
                                                          "NAME": "delta"})
    check("--fields csv", run("dump", s, "--csv", "--fields", "N").stdout.split("\n")[:3],
          ["N", "0", "1"])
    for what, args in [("unknown field", ["--fields", "NOPE"]), ("unknown tag", ["--order", "NOPE"]),
                       ("bad condition", ["--for", "N >"])]:
        check(f"dump {what}: fails", run("dump", s, *args).returncode, 1)
    check("dump --deleted maybe: usage", run("dump", s, "--deleted", "maybe").returncode, 2)

    # A memo file cut short: every record still dumped, the unreadable values marked.
    m = tempfile.mkdtemp(dir=d)
    for ext in ("dbf", "fpt"):
        shutil.copy(os.path.join(CORPUS, "infused-dbf", "dbase_30." + ext), m)
        os.chmod(os.path.join(m, "dbase_30." + ext), 0o644)
    fpt = os.path.join(m, "dbase_30.fpt")
    os.truncate(fpt, os.path.getsize(fpt) // 2)
    t30 = os.path.join(m, "dbase_30.dbf")
    r = run("dump", t30, "--json")
    got = json.loads(r.stdout)
    marked = [x["recno"] for x in got for k, v in x.items() if isinstance(v, dict)]
    check("bad memo: every record", (r.returncode, len(got)), (1, 34))
    check("bad memo: marked, and named on stderr",
          (len(marked) > 0, f"record {marked[0]} field" in r.stderr if marked else False),
          (True, True))
    text = run("dump", t30).stdout
    check("bad memo: text form too", ("<unreadable: " in text, "\n34 " in text), (True, True))

    # check shows key bytes that are not UTF-8 as \xNN, so two keys that differ look different.
    k = os.path.join(d, "k.dbf")
    run("create", k, "--fields", "NAME C(8)", "--codepage", "1252")
    run("append", k, "--set", "NAME=ZOÉ")  # UTF-8 in, 0xC9 on file
    run("index", k, "--tag", "NAME", "--on", "NAME")
    with open(k, "r+b") as f:
        data = bytearray(f.read())
        at = data.index(b"ZO\xc9")
        data[at + 2] = 0xE9
        f.seek(0)
        f.write(data)
    c = run("check", k)
    check("escaped keys", ("\\xc9" in c.stdout, "\\xe9" in c.stdout), (True, True))
    cj = json.loads(run("check", k, "--json").stdout)
    check("escaped keys (json)", any("\\xc9" in p for p in cj["problems"]), True)

    # --set: a memo as given, a character value trimmed only as its width needs.
    w = os.path.join(d, "w.dbf")
    run("create", w, "--fields", "CODE C(3), NOTES M")
    memo = "x" * 4799 + " "
    r = run("append", w, "--set", f"CODE=ab , NOTES={memo}", "--set", "CODE=abc   , NOTES= lead")
    check("--set: status", r.returncode, 0)
    got = rows(w)
    check("--set: memo kept whole", [len(x["NOTES"]) for x in got], [4800, 5])
    check("--set: memo's blanks", got[1]["NOTES"], " lead")
    check("--set: character values", [x["CODE"] for x in got], ["ab", "abc"])
    r = run("append", w, "--set", "CODE=abcd")
    check("--set: too long for the width", r.returncode == 0 and rows(w)[-1]["CODE"], "abc")

    # The CSV reader: a quoted cell left open is an error naming the line; a BOM is skipped.
    for what, text, want in [
        ("open quote", 'NAME\n"never closed\n', 1),
        ("bom", '\ufeffNAME\nx\n', 0),
        ("blank lines and CR", 'NAME\r\n\r\na\rb\n\n', 0),
    ]:
        p = os.path.join(d, "c.csv")
        with open(p, "w", encoding="utf-8", newline="") as f:
            f.write(text)
        out = os.path.join(tempfile.mkdtemp(dir=d), "c.dbf")
        r = run("create", out, "--fields", "NAME C(20)", "--from", p)
        check(f"csv {what}: status", r.returncode, want)
        if want == 1:
            check(f"csv {what}: says where", "line 2" in r.stderr, True)
    check("csv: blank lines and CR rows", [x["NAME"] for x in rows(out)], ["a", "b"])

finish("kdbf dump")
