#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs the installed brenno (under xvfb-run):
# from bin/ it must find its help under share/, where nothing lies beside the program.
set -u
build=$1 check=$2 cmake=${3:-cmake}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
"$cmake" --install "$build" --prefix "$root/usr" >/dev/null || exit 1
[ ! -e "$root/usr/bin/brenno.chm" ] || { echo "FAILED: help installed beside the program"; exit 1; }
bash "$check" "$root/usr/bin/brenno"
