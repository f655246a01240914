#!/usr/bin/env bash
# Runs a brenno (run under xvfb-run) and asks for the help of its file page with F1, as a
# user would: the help window must open at that page's topic.
set -u
brenno=$1
work=$(mktemp -d)
export HOME=$work XDG_CONFIG_HOME=$work/config ZV_REGISTRY_FILE=$work/registry QT_QPA_PLATFORM=xcb
"$brenno" & pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$work"' EXIT

w=$(timeout 30 xdotool search --sync --onlyvisible --name '^Zorvane to Access 7.5 $' | head -1) || exit 1
sleep 0.5
xdotool windowfocus --sync "$w" 2>/dev/null || true
xdotool key --window "$w" Return
sleep 0.5
xdotool key --window "$w" F1
if timeout 15 xdotool search --sync --onlyvisible --name '^Conversion Settings$' >/dev/null; then
  echo "brenno help: ok"
  exit 0
fi
echo "FAILED: no help window at the file page's topic"
exit 1
