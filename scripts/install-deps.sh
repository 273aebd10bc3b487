#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the program needs.
# Does nothing when everything is present. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libqt6network6 libssl3 ca-certificates libgl-dev qt6-qpa-plugins
  libjpeg62-turbo-dev libturbojpeg0-dev libexiv2-dev libpng-dev zlib1g-dev libfreetype-dev libfontconfig-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gettext fonts-wqy-microhei fonts-dejavu-core
  clang libclang-rt-14-dev
  xvfb xauth libjpeg-turbo-progs python3 time
  libwebp-dev libtiff-dev libgif-dev libheif-dev liblcms2-dev libimagequant-dev
  webp libtiff-tools giflib-tools libheif-examples python3-pil
  qt6-translations-l10n
  desktop-file-utils appstream dpkg-dev fakeroot file man-db util-linux
  slurm-wlm munge
)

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
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
