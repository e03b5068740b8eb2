# Sourced by scripts/run and scripts/test: installs the Debian packages the
# project needs, only when some are missing, as root or through sudo.
KAKIKOMI_PACKAGES="build-essential cmake g++ pkg-config libgtest-dev libgmock-dev \
libbenchmark-dev libfmt-dev libcli11-dev qt6-base-dev qt6-qpa-plugins libgl-dev qt6-translations-l10n srecord socat xvfb xauth \
fonts-noto-cjk groff-base binutils-h8300-hms gcc-h8300-hms clang-format"
# The package test builds a MIME database of the package's types and asks gio
# what a file manager takes each sample for.
KAKIKOMI_PACKAGES="$KAKIKOMI_PACKAGES shared-mime-info libglib2.0-bin"

# The Windows side (scripts/test-windows): the cross compiler, Wine to run
# what it builds, GoogleTest's source to build for it, and for the Win32
# window a display (Xvfb), keys (xdotool) and a face with Japanese glyphs.
KAKIKOMI_WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix wine wine64 googletest xvfb xdotool fonts-noto-cjk"

# Packages named as arguments are wanted on top, for a tool one script alone
# needs (clang for the fuzz targets).
kakikomi_install_deps() {
  local missing=""
  for p in $KAKIKOMI_PACKAGES "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
      || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "kakikomi: installing Debian packages:$missing" >&2
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
      echo "kakikomi: missing packages:$missing; run this as root or install sudo" >&2
      return 1
    fi
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}

kakikomi_build() {
  local root="$1"; shift
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$root/build" -j"$(nproc)"
}
