#!/usr/bin/env bash
# The layer check over a small tree with one fault of each kind (and includes that are allowed
# beside them): it must fail and name exactly the faults in layers.expected.
set -uo pipefail
here=$(dirname "$0")
out=$(python3 "$here/../../scripts/check-layers" "$here/layers" 2>/dev/null)
rc=$?
[ "$rc" -eq 1 ] || { echo "check-layers exited $rc, expected 1"; exit 1; }
diff <(echo "$out") "$here/layers.expected" || exit 1

# The include views that the build makes: views exposing layers they may not include, one
# lacking a layer it may include and one whose link leads elsewhere are each named.
views=$(mktemp -d)
trap 'rm -rf "$views"' EXIT
tree=$(cd "$here/layers" && pwd)
mkdir -p "$views/TK" "$views/jet" "$views/wizard"
for f in TK ZVN platform; do ln -sT "$tree/$f" "$views/TK/$f"; done
for f in jet platform; do ln -sT "$tree/$f" "$views/jet/$f"; done
for f in DAO TK ZVN jet platform wizard; do ln -sT "$tree/$f" "$views/wizard/$f"; done
rm "$views/wizard/jet" "$views/wizard/DAO"
ln -sT "$tree/TK" "$views/wizard/DAO"
out=$(python3 "$here/../../scripts/check-layers" --views "$views" "$here/layers" 2>/dev/null)
rc=$?
[ "$rc" -eq 1 ] || { echo "check-layers --views exited $rc, expected 1"; exit 1; }
diff <(echo "$out") - <<'END' || exit 1
TK: its include view exposes ZVN/, which it may not include
jet: its include view exposes platform/dao/, which it may not include
jet: its include view exposes platform/win/, which it may not include
wizard: its include view's DAO is not the tree's DAO/
END
