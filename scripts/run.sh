#!/usr/bin/env bash
# Installs what is missing, builds, and starts Korvel.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
exec "${KORVEL_BUILD_DIR:-$top/build}/src/app/Korvel"
