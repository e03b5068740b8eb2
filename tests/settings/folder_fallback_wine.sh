#!/bin/sh
# The Windows program folder's fallback, whole: program_folder_probe.exe in
# a folder nobody may write (made immutable, which holds for root too, and
# which Wine sees as a folder where no file can be made) takes
# %APPDATA%\kakikomi, and makes it.
#   folder_fallback_wine.sh WINE PROBE.exe
set -eu
wine=$1
probe=$2
prefix=${WINEPREFIX:-$HOME/.wine}
folder=$(mktemp -d "${TMPDIR:-/tmp}/kakikomi-fallback-XXXXXX")
cleanup() {
  chattr -i "$folder" 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT
cp "$probe" "$folder/"
if ! chattr +i "$folder" 2>/dev/null; then
  echo "cannot make a folder immutable here (needs root and a file system that allows it)"
  exit 77
fi
# The prefix's own roaming folder, as Wine names it for this user.
rm -rf "$prefix"/drive_c/users/*/AppData/Roaming/kakikomi
out=$(WINEDEBUG=-all "$wine" "$folder/$(basename "$probe")" | tr -d '\r')
folder_line=$(printf '%s\n' "$out" | sed -n 1p)
error_line=$(printf '%s\n' "$out" | sed -n 2p)
printf "program folder: %s\n" "$folder_line"
case $folder_line in
  *'\AppData\Roaming\kakikomi') ;;
  *) echo "expected %APPDATA%\\kakikomi"; exit 1 ;;
esac
if [ -n "$error_line" ]; then
  printf "unexpected error: %s\n" "$error_line"
  exit 1
fi
if ! ls -d "$prefix"/drive_c/users/*/AppData/Roaming/kakikomi >/dev/null 2>&1; then
  echo "the folder was not made"
  exit 1
fi
if [ -n "$(ls -A "$folder" | grep -v "^$(basename "$probe")\$" || true)" ]; then
  echo "something was left in the executable's folder"
  exit 1
fi
