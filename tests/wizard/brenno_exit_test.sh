#!/usr/bin/env bash
# Runs the real brenno on an X server (run under xvfb-run) and answers its windows with
# xdotool as a user would: the exit code of a cancelled wizard (0), of a finished one (1)
# and of one whose profile cannot be read (0, after its error box).
set -u
brenno=$1 sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config ZV_REGISTRY_FILE=$work/registry QT_QPA_PLATFORM=xcb
fails=0

# Waits for a window whose title matches, focuses it and sends keys.
answer() {
  local title=$1; shift
  local w
  w=$(timeout 30 xdotool search --sync --onlyvisible --name "$title" | head -1) || return 1
  sleep 0.5
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  xdotool key --window "$w" "$@"
}

expect_exit() {
  local what=$1 want=$2 pid=$3 got
  wait "$pid"; got=$?
  if [ "$got" != "$want" ]; then echo "FAILED: $what: exit $got, expected $want"; fails=$((fails + 1)); fi
}

# Cancel on the welcome page, confirmed.
"$brenno" & pid=$!
answer '^Zorvane to Access 7.5 $' Escape
answer 'Question$' alt+y
expect_exit "cancel" 0 $pid

# A profile: the dump is read and converted at once; Finish ends with 1.
cp "$sample" "$work/s.dmp"
printf '[Generic settings]\r\nsrc=%s\r\ndest=%s\r\nmode=0\r\n[MS Access settings]\r\ndestination format=2\r\n' \
  "$work/s.dmp" "$work/p.accdb" > "$work/p.vemk"
"$brenno" "$work/p.vemk" & pid=$!
timeout 30 bash -c "until [ -s '$work/p.accdb' ]; do sleep 0.2; done"
sleep 1
answer '^Zorvane to Access 7.5 $' Return
expect_exit "finish" 1 $pid
[ -s "$work/p.accdb" ] || { echo "FAILED: no database written"; fails=$((fails + 1)); }

# A quoted profile path keeps its quotes: not found, an error box, exit 0.
"$brenno" "\"$work/p.vemk\"" & pid=$!
answer '^Error$' Return
expect_exit "missing profile" 0 $pid

[ $fails -eq 0 ] && echo "brenno exit codes: ok"
exit $fails
