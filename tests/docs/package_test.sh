#!/usr/bin/env bash
# What the Debian package holds, as Debian's policy asks it and lintian
# checks it: the install tree of this build (man pages and changelog
# compressed, the S-record MIME type beside a desktop entry that names it)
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
type="$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$mime")"
grep -q '<glob pattern="\*\.mot"/>' "$mime" || fail "the MIME type has no *.mot"
grep -qx "MimeType=$type;" "$share/applications/kakikomi.desktop" \
  || fail "the desktop entry does not name $type"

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
