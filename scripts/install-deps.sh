#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Tessarine need; with
# --bench also those of the benchmarks alone (the simulated network share of
# bench/share_speed.sh, the profilers); with --fixtures also those that only the fixture
# scripts need (LibreOffice and its Python bridge write the fixtures of
# scripts/fixtures/make_libreoffice_fixtures.py). Options may be combined. Does nothing when
# everything is present; uses sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libzip-dev zlib1g-dev libdeflate-dev libpugixml-dev libxlsxwriter-dev nettle-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2 xdg-utils xvfb xauth
  clang-14 libclang-rt-14-dev
  libimage-exiftool-perl libarchive-zip-perl python3-olefile python3-openpyxl
  python3-msoffcrypto-tool python3-xlrd python3-odf python3-pandas time
  desktop-file-utils appstream shared-mime-info groff-base dpkg-dev file fonts-noto-cjk lintian
  chromium
  libsqlite3-dev libpq-dev postgresql
)
for option in "$@"; do
  case "$option" in
    --bench) packages+=(fuse3 libfuse3-dev linux-perf valgrind) ;;
    --fixtures) packages+=(libreoffice-calc-nogui python3-uno) ;;
    *) echo "install-deps.sh: unknown option $option (--bench, --fixtures)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
