#!/usr/bin/env bash
# Installs what is missing, builds, and starts Korvel on a ready demo workspace (.demo/): three
# machine lines with sample programs, and a local pyftpdlib server on a free loopback port standing
# in for the central program server; the server stops when Korvel ends.
#
#   bash scripts/run.sh                      the window (under Xvfb when there is no display)
#   bash scripts/run.sh --screenshot F.png   a picture of the window instead, no display needed
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
screenshot=
if [ "${1:-}" = "--screenshot" ]; then
    screenshot=${2:?usage: run.sh --screenshot FILE.png}
    case $screenshot in /*) ;; *) screenshot=$PWD/$screenshot ;; esac
fi
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
build=${KORVEL_BUILD_DIR:-$top/build}

. "$top/scripts/demo.sh"
demo_prepare
demo_start_server
trap demo_stop_server EXIT
trap "exit 130" INT TERM
demo_write_varnex "$demo_server_port"
echo "Demo FTP server (user tavo, password demo) on 127.0.0.1:$demo_server_port, root $demo_dir/server"

if [ -n "$screenshot" ]; then
    QT_QPA_PLATFORM=offscreen "$build/src/app/KorvelScreenshot" "$screenshot"
    echo "Wrote $screenshot"
elif [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: Korvel runs under Xvfb, where nobody can see it. To look at the window,"
    echo "take a picture instead:  bash scripts/run.sh --screenshot korvel.png"
    echo "Stop it with Ctrl+C."
    xvfb-run -a "$build/src/app/Korvel"
else
    "$build/src/app/Korvel"
fi
