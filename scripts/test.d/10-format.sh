#!/usr/bin/env bash
# Every C++ source and header of the project is formatted as .clang-format says; lists the files
# that are not (fix them with clang-format -i).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
bad=()
while IFS= read -r -d '' f; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done < <(git ls-files -z -- '*.cpp' '*.h' ':!tests/corpus')
if [ ${#bad[@]} -gt 0 ]; then
  echo "not formatted (clang-format -i): ${bad[*]}"
  exit 1
fi
echo "format: every C++ file formatted"
