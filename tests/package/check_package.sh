#!/usr/bin/env bash
# Builds the Debian package of a build folder (cpack -G DEB) into a
# temporary folder and checks it: the files it installs, its control fields,
# valid desktop entries, and on the unpacked tree (never the machine's own
# folders) that *.set files open in tessaro and *.bkz files in tessarorest,
# as GLib (GNOME, Xfce, ...) resolves file types and default programs.
#
#   tests/package/check_package.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
tmp="$(mktemp -d /tmp/tessaro-package-XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log" >&2
  fail "cpack did not build the package"
fi
debs=("$tmp"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single .deb in $tmp/out"
deb="${debs[0]}"
echo "package: $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$tmp/files"
for f in \
  /usr/bin/tessaro /usr/bin/tessarorest /usr/bin/tessarocli /usr/bin/tessaroplan \
  /usr/share/applications/tessaro.desktop /usr/share/applications/tessarorest.desktop \
  /usr/share/mime/packages/tessaro.xml \
  /usr/share/icons/hicolor/scalable/apps/tessaro.svg /usr/share/icons/hicolor/scalable/apps/tessarorest.svg \
  /usr/share/icons/hicolor/48x48/apps/tessaro.png /usr/share/icons/hicolor/48x48/apps/tessarorest.png \
  /usr/share/icons/hicolor/scalable/mimetypes/application-x-tessaro-set.svg \
  /usr/share/icons/hicolor/48x48/mimetypes/application-x-tessaro-version.png \
  /usr/share/doc/tessaro/README.md; do
  grep -qx "$f" "$tmp/files" || fail "$f is not in the package"
done
# Nothing outside /usr, nothing of the build or the tests.
if grep -v '^/usr' "$tmp/files" | grep -vx '/' | grep -q .; then fail "files outside /usr"; fi
if grep -Eq '_test$|/include/|\.a$' "$tmp/files"; then fail "test programs or libraries in the package"; fi

[ "$(dpkg-deb -f "$deb" Package)" = tessaro ] || fail "package name"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libqt6widgets6 libsystemd0 libcurl4 libpoconetssl; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

dpkg-deb -x "$deb" "$tmp/root"
share="$tmp/root/usr/share"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$share/applications/tessaro.desktop" "$share/applications/tessarorest.desktop"
fi
if command -v update-mime-database >/dev/null && command -v update-desktop-database >/dev/null &&
  /usr/bin/python3 -c 'import gi' 2>/dev/null; then
  # What Debian's triggers do after the installation.
  update-mime-database "$share/mime"
  update-desktop-database "$share/applications"
  mkdir -p "$tmp/xdg-data" "$tmp/xdg-config"
  PATH="$tmp/root/usr/bin:$PATH" XDG_DATA_DIRS="$share" XDG_DATA_HOME="$tmp/xdg-data" XDG_CONFIG_HOME="$tmp/xdg-config" XDG_CONFIG_DIRS="$tmp/xdg-config" \
    /usr/bin/python3 - <<'PY'
import sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
ok = True
for name, mime, app in [("Buero.set", "application/x-tessaro-set", "tessaro.desktop"),
                        ("bericht.docx.00002.bkz", "application/x-tessaro-version", "tessarorest.desktop"),
                        ("BERICHT.DOCX.00002.BKZ", "application/x-tessaro-version", "tessarorest.desktop")]:
    guessed, _ = Gio.content_type_guess(name, None)
    default = Gio.AppInfo.get_default_for_type(guessed, False)
    got = default.get_id() if default else None
    print("%s: %s -> %s" % (name, guessed, got))
    ok = ok and guessed == mime and got == app
sys.exit(0 if ok else 1)
PY
else
  echo "update-mime-database, update-desktop-database or python3-gi missing: file types not checked"
fi
echo "package ok"
