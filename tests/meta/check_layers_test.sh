#!/usr/bin/env bash
# The layer check over a small tree with one fault of each kind (and includes that are allowed
# beside them): it must fail and name exactly the faults in layers.expected.
set -uo pipefail
here=$(dirname "$0")
out=$(python3 "$here/../../scripts/check-layers" "$here/layers" 2>/dev/null)
rc=$?
[ "$rc" -eq 1 ] || { echo "check-layers exited $rc, expected 1"; exit 1; }
diff <(echo "$out") "$here/layers.expected" || exit 1
