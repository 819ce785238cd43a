#!/usr/bin/env bash
# Installs what building, running and testing Korvel need on Debian 12. Idempotent: when every
# package is present it only checks and returns.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev libgl-dev
    googletest libgtest-dev
    python3 python3-pyftpdlib vsftpd lftp curl
    xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        SUDO=sudo
    else
        echo "error: these packages are missing and installing them needs root: ${missing[*]}" >&2
        echo "       run this script as root, or: apt-get install ${missing[*]}" >&2
        exit 1
    fi
else
    SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Services a package would start (vsftpd) are not wanted: tests start their own instances.
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
