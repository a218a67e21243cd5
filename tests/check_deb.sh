#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks it: the files it holds, the
# dependencies computed from the binary, lintian without errors, and that apt could install it.
set -euo pipefail
build=$1
for tool in cpack dpkg-deb dpkg-shlibdeps lintian apt-get; do
    command -v "$tool" >/dev/null || { echo "check_deb: $tool is missing (make test installs it)"; exit 1; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/tolvaren_*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/tolvaren \
         ./usr/share/applications/org.tolvaren.Tolvaren.desktop \
         ./usr/share/metainfo/org.tolvaren.Tolvaren.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/org.tolvaren.Tolvaren.svg \
         ./usr/share/icons/hicolor/32x32/apps/org.tolvaren.Tolvaren.png \
         ./usr/share/doc/tolvaren/copyright \
         ./usr/share/man/man1/tolvaren.1.gz; do
    grep -q " $f\$" <<<"$contents" || { echo "check_deb: $f is not in the package"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6gui6 libc6; do
    grep -q "$lib" <<<"$depends" || { echo "check_deb: Depends lacks $lib: $depends"; exit 1; }
done
lintian --fail-on error "$deb"
apt-get install --simulate "$deb" >/dev/null
echo "check_deb: $(basename "$deb") holds every file, depends on $depends, passes lintian"
