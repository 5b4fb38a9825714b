#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need.
# Idempotent and quiet when everything is already there.
#   scripts/install-deps.sh          the native build
#   scripts/install-deps.sh --arm64  the native build, and the arm64 cross
#                                    build with qemu-user to run its tests
#   scripts/install-deps.sh --arm64-windows   the same, and the programs too
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev libgl-dev libsecret-1-dev fonts-liberation
  libcurl4-openssl-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev openssl ca-certificates
  clang clang-format clang-tidy libclang-rt-14-dev libexpat1-dev
  php-cli php-soap php-xml socat libsoap-lite-perl
  xvfb xauth xdotool openbox weston qt6-wayland imagemagick libx11-dev
  dpkg-dev desktop-file-utils lintian
  dbus-daemon gnome-keyring libsecret-tools
  libqt6svg6 hicolor-icon-theme at-spi2-core python3-pyatspi orca
  libglib2.0-dev glib-networking gsettings-desktop-schemas libproxy1-plugin-webkit libproxy-dev
)

# The cross build for 64-bit ARM: Debian's cross compiler, qemu-user to run
# what it builds, and the arm64 builds of the libraries the soapclient, soap
# and verzaanvraag libraries and their tests link (multiarch, beside the
# native ones); libubsan1 for the sanitizer's runtime, libcurl4 for the
# transport tests, which load it at run time.
# The programs need Qt for arm64 as well, and GLib for the headers of the
# desktop's proxy resolver and keyring (GIO itself is loaded at run time).
arm64=false
case "${1:-}" in
  --arm64 | --arm64-windows)
    arm64=true
    packages+=(
      g++-aarch64-linux-gnu qemu-user
      libpugixml-dev:arm64 libcurl4-openssl-dev:arm64 libssl-dev:arm64 libexpat1-dev:arm64
      libgtest-dev:arm64 libgmock-dev:arm64 libubsan1:arm64
    )
    ;;
esac
[ "${1:-}" = "--arm64-windows" ] && packages+=(qt6-base-dev:arm64 libglib2.0-dev:arm64)

# One query for all of them: a query per package costs seconds on every run.
# binary:Package names a foreign package's architecture (libssl-dev:arm64),
# and a native one's too when several may be installed; the native suffix
# is dropped to match the list.
native=$(dpkg --print-architecture)
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' "${packages[@]}" 2>/dev/null |
  awk -v suffix=":$native" '$1 == "ii" {sub(suffix "$", "", $2); print $2}' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
if $arm64 && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
