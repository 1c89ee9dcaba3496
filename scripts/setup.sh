#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages. When all of them
# are present it changes nothing and asks no package index.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  clang clang-format libclang-rt-14-dev
  libsdl2-dev libglew-dev libgl-dev libgl1-mesa-dri mesa-utils
  libimgui-dev libopenal-dev libasound2-dev libsndfile1-dev libstb-dev nlohmann-json3-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev liblzma-dev libzip-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsecret-1-dev fonts-dejavu-core
  libx11-dev xvfb xauth xdotool dbus gnome-keyring python3 websockify python3-websockets zip unzip openssl ca-certificates lame
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
