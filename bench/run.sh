#!/usr/bin/env bash
# Runs every benchmark on this machine and prints the tables for docs/benchmarks.md.
# Usage: bench/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
cleanup() {
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "## Machine"
echo
echo "- $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "- $(free -g | awk '/Mem:/ {print $2}') GiB memory, $(. /etc/os-release && echo "$PRETTY_NAME"), Qt $(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null)"
echo
echo "## Scaling with the number of phrases"
echo
"$build/bench/bench_scaling"
echo

# Settings with 10,000 phrases per page for the start-up comparison.
mkdir -p "$work/empty" "$work/10k/tolvaren"
python3 - "$work/10k/tolvaren/mirvake.ini" <<'PY'
import sys
lines = ["[Tolvaren]", "NameCount=10000"]
lines += [f'Name{i}="one お疲れさまです phrase {i}"' for i in range(1, 10001)]
lines += ["NameCount2=10000"]
lines += [f'Name2-{i}="two お疲れさまです phrase {i}"' for i in range(1, 10001)]
open(sys.argv[1], "w", encoding="utf-8", newline="").write("\r\n".join(lines) + "\r\n")
PY

display=:$((200 + $$ % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

echo "## Start-up and memory"
echo
DISPLAY=$display "$build/bench/startup_runner" "$rounds" "$build/bench/bare_window" \
    "$build/bench/startup_probe" "$work/empty" "$work/10k"
