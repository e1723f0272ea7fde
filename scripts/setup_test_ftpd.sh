#!/usr/bin/env bash
# Prepares the real FTP servers the FTP tests start on 127.0.0.1 (called by
# scripts/setup.sh; needs root, as the servers do):
# - vsftpd, ProFTPD (proftpd-core, proftpd-mod-crypto) and Pure-FTPd taken
#   out of their Debian packages into $dir without installing them: the
#   packages conflict (each provides ftp-server), and an installed one would
#   run its own service on port 21;
# - for vsftpd, which logs in system users only: the user $user (an empty
#   home that only root may change, no login shell; each server started by
#   a test chroots it into its own folder) with a random password kept in
#   $dir/vsftpd-user
#   (mode 0600, read by the tests), and the PAM service $pam (password
#   check of pam_unix, without the login-shell check of Debian's vsftpd
#   service).
# Safe to run again: it does only what is missing.
set -euo pipefail

dir=/opt/tessaro-test-ftpd
user=tessaro-ftp
pam=/etc/pam.d/tessaro-test-ftpd

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

if [ ! -x "$dir/vsftpd/usr/sbin/vsftpd" ] || [ ! -x "$dir/proftpd/usr/sbin/proftpd" ] \
   || [ ! -x "$dir/pure-ftpd/usr/sbin/pure-ftpd" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  chmod 0755 "$work"  # apt's download user writes there
  debs=(vsftpd proftpd-core proftpd-mod-crypto pure-ftpd)
  if ! (cd "$work" && apt-get download "${debs[@]}" >/dev/null 2>&1); then
    $sudo apt-get update -qq
    (cd "$work" && apt-get download "${debs[@]}" >/dev/null)
  fi
  $sudo mkdir -p "$dir/vsftpd" "$dir/proftpd" "$dir/pure-ftpd"
  $sudo dpkg-deb -x "$work"/vsftpd_*.deb "$dir/vsftpd"
  for deb in "$work"/proftpd-*.deb; do $sudo dpkg-deb -x "$deb" "$dir/proftpd"; done
  $sudo dpkg-deb -x "$work"/pure-ftpd_*.deb "$dir/pure-ftpd"
fi

$sudo mkdir -p "$dir/home"
if ! id "$user" >/dev/null 2>&1; then
  $sudo useradd --system --no-create-home --home-dir "$dir/home" --shell /usr/sbin/nologin "$user"
fi
if [ ! -s "$dir/vsftpd-user" ]; then
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  echo "$user:$password" | $sudo chpasswd
  printf '%s\n%s\n' "$user" "$password" | $sudo tee "$dir/vsftpd-user" >/dev/null
  $sudo chmod 0600 "$dir/vsftpd-user"
fi
if [ ! -f "$pam" ]; then
  printf 'auth required pam_unix.so\naccount required pam_unix.so\n' | $sudo tee "$pam" >/dev/null
fi
