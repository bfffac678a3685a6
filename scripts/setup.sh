#!/usr/bin/env bash
# Installs the Debian packages the build needs. As root it runs apt-get; otherwise it prints
# the one command to run and fails. With --fuzz it also installs clang-16 and its sanitizer and
# libFuzzer runtimes, which only the fuzz build (-DWOBBLE_FUZZ=ON, tools/fuzz) uses.
set -euo pipefail
PACKAGES=(
  cmake g++ make pkg-config
  libbullet-dev librecast-dev libsdl2-dev libgles-dev libegl-dev libgl1-mesa-dri libglm-dev nlohmann-json3-dev
  libsqlite3-dev libcurl4-openssl-dev libssl-dev libstb-dev libtinygltf-dev
  libfreetype-dev libsdl2-mixer-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
)
[ "${1:-}" = "--fuzz" ] && PACKAGES+=(clang-16 libclang-rt-16-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Run:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
