#!/usr/bin/env bash
# One store format on both hosts: the same sources backed up by the Linux
# build and by the Windows build (under Wine) give version files with the
# same names, bytes and dates below the encoded source path; the Linux build
# restores the Windows build's store and the Windows build the Linux
# build's, each identical to the sources, dates included.
#
#   round_trip.sh LINUX_TESSAROCLI WINDOWS_TESSAROCLI WINE_WRAPPER
#
# Wine's drive Z: is the root of the Linux file system, so both builds work
# on the same folders: /tmp/x is Z:\tmp\x to the Windows build.
set -euo pipefail
linux_cli="$1"
windows_cli="$2"
wine="$3"

work="$(mktemp -d "${TMPDIR:-/tmp}/tessaro-roundtrip-XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TZ=Europe/Berlin

# The Windows form of a path of this machine.
win() { printf 'Z:%s' "${1//\//\\}"; }

fail() {
  echo "round trip: $*" >&2
  exit 1
}

# Sources as office users have them: blanks, umlauts, a name outside
# Windows-1252, an empty file, binary data, subfolders. Dates at even
# seconds, which is what a version keeps.
src="$work/Daten"
mkdir -p "$src/Briefe 2026" "$src/Unter Ordner/tief"
printf 'Sehr geehrte Frau M\xc3\xbcller,\r\nanbei die Unterlagen.\r\n' > "$src/Briefe 2026/Brief an Müller.txt"
/usr/bin/python3 -c 'import random, sys; r = random.Random(7); sys.stdout.buffer.write(bytes(r.getrandbits(8) for _ in range(300000)))' \
  > "$src/Unter Ordner/tief/bild.raw"
printf 'Omega' > "$src/Ω-Notiz.txt"
: > "$src/leer.dat"
touch -d '2024-03-01 08:00:02' "$src/Briefe 2026/Brief an Müller.txt" "$src/leer.dat"
touch -d '2024-03-02 09:30:04' "$src/Unter Ordner/tief/bild.raw" "$src/Ω-Notiz.txt"

# A set in its file form (Windows-1252, CR LF) with a key: "Schlüssel €".
write_set() {  # file store source
  printf '[Ziel]\nZiel=%s\nZiel2=\n[SCHL\xdcSSEL]\nSCHL\xdcSSEL=Schl\xfcssel \x80\n[OPT]\nversionen=0\n[Quelle]\n%s\n\n[exclude]\n\n' \
    "$2" "$3" | sed 's/$/\r/' > "$1"
}
# zlib's own bytes in both builds (the Windows build has no other
# deflater), so that the two stores can be compared byte for byte.
printf '[PROG]\r\nZlibKompatibel=-1\r\n' > "$work/tessaro.ini"
write_set "$work/linux.set" "$work/store-linux" "$src"
write_set "$work/windows.set" "$(win "$work/store-windows")" "$(win "$src")"

echo "=== backup with the Linux build"
TESSARO_INI="$work/tessaro.ini" "$linux_cli" backup "$work/linux.set" >/dev/null || fail "Linux backup failed"
echo "=== backup with the Windows build"
TESSARO_INI="$(win "$work/tessaro.ini")" "$wine" "$windows_cli" backup "$(win "$work/windows.set")" >/dev/null \
  || fail "Windows backup failed"

# Below the encoded source path both stores hold the same files.
linux_store="$work/store-linux/\$$src"
windows_store="$work/store-windows/Z\$$src"
listing() { (cd "$1" && find . -type f -printf '%P %TY-%Tm-%Td %TT %s\n' | sort); }
[ -n "$(listing "$linux_store")" ] || fail "the Linux store is empty"
[ "$(listing "$linux_store")" = "$(listing "$windows_store")" ] || {
  diff <(listing "$linux_store") <(listing "$windows_store") >&2
  fail "the stores differ in names, dates or sizes"
}
diff -r "$linux_store" "$windows_store" >/dev/null || fail "the stores differ in their bytes"
echo "same version files: $(listing "$linux_store" | wc -l) files"

echo "=== the Linux build restores the Windows build's store"
TESSARO_INI="$work/tessaro.ini" "$linux_cli" restore --overwrite --to "$work/from-windows" \
  "$work/linux.set" "$windows_store" >/dev/null || fail "Linux restore of the Windows store failed"
echo "=== the Windows build restores the Linux build's store"
TESSARO_INI="$(win "$work/tessaro.ini")" "$wine" "$windows_cli" restore --overwrite \
  --to "$(win "$work/from-linux")" "$(win "$work/windows.set")" "$(win "$linux_store")" >/dev/null \
  || fail "Windows restore of the Linux store failed"

for back in "$work/from-windows" "$work/from-linux"; do
  diff -r "$src" "$back" || fail "$back differs from the sources"
  [ "$(listing "$src")" = "$(listing "$back")" ] || {
    diff <(listing "$src") <(listing "$back") >&2
    fail "$back: dates differ from the sources"
  }
done
echo "=== both restores are identical to the sources, dates included"
