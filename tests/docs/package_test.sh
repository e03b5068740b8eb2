#!/usr/bin/env bash
# What the Debian package holds, as Debian's policy asks it and lintian
# checks it: the install tree of this build (man pages and changelog
# compressed, the MIME types of the files it writes beside a desktop entry
# that names them)
# and the package's fields (a maintainer address off localhost, Qt's
# translations recommended, not required).
#   package_test.sh BUILD_DIR
set -euo pipefail
build="$1"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
share="$root/usr/share"
for page in kakikomi kakikomi-cli kakikomi-sim; do
  [ -f "$share/man/man1/$page.1.gz" ] || fail "no $page.1.gz"
  [ ! -e "$share/man/man1/$page.1" ] || fail "$page.1 installed uncompressed"
  gzip -t "$share/man/man1/$page.1.gz" || fail "$page.1.gz is not gzip"
done
changelog="$share/doc/kakikomi/changelog.gz"
[ -f "$changelog" ] || fail "no changelog.gz"
gzip -dc "$changelog" | head -1 | grep -Eq '^kakikomi \([0-9.]+\) ' \
  || fail "the changelog does not start with the package and its version"
mime="$share/mime/packages/kakikomi.xml"
[ -f "$mime" ] || fail "no MIME type"
# The package's types beside the system's: none defined twice, every type the
# desktop entry names known to one of them, every one of ours named there.
system=/usr/share/mime/packages/freedesktop.org.xml
db="$root/mime-db"
mkdir -p "$db/mime/packages"
cp "$mime" "$system" "$db/mime/packages/"
# It tells on stderr that the folder is not searched; what matters is whether
# it builds.
update-mime-database "$db/mime" 2>"$root/mime.err" \
  || fail "the MIME types do not build a database: $(cat "$root/mime.err")"
ours="$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$mime")"
listed="$(sed -n 's/^MimeType=//p' "$share/applications/kakikomi.desktop" | tr ';' '\n' | sed '/^$/d')"
for t in $ours; do
  ! grep -q "<mime-type type=\"$t\">" "$system" || fail "$t is the system's type already"
  echo "$listed" | grep -qx "$t" || fail "the desktop entry does not name $t"
done
for t in $listed; do
  grep -qx "$t" "$db/mime/types" || fail "the desktop entry names $t, which no database knows"
done
# Each format the window opens, as a file manager takes it: by name where the
# name is the format's own, by content where the name is shared (*.s is an
# assembler source's too, a.out any linker's); those others stay theirs.
samples="$root/samples"
mkdir "$samples"
printf 'S00600004844521B\nS9030000FC\n' >"$samples/blink.mot"
cp "$samples/blink.mot" "$samples/blink.s19"
cp "$samples/blink.mot" "$samples/blink.s"
printf '\t.text\n\tnop\n' >"$samples/start.s"
printf ':00000001FF\n' >"$samples/blink.hex"
cp "$samples/blink.hex" "$samples/blink.ihx"
{ printf '\203\001\000\001'; head -c 60 /dev/zero; } >"$samples/a.out"
cp "$samples/a.out" "$samples/blink.coff"
printf 'a log\n' >"$samples/run.out"
# An ELF32 executable, most significant byte first, of the H8/300 (46).
{ printf '\177ELF\001\002\001'; head -c 9 /dev/zero; printf '\000\002\000\056'; head -c 60 /dev/zero; } \
  >"$samples/blink.elf"
typeof() {
  XDG_DATA_HOME="$root/none" XDG_DATA_DIRS="$db" gio info -a standard::content-type "$1" \
    | sed -n 's/.*standard::content-type: //p'
}
while read -r file want; do
  got="$(typeof "$samples/$file")"
  [ "$got" = "$want" ] || fail "$file is taken as '$got', not $want"
done <<'CASES'
blink.mot text/x-srecord
blink.s19 text/x-srecord
blink.s text/x-srecord
blink.hex text/x-hex
blink.ihx text/x-hex
a.out application/x-coff
blink.coff application/x-coff
blink.elf application/x-executable
CASES
for file in start.s run.out; do
  got="$(typeof "$samples/$file")"
  echo "$listed" | grep -qx "$got" && fail "$file is taken as $got, one of kakikomi's"
done

config="$build/CPackConfig.cmake"
[ -f "$config" ] || fail "no $config"
field() { sed -n "s/^set(CPACK_$1 \"\(.*\)\")$/\1/p" "$config"; }
contact="$(field PACKAGE_CONTACT)"
echo "$contact" | grep -Eq '<[^@>]+@[^>]+\.[a-z]+>$' || fail "maintainer '$contact' has no address"
echo "$contact" | grep -Eqv '@(localhost|[^>]*\.(localdomain|invalid|local))>' \
  || fail "maintainer '$contact' is on localhost"
field DEBIAN_PACKAGE_DEPENDS | grep -qv 'qt6-translations-l10n' \
  || fail "Qt's translations are a dependency"
field DEBIAN_PACKAGE_RECOMMENDS | grep -q 'qt6-translations-l10n' \
  || fail "Qt's translations are not recommended"
echo "package: the install tree and the fields are as Debian keeps them"
