#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev libbullet-dev
  libglm-dev libturbojpeg0-dev libfmt-dev libsndfile1-dev portaudio19-dev libcli11-dev
  libegl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri
  libtinygltf-dev libstb-dev fonts-dejavu-core
  chromium python3-jsonschema python3-websocket espeak-ng libboost-dev
  clang-16 libclang-rt-16-dev ccache python3-scipy clang-format-16 clang-tidy-16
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

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
