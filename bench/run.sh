#!/usr/bin/env bash
# Runs every benchmark on this machine and prints the tables for docs/benchmarks.md.
# Usage: bench/run.sh [BUILD_DIR] [ROUNDS]; BENCH_MILLION=1 adds the 1,000,000-phrase row.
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
scaling=()
[ "${BENCH_MILLION:-0}" = 1 ] && scaling+=(--million)
echo "## Memory and scaling with the number of phrases"
echo
"$build/bench/bench_scaling" "${scaling[@]}"
echo
echo "## The event loop while saving, 1,000 and 100,000 phrases per page"
echo
"$build/bench/bench_eventloop" 1000 100000
echo
echo "## Resident memory over a day's use, 100,000 phrases per page"
echo
"$build/bench/bench_dayofuse" 100000
echo

# Settings for the start-up comparison: none, 10,000 phrases per page, and hostile files.
python3 - "$work" <<'PY'
import os, sys
root = sys.argv[1]
def write(name, data):
    os.makedirs(f"{root}/{name}/tolvaren", exist_ok=True)
    open(f"{root}/{name}/tolvaren/mirvake.ini", "wb").write(data)
os.makedirs(f"{root}/none", exist_ok=True)
lines = ["[Tolvaren]", "NameCount=10000"]
lines += [f'Name{i}="one お疲れさまです phrase {i}"' for i in range(1, 10001)]
lines += ["NameCount2=10000"]
lines += [f'Name2-{i}="two お疲れさまです phrase {i}"' for i in range(1, 10001)]
write("10k", ("\r\n".join(lines) + "\r\n").encode())
write("50mb-line", b"[Tolvaren]\r\nNameCount=1\r\nName1=\"" + b"x" * (50 << 20) + b"\"\r\n")
write("nul-bytes", b"[Tolvaren]\r\nNameCount=2\r\nName1=\"a\0b\"\r\n\0\0\0\r\nName2=c\r\n")
write("count-2147483647", b"[Tolvaren]\r\nNameCount=2147483647\r\nNameCount2=2147483647\r\nName1=a\r\n")
write("lone-cr", b"[Tolvaren]\rNameCount=2\rName1=a\rName2=b\r")
write("duplicate-sections", b"[Tolvaren]\r\nNameCount=1\r\nName1=a\r\n" * 1000)
write("odd-case-section", b"[tOLVAREN]\r\nNameCount=1\r\nName1=a\r\n")
write("bom", b"\xef\xbb\xbf[Tolvaren]\r\nNameCount=1\r\nName1=a\r\n")
PY

display=:$((200 + $$ % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

echo "## Start-up and memory"
echo
DISPLAY=$display "$build/bench/startup_runner" "$rounds" "$build/bench/bare_window" \
    "$build/bench/startup_probe" "no settings file=$work/none" \
    "10,000 phrases per page=$work/10k" \
    "bare window with one Japanese caption=@$build/bench/captioned_window"
echo
if [ -x "$build/bench/text_watch" ]; then
    echo "## Start-up seen from outside: exec to text on the screen"
    echo
    DISPLAY=$display "$build/bench/startup_runner" --watch "$build/bench/text_watch" "$rounds" \
        "$build/bench/captioned_window" "$build/bench/startup_probe" \
        "no settings file=$work/none" "10,000 phrases per page=$work/10k"
    echo
fi
echo "## Start-up with hostile settings files"
echo
DISPLAY=$display "$build/bench/startup_runner" 5 "$build/bench/bare_window" \
    "$build/bench/startup_probe" "no settings file=$work/none" \
    "one 50 MB line=$work/50mb-line" "NUL bytes=$work/nul-bytes" \
    "counts of 2147483647=$work/count-2147483647" "lone CR line ends=$work/lone-cr" \
    "1,000 duplicate sections=$work/duplicate-sections" \
    "section name in odd case=$work/odd-case-section" "byte-order mark=$work/bom"
if command -v ibus-daemon >/dev/null && command -v dbus-run-session >/dev/null; then
    echo
    echo "## Start-up where the session runs IBus"
    echo
    # On a D-Bus session of its own with IBus running: with QT_IM_MODULE unset the program
    # asks the session which input method runs (and Qt loads IBus's plugin); set, it asks
    # nothing; compose is Qt's own choice on X11 when nothing is named.
    DISPLAY=$display HOME=$work XDG_CONFIG_HOME=$work/im-config build=$build rounds=$rounds \
        work=$work dbus-run-session -- bash -c '
        ibus-daemon --panel=disable --replace >/dev/null 2>&1 &
        daemon=$!
        for _ in $(seq 100); do ibus engine xkb:us::eng >/dev/null 2>&1 && break; sleep 0.1; done
        for module in "" ibus compose; do
            echo "QT_IM_MODULE=${module:-(unset)}:"
            echo
            QT_IM_MODULE=$module "$build/bench/startup_runner" "$rounds" \
                "$build/bench/bare_window" "$build/bench/startup_probe" \
                "no settings file=$work/none" "10,000 phrases per page=$work/10k"
            echo
        done
        kill $daemon' 2>/dev/null
fi
