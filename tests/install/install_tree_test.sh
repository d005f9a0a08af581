#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR under two prefixes and checks the tree: exactly the
# program, its man page, the README and the copyright, and an installed program that upgrades a
# game directory.
#   install_tree_test.sh BUILD_DIR
set -euo pipefail
build=$1
source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for prefix in /usr/local /usr; do
  destdir="$scratch/root${prefix//\//-}"
  DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix" >/dev/null
  root="$destdir$prefix"
  expected=$(printf '%s\n' bin/quelbra share/doc/quelbra/README.md share/doc/quelbra/copyright \
    share/doc/quelbra/plan-json.md share/doc/quelbra/plan.schema.json share/man/man1/quelbra.1)
  actual=$(cd "$destdir" && find . -type f -o -type l | sed "s|^\.$prefix/||" | LC_ALL=C sort)
  [ "$actual" = "$expected" ] || fail "installed under $prefix:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
  [ -x "$root/bin/quelbra" ] || fail "$root/bin/quelbra is not executable"
  for document in README.md doc/plan-json.md doc/plan.schema.json; do
    cmp -s "$source/$document" "$root/share/doc/quelbra/${document#doc/}" || fail "$document differs"
  done
  head -n 1 "$root/share/man/man1/quelbra.1" | grep -q "^\.TH QUELBRA 1 .*\"quelbra $version\"" ||
    fail "man page header: $(head -n 1 "$root/share/man/man1/quelbra.1")"
  # The copyright file carries every line of the licence and of nlohmann/json's notice, each in a
  # paragraph of its own.
  copyright="$root/share/doc/quelbra/copyright"
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$copyright" ||
    fail "copyright is not in the machine-readable format"
  for license in LICENSE packaging/nlohmann-json-license.txt; do
    copyrights=$(sed -n 's/^Copyright (c) //p' "$source/$license")
    paragraph=$(awk -v first="$(head -n 1 <<<"$copyrights")" \
      '/^$/ { if (found) exit; text = ""; next } { text = text $0 "\n" } index($0, first) { found = 1 }
       END { if (found) printf "%s", text }' "$copyright")
    [ -n "$paragraph" ] || fail "copyright has no paragraph of $license"
    while IFS= read -r line; do
      [ -z "$line" ] || [ "$line" = "$(head -n 1 "$source/$license")" ] ||
        grep -qF -- "${line#Copyright (c) }" <<<"$paragraph" || fail "copyright lacks, of $license: $line"
    done <"$source/$license"
  done
done

# The installed program does its work: a piped upgrade of a small v4.4a game directory.
game="$scratch/game"
"$build/make-game-dir" "$game" --records 3 >/dev/null
output=$(cd "$game" && printf 'Y1' | "$scratch/root-usr-local/usr/local/bin/quelbra")
grep -q '^Data files converted/created to v4.7a\.$' <<<"$output" || fail "installed program: $output"
[ -f "$game/users.bkp" ] || fail "installed program left no users.bkp"
