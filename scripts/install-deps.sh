#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when missing.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qtbase5-dev qtbase5-dev-tools
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    librtmidi-dev libjack-jackd2-dev jackd2
    xvfb xauth fonts-dejavu-core fonts-wine libxtst6 python3
    clang libclang-rt-14-dev clang-format
)

missing=()
for entry in "${PACKAGES[@]}"; do
    case "$entry" in *-) continue ;; esac
    status=$(dpkg-query -W -f='${Status}' "$entry" 2>/dev/null || true)
    if [ "$status" != "install ok installed" ]; then
        missing+=("$entry")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
# jackd2 asks whether to enable realtime limits; answer it up front.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# RtMidi and the JACK2 packages go in ONE command, otherwise apt picks the
# JACK1 library, which conflicts with jackd2 later.
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
