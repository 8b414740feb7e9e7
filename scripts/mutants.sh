#!/usr/bin/env bash
# Plants one-line faults, one at a time, in a scratch copy of the tree and runs the tests after
# each, to show whether the tests would notice. The list holds places where a fault loses data
# or gives a wrong result: table writes and packs, index upkeep and seeks, the evaluator's
# arithmetic and field reading, backup, reindex and the window controls. Run by hand (it builds
# the tree once and again after every fault; expect the better part of an hour), never in CI.
# The scratch copy with its debug build takes about 6 GB under $TMPDIR (default /tmp) and is
# removed at the end, also when the run is interrupted.
#
#   scripts/mutants.sh [--list] [--only N[,N...]] [-L LABEL_REGEX] [-j JOBS] [--keep]
#
# --list prints the faults and stops; --only plants the numbered ones; -L runs only the CTest
# labels matching the regex; --keep leaves the scratch copy for a look. Prints one line per
# fault (caught, MISSED, or "does not build") and ends with status 1 when one was missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec python3 - "$root" "$@" <<'PYTHON'
import os
import shutil
import signal
import subprocess
import sys
import tempfile

# (file, the text as it stands (its first occurrence is changed), the fault, what it breaks)
FAULTS = [
    ("src/utility/core/user_backup.cpp",
     "copyFileSynced(from, temp)))) return false;\n        return s.ok();",
     "copyFileSynced(from, temp)))) return false;\n        return true;",
     "a backup whose copy failed, answered Continue, commits and says it succeeded"),
    ("src/engine/index/area_indexes.cpp",
     "r <= m_table->recordCount() && found == 0; ++r",
     "r < m_table->recordCount() && found == 0; ++r",
     "a UNIQUE value whose only other holder is the last record drops out of the tag"),
    ("src/engine/index/area_indexes.cpp",
     "if (c.recno() <= recno) return {};",
     "if (c.recno() >= recno) return {};",
     "a UNIQUE tag keeps a later record instead of the first holder of a value"),
    ("src/engine/index/index.cpp",
     "const bool unique = o.unique || settings.unique;",
     "const bool unique = o.unique;",
     "SET UNIQUE ON is ignored by INDEX ON"),
    ("src/engine/index/seek.cpp",
     "if (!settings.exact) compareLen = prefix + text.size();",
     "if (settings.exact) compareLen = prefix + text.size();",
     "SEEK of a text compares the wrong length for SET EXACT"),
    ("src/utility/core/reindex.cpp",
     "req.descending = d.descend;",
     "req.descending = false;",
     "a DESCENDING definition is rebuilt ascending"),
    ("src/engine/table/deleted_records.cpp",
     "if (block[static_cast<std::size_t>(j) * recLen] == dbf::kDeleted) {",
     "if (block[static_cast<std::size_t>(j) * recLen] != dbf::kDeleted) {",
     "the deleted records are the live ones: a pack keeps what it should drop"),
    ("src/engine/table/pack_files.cpp",
     'if (line == "END") {',
     'if (line == "END" && false) {',
     "a complete rewrite marker is taken for a torn one: old and new files stay mixed"),
    ("src/engine/table/table_write.cpp",
     "d.recno = m_recno;",
     "(void)m_recno;",
     "a failed change leaves the record pointer where the change moved it"),
    ("src/engine/dbf/field_codec.cpp",
     "return f.nullBit >= 0 && bitOf(record, l, f.nullBit);",
     "return false;",
     "null fields read as values"),
    ("src/engine/base/field_bytes.h",
     "return c == 'T' || c == 't' || c == 'Y' || c == 'y';",
     "return c == 'T' || c == 't';",
     "a logical field holding Y reads false"),
    ("src/engine/expr/number_rules.h",
     "return resultDecimals(a + b);",
     "return resultDecimals(std::max(a, b));",
     "a product carries too few decimals"),
    ("src/engine/expr/number_rules.h",
     "std::copysign(HUGE_VAL, x)",
     "HUGE_VAL",
     "a negative number divided by zero is positive"),
    ("src/engine/expr/number_rules.h",
     "if (r != 0 && ((r < 0) != (y < 0))) r += y;",
     "if (r != 0 && ((r < 0) == (y < 0))) r += y;",
     "% gives the remainder the wrong sign"),
    ("src/engine/expr/func_text.cpp",
     "!intArg(args[1], start) || start < 1) return badArgument();",
     "!intArg(args[1], start) || start < 0) return badArgument();",
     "SUBSTR with start 0 answers text instead of an error"),
    ("src/ui/controls/checkboxes.cpp",
     "if (position >= 1 && position <= all.size()) control = all[position - 1];",
     "if (position >= 1 && position < all.size()) control = all[position - 1];",
     "a check-box group's last position reads no value"),
]


def run(cmd, cwd, log):
    with open(log, "w") as out:
        return subprocess.run(cmd, cwd=cwd, stdout=out, stderr=subprocess.STDOUT).returncode


def main():
    root = sys.argv[1]
    args = sys.argv[2:]
    only, labels, jobs, keep = None, None, "6", False
    while args:
        a = args.pop(0)
        if a == "--list":
            for n, (path, _, _, what) in enumerate(FAULTS, 1):
                print(f"{n:3}  {path}: {what}")
            return 0
        if a == "--only":
            only = {int(x) for x in args.pop(0).split(",")}
        elif a == "-L":
            labels = args.pop(0)
        elif a == "-j":
            jobs = args.pop(0)
        elif a == "--keep":
            keep = True
        else:
            print(f"unknown argument {a}", file=sys.stderr)
            return 2

    scratch = tempfile.mkdtemp(prefix="kes-mutants-")
    # A run stopped with SIGTERM cleans up as one stopped with ^C does.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    try:
        return prepare_and_plant(root, scratch, labels, jobs, only)
    finally:
        if keep:
            print(f"kept: {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)


def prepare_and_plant(root, scratch, labels, jobs, only):
    tree = os.path.join(scratch, "tree")
    shutil.copytree(root, tree, symlinks=True,
                    ignore=shutil.ignore_patterns("build", ".git"))
    env = dict(os.environ, CCACHE_BASEDIR=tree, CCACHE_NOHASHDIR="1",
               QT_QPA_PLATFORM="offscreen")
    os.environ.update(env)
    build = ["cmake", "--build", "--preset", "debug", "-j", jobs]
    test = ["ctest", "--preset", "debug", "-j", jobs, "--stop-on-failure", "--timeout", "600"]
    if labels:
        test += ["-L", labels]
    print(f"scratch copy: {tree}")
    if run(["cmake", "--preset", "debug"], tree, os.path.join(scratch, "configure.log")) != 0:
        print("the scratch copy does not configure; see configure.log")
        return 2
    if run(build, tree, os.path.join(scratch, "build.log")) != 0:
        print("the scratch copy does not build as it stands; see build.log")
        return 2
    if run(test, tree, os.path.join(scratch, "test.log")) != 0:
        print("the tests fail before any fault is planted; see test.log")
        return 2

    return plant(tree, scratch, build, test, only)


def plant(tree, scratch, build, test, only):
    missed = 0
    for n, (path, old, new, what) in enumerate(FAULTS, 1):
        if only and n not in only:
            continue
        file = os.path.join(tree, path)
        with open(file) as f:
            text = f.read()
        if old not in text:
            print(f"{n:3}  not planted (the text is no longer in {path}): {what}")
            missed += 1
            continue
        with open(file, "w") as f:
            f.write(text.replace(old, new, 1))
        try:
            if run(build, tree, os.path.join(scratch, f"build-{n}.log")) != 0:
                verdict = "does not build"
            elif run(test, tree, os.path.join(scratch, f"test-{n}.log")) != 0:
                verdict = "caught"
            else:
                verdict = "MISSED"
                missed += 1
        finally:
            with open(file, "w") as f:
                f.write(text)
        print(f"{n:3}  {verdict:15} {path}: {what}", flush=True)
    print(f"{missed} fault(s) not caught" if missed else "every fault was caught")
    return 1 if missed else 0


sys.exit(main())
PYTHON
