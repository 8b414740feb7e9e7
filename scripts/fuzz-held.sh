#!/usr/bin/env bash
# Fails when a libFuzzer run (each LOG given) stopped checking for leaks. libFuzzer scans the
# heap after an input that ends with more allocations than frees, and gives up after a thousand
# of them: then something is kept from one input to the next (a process-wide table that grows,
# a cache), the run is slowed by the scans, and a real leak of a later input goes unseen.
set -euo pipefail
status=0
for log in "$@"; do
  if grep -q "libFuzzer disabled leak detection" "$log"; then
    echo "$log: libFuzzer stopped its leak check; inputs keep memory allocated from one to the next" >&2
    status=1
  fi
done
exit $status
