#!/usr/bin/env bash
# Installs the Debian packages the station needs to build, run and test, when any is missing.
# Usage: tools/install-deps.sh [build|test]
set -euo pipefail

# python3 writes the manual page; dpkg-dev gives the package its dependencies (dpkg-shlibdeps).
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-qpa-plugins libdcmtk-dev libopenjp2-7-dev
          libgtest-dev libgmock-dev libbenchmark-dev libqt6sql6-sqlite python3 dpkg-dev)
if [ "${1:-build}" = test ]; then
  # Real peers of the interop tests (DCMTK, Orthanc, pixelmed, odil), the JPEG 2000 encoder for
  # fixtures, clang for the fuzzers, the checkers of the Debian package, a real X server with a
  # window manager for the window test, openssl for the TLS tests' certificates,
  # dciodvfy (dicom3tools), the validator of the images the station writes, and mount for the
  # full-disk test's small filesystem (a minimal system has no mount command), wmctrl to maximise
  # the window, Orthanc's DICOMweb plugin for the STOW-RS destinations, rsyslog with TLS as the
  # audit trail's collector and xmllint to check its messages against the audit schema.
  packages+=(dcmtk orthanc libopenjp2-tools libgdcm-tools clang libclang-rt-14-dev
             lintian desktop-file-utils man-db xvfb xauth openbox x11-utils xdotool openssl
             pixelmed-apps odil python3-odil dicom3tools mount wmctrl orthanc-dicomweb
             rsyslog rsyslog-gnutls libxml2-utils)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
