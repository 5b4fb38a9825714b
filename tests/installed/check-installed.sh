#!/usr/bin/env bash
# Checks the installed packages: both menu entries validate, the manual
# pages are there, and the installed /usr/bin/Vindral, under the offscreen
# platform against the services that the installed vindral-demo starts,
# finds the address its window starts with (3840PA 102), and ends with its
# window (tests/desktop/exit-time.sh). The lookup is pressed by
# LookupDriver.cpp, preloaded into the program; what the window then shows
# is compared here.
#   tests/installed/check-installed.sh DRIVER.so
set -euo pipefail
driver=$(realpath -e "$1")
cd "$(dirname "$0")/../.."

for entry in vindral quillet; do
  desktop-file-validate "/usr/share/applications/$entry.desktop"
done
for file in bin/Vindral bin/Quillet share/icons/hicolor/scalable/apps/vindral.svg \
            share/icons/hicolor/scalable/apps/quillet.svg share/doc/vindral/README.md \
            share/doc/vindral/examples/Vindral.conf share/doc/vindral/examples/Quillet.conf \
            share/man/man1/Vindral.1.gz share/man/man1/Quillet.1.gz share/man/man1/vindral-demo.1.gz \
            bin/vindral-demo share/doc/vindral-demo/copyright; do
  [ -e "/usr/$file" ] || { echo "check-installed: /usr/$file is missing" >&2; exit 1; }
done

out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
QT_QPA_PLATFORM=offscreen timeout 120 \
  /usr/bin/vindral-demo env LD_PRELOAD="$driver" /usr/bin/Vindral >"$out" 2>&1 || status=$?
found=true
[ "$status" -eq 0 ] || found=false
# What the demo service knows of 3840PA 102, as the window shows it.
for line in "street: Stationsweg" "town: Heidebroek" "Heidebroek/Heidebroek Stationsweg 100 198"; do
  grep -qxF "$line" "$out" || found=false
done
if [ "$found" != true ]; then
  cat "$out" >&2
  echo "check-installed: the installed Vindral did not find 3840PA 102 (exit $status)" >&2
  exit 1
fi
sed -n '/^postcode: /,$p' "$out"
echo "check-installed: the installed Vindral found 3840PA 102 through the installed vindral-demo"

# The installed program ends with its window, as a desktop closes it.
exit_status=0
tests/desktop/exit-time.sh /usr/bin/Vindral /usr/bin/vindral-demo || exit_status=$?
case "$exit_status" in
  0) ;;
  77) echo "check-installed: exit time not measured (tools missing)" ;;
  *) echo "check-installed: the installed Vindral outlived its window" >&2; exit 1 ;;
esac
