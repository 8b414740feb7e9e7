#!/usr/bin/env bash
# Rebuilds the bundled sample tables from their CSV sources with the table inspector.
# usage: bash samples/make_samples.sh [path/to/kdbf]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kdbf=${1:-$here/../build/release/bin/kdbf}
rm -f "$here/customer.dbf" "$here/customer.fpt"
"$kdbf" create "$here/customer.dbf" --from "$here/customer.csv" \
  --fields "CUSTNO N(6), NAME C(30), CITY C(20), BALANCE N(12,2) NULL, SINCE D, ACTIVE L, NOTES M"
