#!/usr/bin/env bash
# The Windows zip from `cpack -G ZIP`: one folder quelbra-<version>-win64 holding quelbra.exe, the
# README, the plan's JSON keys and schema, and the licence followed by nlohmann/json's notice, and
# nothing else; and a quelbra.exe that needs no DLL of the compiler's
# runtime (libstdc++, libgcc, winpthread), which the zip does not carry.
#   windows_zip_test.sh BUILD_DIR
set -euo pipefail
build=$1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch" >/dev/null
zip="$scratch/quelbra-$version-win64.zip"
[ -f "$zip" ] || { echo "no $zip: $(ls "$scratch")" >&2; exit 1; }
folder="quelbra-$version-win64"
expected=$(printf '%s\n' "$folder/LICENSE.txt" "$folder/README.md" "$folder/plan-json.md" "$folder/plan.schema.json" \
  "$folder/quelbra.exe")
actual=$(cd "$scratch" && cmake -E tar tf "$zip" | grep -v '/$' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || { printf 'zip holds:\n%s\nexpected:\n%s\n' "$actual" "$expected" >&2; exit 1; }

source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
(cd "$scratch" && cmake -E tar xf "$zip")
for document in README.md doc/plan-json.md doc/plan.schema.json; do
  cmp -s "$source/$document" "$scratch/$folder/${document#doc/}" || { echo "$document differs in the zip" >&2; exit 1; }
done
cat "$source/LICENSE" - "$source/packaging/nlohmann-json-license.txt" <<<"" | cmp -s - "$scratch/$folder/LICENSE.txt" ||
  { echo "LICENSE.txt is not the licence and then nlohmann/json's notice" >&2; exit 1; }

objdump=$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$build/CMakeCache.txt")
if [ -n "$objdump" ] && [ -x "$objdump" ]; then
  runtime=$("$objdump" -p "$scratch/$folder/quelbra.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
    grep -iE '^lib(stdc\+\+|gcc|winpthread)' || true)
  [ -z "$runtime" ] || { echo "quelbra.exe needs DLLs that the zip lacks: $runtime" >&2; exit 1; }
fi
