#!/usr/bin/env bash
# The program's writable objects are the few that hold the run's state, each named here: a new
# one is a decision, not an accident.
#   mutable_objects_test.sh PROGRAM (skipped, status 77, where objdump is missing)
set -euo pipefail
program=$1
command -v objdump >/dev/null || { echo "objdump is not installed" >&2; exit 77; }
allowed=(
  # the open-file tables: the directory's and the record files' registry
  "openFiles" "registry"
  # the terminal and console state
  "colourUsed" "colourInForce" "colourGivenBack" "rawMode" "rawModeSet" "rawModeWanted" "savedMode"
  "keyboardIsTerminal" "lostOutputError" "Output()::kind" "consoleMuted" "lineOpen"
  # the signal handlers' note that a stop was told
  "stopTold"
  # the key buffer
  "pending" "inputEnded"
  # the fault hook of the test build
  "faultHook"
  # the error trap's report of the first error
  "trapReport"
  # the system's Unicode locale, opened once for letter case
  "FoldedName(std::basic_string_view<char, std::char_traits<char> >)::unicode"
)
found=$(objdump -t -C "$program" | awk '$3 == "O" && ($4 == ".data" || $4 == ".bss")' |
        sed -n 's/.* quelbra::\(.*\)$/\1/p' | sed 's/\[abi:cxx11\]//g' | sed 's/^\((anonymous namespace)::\|os::\)*//' | sort -u)
unexpected=0
while IFS= read -r name; do
  [ -n "$name" ] || continue
  known=0
  for a in "${allowed[@]}"; do [ "$name" = "$a" ] && known=1; done
  [ $known = 1 ] || { echo "unexpected writable object: $name" >&2; unexpected=1; }
done <<< "$found"
exit $unexpected
