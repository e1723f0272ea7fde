#!/usr/bin/env bash
# Installs the Debian 12 packages tessaro needs to build, test and run.
# Safe to run again: it only calls apt when something is missing.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  zlib1g-dev libisal-dev libcurl4-openssl-dev libssl-dev libzip-dev libpoco-dev libsystemd-dev
  qt6-base-dev qt6-translations-l10n
  libgtest-dev libgmock-dev
  python3-pyftpdlib python3-openssl python3-aiosmtpd
  # The real FTP servers of the FTP tests are taken out of their packages
  # (scripts/setup_test_ftpd.sh); these are the libraries they need beyond
  # what is here.
  libwrap0 libcap2 libmemcached11 libmemcachedutil2 libpcre2-posix3 libhiredis0.14
  dbus-daemon python3-dbus python3-gi systemd desktop-file-utils shared-mime-info dpkg-dev file
  openssl ca-certificates tzdata xvfb xauth x11-utils
  # Real USB-drive file systems for the store tests, on loop devices: exFAT
  # through exfat-fuse (ignores case, keeps no modes, takes a lone change of
  # the modification time for "now"), else FAT where the kernel has vfat.
  exfat-fuse exfatprogs dosfstools
  # The Windows side (scripts/windows_test.sh): MinGW-w64 with zlib, the
  # GoogleTest sources to build for it, Wine to run what it builds.
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64
)
if [ "${1:-}" = "--bench" ]; then
  # The peers the benchmarks compare against.
  packages+=(rsync restic borgbackup time lftp curl)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
"$(dirname "$0")/setup_test_ftpd.sh"
