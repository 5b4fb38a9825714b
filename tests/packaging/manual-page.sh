#!/bin/sh
# Checks a manual page as man and lintian see it: it renders without a
# warning, and it names every setting and environment variable that the
# given sources read, so that none goes undocumented.
#   manual-page.sh <page> [<source>...]
set -eu
page=$1
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>"$out" >/dev/null
if [ -s "$out" ]; then
  echo "$page: man warns:"; cat "$out"; exit 1
fi
[ $# -gt 0 ] || { echo "$page: renders cleanly"; exit 0; }
LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null | col -b >"$out"
# Settings are read as file.value("Key"), require, integer, password or the
# transport's read("Key", ...); the environment through getenv or as the
# settings file's override.
names=$(cat "$@" | grep -oE '(value|require|integer|password|read)\("[A-Za-z]+"|getenv\("[A-Z_]+"|defaultPath\("[A-Za-z]+", "[A-Z_]+"' |
        sed -E 's/.*"([A-Za-z_]+)"$/\1/' | sort -u)
[ -n "$names" ] || { echo "no settings found in $*"; exit 1; }
missing=0
for name in $names; do
  grep -qw -- "$name" "$out" || { echo "$page does not mention $name"; missing=1; }
done
[ "$missing" -eq 0 ] && echo "$page: renders cleanly and names $(echo "$names" | wc -l) settings and variables"
exit "$missing"
