#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need.
# Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev libgl-dev libsecret-1-dev fonts-liberation
  libcurl4-openssl-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev openssl ca-certificates
  clang clang-format libclang-rt-14-dev libexpat1-dev
  php-cli php-soap php-xml socat
  xvfb xauth
  dpkg-dev desktop-file-utils lintian
  dbus-daemon gnome-keyring libsecret-tools
  libqt6svg6 hicolor-icon-theme at-spi2-core python3-pyatspi
  libglib2.0-dev glib-networking gsettings-desktop-schemas libproxy1-plugin-webkit
)

# One query for all of them: a query per package costs seconds on every run.
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null | awk '$1 == "ii" {print $2}' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
