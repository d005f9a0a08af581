#!/usr/bin/env bash
# The man page passes mandoc's lint without a message and man renders it without a complaint.
#   man_page_test.sh MAN_PAGE (skipped, status 77, where mandoc is missing)
set -euo pipefail
page=$1
command -v mandoc >/dev/null || { echo "mandoc is not installed" >&2; exit 77; }
lint=$(mandoc -Tlint -W all "$page" 2>&1) || { echo "$lint" >&2; exit 1; }
[ -z "$lint" ] || { echo "$lint" >&2; exit 1; }
if command -v man >/dev/null; then
  complaints=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$complaints" ] || { echo "$complaints" >&2; exit 1; }
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'upgrade a game.s data files to release v4.7a' ||
    { echo "man -l does not show the page" >&2; exit 1; }
fi
