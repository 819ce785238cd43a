#!/usr/bin/env bash
# Builds and runs the FTP benchmark: server vs vsftpd, client vs curl, 100 concurrent curls.
# Arguments go to the benchmark (--rounds N, --size-mib N). vsftpd figures need root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_BENCH_BUILD_DIR:-$top/build-bench}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEL_BUILD_BENCH=ON \
    -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j2 --target ftp_bench
exec "$build/bench/ftp_bench" "$@"
