#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Quick when everything is there: apt-get runs only for missing packages.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  libboost-dev libboost-python1.74-dev libboost-numpy1.74-dev
  libboost-thread-dev libboost-system-dev libboost-chrono-dev
  libboost-filesystem-dev libboost-log-dev libboost-regex-dev
  libboost-serialization-dev libboost-iostreams-dev libboost-date-time-dev
  libboost-locale-dev
  libhdf5-dev libfftw3-dev zlib1g-dev libmuparserx-dev libeigen3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-dev python3-numpy python3-pytest
  python3-scipy python3-h5py python3-pyelftools binutils
  iproute2 nlohmann-json3-dev locales
  clang libclang-rt-14-dev lld
  flex bison libssl-dev faketime
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
