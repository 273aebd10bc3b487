#!/usr/bin/env bash
# Installs the Debian packages the program needs.
#   install-deps.sh         what building and starting the program needs (scripts/run.sh)
#   install-deps.sh --test  that and what the tests, benchmarks, sanitizer build and package
#                           build need (scripts/test.sh)
# Does nothing when everything is present. Runs apt-get as root, or through sudo.
set -euo pipefail

# Building and starting: the compiler and build tools, the libraries the programs link with their
# headers, the catalogs' compiler, the fonts the window draws with and Qt's own translations.
build_packages=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libqt6network6 libssl3 ca-certificates libgl-dev qt6-qpa-plugins
  libjpeg62-turbo-dev libturbojpeg0-dev libexiv2-dev libpng-dev zlib1g-dev libfreetype-dev libfontconfig-dev
  libwebp-dev libtiff-dev libgif-dev libheif-dev libseccomp-dev libharfbuzz-dev libfribidi-dev
  liblcms2-dev libimagequant-dev
  gettext fonts-wqy-microhei fonts-dejavu-core
  qt6-translations-l10n
)

# Testing: GoogleTest and Google Benchmark, clang for the sanitizer and fuzzing builds, a virtual
# display, the reference tools the tests compare with, the desktop-file and package checks, the
# Debian package build and the one-node Slurm cluster of the job-array test.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth libjpeg-turbo-progs python3 time
  webp libtiff-tools giflib-tools libheif-examples python3-pil libharfbuzz-bin
  # Arabic, Hebrew, Devanagari and Thai for the shaping tests; none of them changes what
  # fontconfig picks for "sans" or for Chinese (the Noto families would).
  fonts-hosny-amiri culmus fonts-lohit-deva fonts-tlwg-garuda-ttf
  desktop-file-utils appstream dpkg-dev fakeroot file man-db util-linux
  debhelper lintian devscripts
  slurm-wlm munge
)

packages=("${build_packages[@]}")
case "${1:-}" in
  --test) packages+=("${test_packages[@]}") ;;
  "") ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
