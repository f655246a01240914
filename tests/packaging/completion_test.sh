#!/usr/bin/env bash
# Tab completion of tollard's options, as readline hands the words over: with "=" as a
# word break (bash's default) the value comes as a word of its own after a "=" word.
set -u
source "$1"
fails=0
check() {
  local want=$1; shift
  COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
  _tollard tollard "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$want" ]; then echo "FAILED: '$*' gives '$got', expected '$want'"; fails=$((fails + 1)); fi
}
#     expected                        words up to the cursor
check "--acc_ver="                    tollard --acc
check "--silent --skip_idx --src="    tollard --s
check "--tab_def --tab_file="         tollard --src=x.dmp --tab
check "0 1 2"                         tollard --acc_ver =
check "2"                             tollard --acc_ver = 2
check "0 1 2 3"                       tollard --mode =
check ""                              tollard --mode = 7
check "--mode=3"                      tollard --mode=3
check ""                              tollard --silent = x
mkdir -p "${TMPDIR:-/tmp}/tollard-compl.$$" && touch "${TMPDIR:-/tmp}/tollard-compl.$$/hr.dmp"
check "${TMPDIR:-/tmp}/tollard-compl.$$/hr.dmp"  tollard --src = "${TMPDIR:-/tmp}/tollard-compl.$$/h"
rm -rf "${TMPDIR:-/tmp}/tollard-compl.$$"
[ $fails -eq 0 ] && echo "completion: ok"
exit $fails
