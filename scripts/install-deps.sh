#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, run and test.
# Idempotent: only missing packages are installed. Run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libopencv-dev
  libsodium-dev
  xvfb xauth fonts-nanum
  iproute2 util-linux
  clang libclang-rt-14-dev clang-format
  libtiff-dev libpng-dev libdcmtk-dev dcmtk libssl-dev openssl
  orthanc dicom3tools
  orthanc-postgresql postgresql
)

# Debian's Orthanc is a system service listening on every interface. The
# archive tests start their own on loopback; the system one must never run.
disable_orthanc_service() {
  [ -e /etc/init.d/orthanc ] || [ -e /lib/systemd/system/orthanc.service ] || return 0
  if [ -d /run/systemd/system ]; then
    systemctl disable --now orthanc >/dev/null 2>&1 || true
    systemctl mask orthanc >/dev/null 2>&1 || true
  fi
  if [ -x /etc/init.d/orthanc ]; then
    /etc/init.d/orthanc stop >/dev/null 2>&1 || true
    update-rc.d orthanc disable >/dev/null 2>&1 || true
  fi
}

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  if [ "$(id -u)" -eq 0 ]; then disable_orthanc_service; fi
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run this script as root to install them" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# No service may start while packages install (Orthanc's would, on every
# interface), unless the machine already has its own policy for that.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
  chmod 755 /usr/sbin/policy-rc.d
  trap 'rm -f /usr/sbin/policy-rc.d' EXIT
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
disable_orthanc_service
