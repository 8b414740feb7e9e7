"""The inspector's commands that change records: append (--set, --from CSV), replace, delete and
recall by record number or condition, on a shared table whose index must stay right, with the
engine's messages and exit status 1 on failure."""
import fcntl
import json
import os
import subprocess
import sys
import tempfile

from kdbf_harness import KDBF, check, finish, run


def rows(table):
    return [(r["recno"], r["deleted"], r["NAME"], r["AMOUNT"]) for r in
            json.loads(run("dump", table, "--json").stdout)]


def keys(table, tag):
    return [line.split()[0] for line in run("keys", table, tag).stdout.splitlines()]


with tempfile.TemporaryDirectory(prefix="kes-kdbf-change-") as d:
    t = os.path.join(d, "t.dbf")
    check("create", run("create", t, "--fields", "NAME C(20), AMOUNT N(10,2), BORN D NULL")
          .returncode, 0)
    check("index", run("index", t, "--tag", "NAME", "--on", "UPPER(NAME)").returncode, 0)

    r = run("append", t, "--set", 'NAME="Smith, John", AMOUNT=12.5',
            "--set", "NAME=adams, AMOUNT=3, BORN=1990-02-03")
    check("append --set", (r.returncode, r.stdout), (0, "2 records appended\n"))
    csv = os.path.join(d, "in.csv")
    with open(csv, "w") as f:
        f.write("AMOUNT,NAME\n7,Zed\n8,Brown\n")  # columns by name, not in field order
    check("append --from", run("append", t, "--from", csv).returncode, 0)
    check("after appends", rows(t), [(1, False, "Smith, John", 12.5), (2, False, "adams", 3.0),
                                     (3, False, "Zed", 7.0), (4, False, "Brown", 8.0)])
    check("tag order after appends", keys(t, "NAME"), ["2", "4", "1", "3"])

    r = run("replace", t, "--for", "AMOUNT > 5", "--set", "AMOUNT=99.25")
    check("replace --for", (r.returncode, r.stdout), (0, "3 records replaced\n"))
    r = run("replace", t, "--recno", "3", "--set", "NAME=Aaron")
    check("replace --recno", r.returncode, 0)
    check("tag follows a replaced key", keys(t, "NAME"), ["3", "2", "4", "1"])
    check("delete", run("delete", t, "--for", "UPPER(NAME) = 'ADAMS'").returncode, 0)
    check("delete --recno", run("delete", t, "--recno", "4").returncode, 0)
    check("recall", run("recall", t, "--recno", "4").returncode, 0)
    check("after changes", rows(t), [(1, False, "Smith, John", 99.25), (2, True, "adams", 3.0),
                                     (3, False, "Aaron", 99.25), (4, False, "Brown", 99.25)])
    check("check after changes", run("check", t).returncode, 0)

    # Failures: the engine's message, status 1, nothing half-written into the record.
    for what, args, message in [
        ("unknown field", ["replace", t, "--recno", "1", "--set", "NOPE=1"], "'NOPE' is not found"),
        ("bad number", ["replace", t, "--recno", "1", "--set", "AMOUNT=abc"], "Data type mismatch"),
        ("record beyond", ["delete", t, "--recno", "9"], "Record is out of range"),
        ("bad condition", ["recall", t, "--for", "AMOUNT >"], "Syntax error"),
        ("missing table", ["append", os.path.join(d, "no.dbf"), "--set", "NAME=x"], "does not exist"),
        ("no pair", ["append", t, "--set", "NAME"], "FIELD=VALUE"),
    ]:
        r = run(*args)
        check(what + ": status", r.returncode, 1)
        check(what + ": message", message in r.stderr, True)
    for what, args in [("replace without scope", ["replace", t, "--set", "NAME=x"]),
                       ("both scopes", ["delete", t, "--recno", "1", "--for", ".T."]),
                       ("append without values", ["append", t])]:
        check(what, run(*args).returncode, 2)
    check("failed replace left the record", rows(t)[0], (1, False, "Smith, John", 99.25))

    # Two writers at once on the shared table: no record lost, the index complete.
    sets = lambda who: sum([["--set", f"NAME={who}{i:02d}, AMOUNT={i}"] for i in range(25)], [])
    procs = [subprocess.Popen([KDBF, "append", t, *sets(who)], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True) for who in ("P", "Q")]
    for p in procs:
        out, err = p.communicate(timeout=60)
        check("parallel append", (p.returncode, err), (0, ""))
    check("records after parallel appends", len(rows(t)), 54)
    check("keys after parallel appends", len(keys(t, "NAME")), 54)
    check("check after parallel appends", run("check", t).returncode, 0)

    # --exclusive is refused while another program has the table open shared (the read lock
    # on the open-mode byte other engines take); shared changes go on.
    with open(t, "rb") as user:
        fcntl.lockf(user, fcntl.LOCK_SH, 1, 0x7FFFFFFF)
        r = run("delete", t, "--recno", "1", "--exclusive")
        shared = run("delete", t, "--recno", "1")
        fcntl.lockf(user, fcntl.LOCK_UN, 1, 0x7FFFFFFF)
    check("exclusive refused while shared in use", (r.returncode, "in use" in r.stderr),
          (1, True))
    check("shared change beside another user", shared.returncode, 0)

finish("kdbf change commands")
