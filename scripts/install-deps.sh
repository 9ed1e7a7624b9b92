#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config
  qt6-base-dev qt6-multimedia-dev libusb-1.0-0-dev libsodium-dev libchm-dev
  libacl1-dev libattr1-dev strace
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-ipafont-gothic
  binutils srecord poppler-utils unrtf
  lua5.4 liblua5.4-dev flashrom
  clang libclang-rt-14-dev
  xvfb xauth xdotool xclip openbox imagemagick x11-utils x11-xserver-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
