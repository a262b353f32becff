#!/usr/bin/env bash
# Installs, by Debian package name, everything the system needs to build, run and test.
# Only what is missing is installed; the package lists are refreshed once, when needed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang clang-format libclang-rt-dev lld
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libbullet-dev libvpx-dev vpx-tools qt6-base-dev qt6-translations-l10n
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libgbm1
  libstb-dev libtiff-dev glslang-tools libx11-dev libxfixes-dev
  shared-mime-info xvfb xauth fonts-noto-cjk python3
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
