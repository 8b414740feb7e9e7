#!/usr/bin/env bash
# Writes the seeds of the table/memo and repair fuzzers into DIR (the first argument): for each
# table of the corpus of real tables (tests/corpus) up to 60,000 bytes, a 2-byte table length,
# the table, then its memo file (when one is beside it, its first 20,000 bytes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
/usr/bin/python3 - "$1" "$root/tests/corpus" <<'PY'
import os, struct, sys, glob
out, root = sys.argv[1], sys.argv[2]
for i, path in enumerate(sorted(glob.glob(root + "/**/*.[dD][bB][fF]", recursive=True))):
    data = open(path, "rb").read()
    if len(data) > 60000:
        continue
    memo = b""
    stem = os.path.splitext(path)[0]
    for ext in (".fpt", ".FPT", ".dbt", ".DBT"):
        if os.path.exists(stem + ext):
            memo = open(stem + ext, "rb").read()[:20000]
            break
    with open(os.path.join(out, "seed%03d" % i), "wb") as f:
        f.write(struct.pack("<H", len(data)) + data + memo)
PY
