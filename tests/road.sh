#!/usr/bin/env bash
# The road of one loan in the real program: a virtual X server, a session
# bus with the accessibility bus, a print server of its own whose default
# queue writes PDF files, and a fresh database folder. tests/road.py drives
# the program from outside; this script sets the stage and clears it.
# With "server" as the third argument the library is kept on a throwaway
# PostgreSQL server of its own (tests/pg/server.sh) instead of a file.
# Usage: road.sh <path of the built program> [log folder] [server]
set -u
BIN=${1:?usage: road.sh <program> [log folder] [server]}
ENGINE=${3:-file}
HERE=$(cd "$(dirname "$0")" && pwd)
LOG_DIR=${2:-$PWD/road-log}
rm -rf "$LOG_DIR"
mkdir -p "$LOG_DIR"
WORK=$(mktemp -d)
XVFB_PID= CUPSD_PID=
QUEUE=foliarii-road-$$

fail() { echo "road: FAIL: $*"; exit 1; }
ok() { echo "road: ok: $*"; }

cleanup() {
    [ "$ENGINE" = server ] && "$HERE/pg/server.sh" stop "$WORK/pg" >/dev/null 2>&1
    [ -n "$CUPSD_PID" ] && kill "$CUPSD_PID" 2>/dev/null && wait "$CUPSD_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    [ -n "${PDF_DIR:-}" ] && [ -d "$PDF_DIR" ] && find "$PDF_DIR" -name "*$QUEUE*" -delete 2>/dev/null
    [ -n "${PDF_DIR:-}" ] && [ -d "$PDF_DIR" ] && find "$PDF_DIR" -newer "$WORK/started" -name '*.pdf' \
        -exec mv {} "$LOG_DIR/" \; 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
touch "$WORK/started"

. "$(dirname "$0")/xdesk.sh"

need_tools xdotool import cupsd lpadmin pdftoppm dbus-run-session /usr/libexec/at-spi-bus-launcher
/usr/bin/python3 -c 'import pyatspi, openpyxl' || fail "python3-pyatspi or python3-openpyxl is missing"

# The X server, without a window manager.
start_xvfb 1400x1000 "$LOG_DIR/xvfb.log"

# The print server: its own folders and socket, one queue writing PDF files,
# made the default. cups-pdf writes into the PDF folder of the job's user.
C=$WORK/cups
mkdir -p "$C/etc/ppd" "$C/spool/tmp" "$C/cache" "$C/state/certs" "$C/log"
chmod 0755 "$WORK" "$C" "$C"/* && chmod 1777 "$C/spool/tmp"
cat >"$C/cupsd.conf" <<EOF
Listen $C/cups.sock
LogLevel info
Browsing No
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
EOF
cat >"$C/cups-files.conf" <<EOF
ServerRoot $C/etc
RequestRoot $C/spool
TempDir $C/spool/tmp
CacheDir $C/cache
StateDir $C/state
ErrorLog $LOG_DIR/cups-error.log
AccessLog $C/log/access_log
PageLog $C/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
EOF
export CUPS_SERVER=$C/cups.sock
PRINTING=yes
if [ "$(id -u)" -ne 0 ]; then
    echo "road: note: not root, so cupsd cannot run its PDF backend; printing is checked against the no-printer box"
    PRINTING=no
else
    cupsd -f -c "$C/cupsd.conf" -s "$C/cups-files.conf" >"$LOG_DIR/cupsd.log" 2>&1 &
    CUPSD_PID=$!
    running() { lpstat -r 2>/dev/null | grep -q "is running"; }
    add_queue() {
        lpadmin -p "$QUEUE" -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd >>"$LOG_DIR/cupsd.log" 2>&1 &&
            lpadmin -d "$QUEUE" >>"$LOG_DIR/cupsd.log" 2>&1 &&
            lpstat -d 2>/dev/null | grep -q "$QUEUE"
    }
    if wait_for 15 running && wait_for 15 add_queue; then
        ok "cupsd on $CUPS_SERVER, default queue $QUEUE (cups-pdf)"
    else
        echo "road: note: cupsd could not run here; printing is checked against the no-printer box"
        cat "$LOG_DIR/cupsd.log"
        PRINTING=no
    fi
fi
export PRINTER=$QUEUE
PDF_DIR="$(getent passwd "$(id -un)" | cut -d: -f6)/PDF"

# The program's own surroundings: a home with a documents folder, where the
# export writes its workbooks; no program that opens them.
mkdir -p "$WORK/home/Documents" "$WORK/db" "$WORK/runtime"
chmod 0700 "$WORK/runtime"
export HOME=$WORK/home XDG_DOCUMENTS_DIR=$WORK/home/Documents XDG_RUNTIME_DIR=$WORK/runtime
export XDG_CONFIG_HOME=$WORK/home/.config XDG_CURRENT_DESKTOP= DESKTOP_SESSION=
export LANG=ru_RU.UTF-8 LC_ALL= QT_QPA_PLATFORM=xcb QT_LOGGING_RULES='qt.qpa.*=false;qt.accessibility.*=false'
export ROAD_PRINTING=$PRINTING NO_AT_BRIDGE=0 GTK_A11Y=none
mkdir -p "$XDG_CONFIG_HOME"
printf 'XDG_DOCUMENTS_DIR="%s"\n' "$XDG_DOCUMENTS_DIR" >"$XDG_CONFIG_HOME/user-dirs.dirs"

# The library's server, when the road runs on one.
ROAD_SERVER_URI=
if [ "$ENGINE" = server ]; then
    ROAD_SERVER_URI=$("$HERE/pg/server.sh" start "$WORK/pg") || fail "the PostgreSQL server did not start"
    ok "PostgreSQL server at $ROAD_SERVER_URI"
fi
export ROAD_SERVER_URI

# The session bus inside the X server's run (the other way round loses
# input events); the whole road is bounded.
timeout -k 10 420 dbus-run-session -- /usr/bin/python3 "$HERE/road.py" "$BIN" "$WORK/db" "$XDG_DOCUMENTS_DIR" \
    "$PDF_DIR" "$LOG_DIR" 2>&1 | tee "$LOG_DIR/road.log"
RC=${PIPESTATUS[0]}
[ "$RC" -eq 124 ] && { import -window root "$LOG_DIR/road-failure.png" 2>/dev/null; echo "road: FAIL: the road took longer than 7 minutes; the screen: $LOG_DIR/road-failure.png"; }
[ "$RC" -eq 0 ] || { echo "road: the program's output:"; cat "$LOG_DIR/app.log" 2>/dev/null; echo "road: log folder $LOG_DIR"; exit 1; }
ok "the road of one loan"
