#!/usr/bin/env bash
# A barcode scanner at the desk, against the real program: a virtual X server,
# a session bus with the accessibility bus, and a library filled by
# foliarii-fill. tests/scanner.py types the numbers as a scanner does: into
# Issue books, Return books and Stocktaking.
# Usage: scanner.sh <program> <foliarii-fill> [log folder]
set -u
BIN=${1:?usage: scanner.sh <program> <foliarii-fill> [log folder]}
FILL=${2:?usage: scanner.sh <program> <foliarii-fill> [log folder]}
HERE=$(cd "$(dirname "$0")" && pwd)
LOG_DIR=${3:-$PWD/scanner-log}
rm -rf "$LOG_DIR"
mkdir -p "$LOG_DIR"
WORK=$(mktemp -d)
XVFB_PID=

fail() { echo "scanner: FAIL: $*"; exit 1; }
ok() { echo "scanner: ok: $*"; }

cleanup() {
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

. "$(dirname "$0")/xdesk.sh"

need_tools xdotool import dbus-run-session /usr/libexec/at-spi-bus-launcher
/usr/bin/python3 -c 'import pyatspi' || fail "python3-pyatspi is missing"

# The library: a fund, readers and loans, the same at every run.
mkdir -p "$WORK/db" "$WORK/home" "$WORK/runtime"
chmod 0700 "$WORK/runtime"
"$FILL" --database "$WORK/db" --books 3000 --readers 300 --loans 3000 --seed 7 >"$LOG_DIR/fill.log" 2>&1 ||
    { cat "$LOG_DIR/fill.log"; fail "foliarii-fill did not fill the library"; }
ok "library filled: $(tail -n1 "$LOG_DIR/fill.log")"

# The X server, without a window manager.
start_xvfb 1400x1000 "$LOG_DIR/xvfb.log"

export HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/runtime XDG_CONFIG_HOME=$WORK/home/.config
export XDG_CURRENT_DESKTOP= DESKTOP_SESSION= NO_AT_BRIDGE=0 GTK_A11Y=none
export LANG=ru_RU.UTF-8 LC_ALL= QT_QPA_PLATFORM=xcb QT_LOGGING_RULES='qt.qpa.*=false;qt.accessibility.*=false'

timeout -k 10 150 dbus-run-session -- /usr/bin/python3 "$HERE/scanner.py" "$BIN" "$WORK/db" "$LOG_DIR" 2>&1 |
    tee "$LOG_DIR/scanner.log"
RC=${PIPESTATUS[0]}
[ "$RC" -eq 124 ] && { import -window root "$LOG_DIR/scanner-failure.png" 2>/dev/null; echo "scanner: FAIL: the run took longer than 150 s; the screen: $LOG_DIR/scanner-failure.png"; }
[ "$RC" -eq 0 ] || { echo "scanner: the program's output:"; cat "$LOG_DIR/app.log" 2>/dev/null; echo "scanner: log folder $LOG_DIR"; exit 1; }
ok "no character lost at 5 ms a key"
