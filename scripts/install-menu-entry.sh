#!/usr/bin/env sh
# Puts Tavorine's menu entry where this user's desktop menu looks for it, when the
# install prefix is not one the menu reads (anything but ~/.local): a copy of the
# installed entry in ~/.local/share/applications, its icon named by its full path.
#   scripts/install-menu-entry.sh PREFIX
set -eu
prefix="$1"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
entry="$prefix/share/applications/tavorine.desktop"
icon="$prefix/share/icons/hicolor/scalable/apps/tavorine.svg"
[ -f "$entry" ] || { echo "no menu entry installed in $prefix" >&2; exit 1; }
target="$data/applications/tavorine.desktop"
[ "$(readlink -f "$entry")" = "$(readlink -f "$target" 2>/dev/null || true)" ] && exit 0
mkdir -p "$data/applications"
sed "s|^Icon=.*|Icon=$icon|" "$entry" >"$target.tmp"
mv "$target.tmp" "$target"
echo "Menu entry: $target"
