#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Quick when everything is there: apt-get runs only for missing packages.
# Another install may hold the package manager's locks (a fresh machine
# often runs its daily update right after boot): apt-get then waits for
# them, up to QV_APT_LOCK_WAIT seconds (ten minutes) in all, and gives up
# naming the lock and its holder. QV_APT_LOCKS lists the lock files.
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

read -r -a locks <<< "${QV_APT_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock}"
lock_wait=${QV_APT_LOCK_WAIT:-600}

# The holder of a lock file as "process PID (NAME)"; nothing when no
# process holds it. apt and dpkg take fcntl locks, other tools flock
# locks: /proc/locks lists both, by device and inode.
lock_holder() {
  local major minor inode pid name
  read -r major minor inode < <(stat -L -c '%Hd %Ld %i' "$1" 2>/dev/null) || return 0
  pid=$(awk -v file="$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")" \
    '$2 != "->" && $6 == file { print $5; exit }' /proc/locks)
  if [ -z "$pid" ]; then
    return 0
  fi
  if [ "$pid" = "-1" ]; then
    echo "an unknown process"
    return 0
  fi
  name=$(cat "/proc/$pid/comm" 2>/dev/null || echo "?")
  echo "process $pid ($name)"
}

# Centiseconds since boot. Bash's SECONDS ticks with the wall clock's whole
# seconds, so a wait timed by it could end up to a second early, and a
# clock set at boot would cut it short or stretch it by the step.
uptime_cs() {
  local up _
  read -r up _ < /proc/uptime
  echo $((10#${up/./}))
}

# Waits until no lock is held, saying which one it waits for; past the
# deadline it fails naming the lock and its holder.
wait_for_locks() {
  local lock holder told=""
  while :; do
    holder=""
    for lock in "${locks[@]}"; do
      holder=$(lock_holder "$lock")
      if [ -n "$holder" ]; then
        break
      fi
    done
    if [ -z "$holder" ]; then
      return 0
    fi
    if [ "$(uptime_cs)" -ge "$deadline" ]; then
      echo "install-deps.sh: gave up after ${lock_wait} s waiting for the package manager's lock" \
        "$lock, held by $holder. Run the command again once that install has finished." >&2
      exit 1
    fi
    if [ "$told" != "$lock $holder" ]; then
      echo "Waiting for the package manager's lock $lock, held by $holder" \
        "(another install, perhaps the daily update); waiting up to $lock_wait s in all." >&2
      told="$lock $holder"
    fi
    sleep 1
  done
}

# apt-get once the locks are free; apt-get's own lock wait covers an
# install that starts in between.
apt_get() {
  wait_for_locks
  local left=$(((deadline - $(uptime_cs)) / 100))
  if [ "$left" -lt 0 ]; then left=0; fi
  $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$left" "$@"
}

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
  deadline=$(($(uptime_cs) + lock_wait * 100))
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
