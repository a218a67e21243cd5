#!/usr/bin/env bash
# Installs the Debian packages a goal needs, only those still missing.
# Usage: scripts/deps.sh run|test|deb
set -euo pipefail

run_pkgs=(cmake make g++ pkg-config libssl-dev libdbus-1-dev libatspi2.0-dev libxcb-xtest0-dev libfontconfig-dev qt6-base-dev qt6-base-private-dev qt6-qpa-plugins qt6-wayland libgl-dev fonts-ipafont-gothic qt6-translations-l10n)
test_pkgs=(xvfb x11-xserver-utils x11-xkb-utils libglib2.0-bin gnome-settings-daemon-common gsettings-desktop-schemas gnome-shell gnome-settings-daemon clang-format locales libxdamage-dev xauth xclip xdotool x11-utils openbox clang libclang-rt-14-dev desktop-file-utils appstream python3 weston lintian dpkg-dev strace syncthing iproute2 util-linux python3-pyatspi at-spi2-core dbus dbus-bin orca speech-dispatcher xterm mutter kwin-wayland kwin-style-breeze chromium firefox-esr gnome-terminal xdg-desktop-portal xdg-desktop-portal-gnome xdg-desktop-portal-kde qtwayland5 konsole gir1.2-gtk-3.0 wmctrl ibus ibus-mozc fcitx5 fcitx5-mozc fcitx5-frontend-qt6 mozc-server sway kwin-x11)

# What a Debian package takes beyond the build: its tools, and lintian to check it.
deb_pkgs=(dpkg-dev lintian)

pkgs=("${run_pkgs[@]}")
case "${1:-run}" in
test) pkgs+=("${test_pkgs[@]}") ;;
deb) pkgs+=("${deb_pkgs[@]}") ;;
esac

missing=()
for p in "${pkgs[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# A fresh machine finds nothing until the package lists have been fetched once.
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
