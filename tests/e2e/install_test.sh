#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a desktop user gets: the
# program with its directory, the launcher on the PATH, a valid menu entry, the
# icon, the opt-in autostart, and the launcher finding TAVORINE.CFG beside the
# real program whatever directory it is started from.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
prefix="$work/prefix with blank"
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/lib/tavorine/tavorine" ] || fail "no program in lib/tavorine"
[ "$(readlink -f "$prefix/bin/tavorine")" = "$(readlink -f "$prefix/lib/tavorine/tavorine")" ] \
  || fail "the launcher does not lead to the program"
[ -f "$prefix/share/icons/hicolor/scalable/apps/tavorine.svg" ] || fail "no icon"
desktop="$prefix/share/applications/tavorine.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the entry"
grep -qx "Exec=\"$prefix/lib/tavorine/tavorine\"" "$desktop" || fail "the entry does not start the installed program"
metainfo="$prefix/share/metainfo/tavorine.metainfo.xml"
[ -f "$metainfo" ] || fail "no AppStream metainfo"
appstreamcli validate --no-net "$metainfo" >/dev/null || fail "appstreamcli validate refuses the metainfo"

# A prefix the desktop menu does not read: the entry goes to the user's own
# applications folder too, pointing at the program and the icon in the prefix.
XDG_DATA_HOME="$work/data" "$(dirname "$0")/../../scripts/install-menu-entry.sh" "$prefix" >/dev/null
user_entry="$work/data/applications/tavorine.desktop"
desktop-file-validate "$user_entry" || fail "desktop-file-validate refuses the user's entry"
grep -qx "Exec=\"$prefix/lib/tavorine/tavorine\"" "$user_entry" || fail "the user's entry does not start the prefix's program"
grep -qx "Icon=$prefix/share/icons/hicolor/scalable/apps/tavorine.svg" "$user_entry" || fail "the user's entry has no icon"

XDG_CONFIG_HOME="$work/config" "$prefix/bin/tavorine-enable-autostart" >/dev/null
cmp -s "$desktop" "$work/config/autostart/tavorine.desktop" || fail "autostart entry not made"

# An event due now whose command leaves a marker: it runs only if the launcher's
# program reads the TAVORINE.CFG in lib/tavorine.
python3 - "$(dirname "$0")/.." "$prefix/lib/tavorine/TAVORINE.CFG" "$work/marker" <<'PY'
import datetime, sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[1])
from cfgimage import record, table
now = datetime.datetime.now()
rec = record(0, b"Install check", b"echo ran > " + sys.argv[3].encode(), minute=now.hour * 60 + now.minute)
open(sys.argv[2], "wb").write(table([rec]))
PY
mkdir "$work/elsewhere" "$work/runtime"
chmod 700 "$work/runtime"
# A home and runtime directory of its own and no bus, so that it runs beside other cases;
# the first tick comes 20 s after the start, later on a busy machine.
(cd "$work/elsewhere" && exec env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" \
  XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state" PATH="$prefix/bin:/nonexistent" \
  QT_QPA_PLATFORM=offscreen tavorine) >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 180); do
  [ -f "$work/marker" ] && break
  sleep 0.5
done
[ -f "$work/marker" ] || fail "the installed launcher did not run the event from its TAVORINE.CFG"
[ ! -e "$work/elsewhere/TAVORINE.CFG" ] || fail "a file was made in the working directory"
echo "install: 1 passed, 0 failed"
