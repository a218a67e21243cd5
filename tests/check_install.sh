#!/usr/bin/env bash
# Installs into a temporary prefix and checks that every file lands in its standard place and
# that the desktop entry and the AppStream metadata validate.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/tolvaren \
         share/applications/org.tolvaren.Tolvaren.desktop \
         share/metainfo/org.tolvaren.Tolvaren.metainfo.xml \
         share/icons/hicolor/scalable/apps/org.tolvaren.Tolvaren.svg \
         share/icons/hicolor/32x32/apps/org.tolvaren.Tolvaren.png; do
    [ -f "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
[ -x "$prefix/bin/tolvaren" ] || { echo "bin/tolvaren is not executable"; exit 1; }
file_size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' \
    "$prefix/share/icons/hicolor/32x32/apps/org.tolvaren.Tolvaren.png")
[ "$file_size" = "32 32" ] || { echo "the PNG icon is $file_size, not 32 32"; exit 1; }
desktop-file-validate "$prefix/share/applications/org.tolvaren.Tolvaren.desktop"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/org.tolvaren.Tolvaren.metainfo.xml"
echo "install: all files in place and valid"
