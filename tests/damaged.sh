#!/usr/bin/env bash
# A damaged library against the real program on a virtual X server: bytes of
# a table page overwritten, a good copy in the copies folder. The message
# comes up; "Выход" leaves every file as it was; "Восстановить" puts the copy
# in place, keeps the damaged file beside it byte for byte, and the program
# goes on with the library as of the copy. A file whose first page is
# damaged, refused when it is opened, gets the same message.
# Usage: damaged.sh <program> <foliarii-fill> [log folder]
set -u
BIN=${1:?usage: damaged.sh <program> <foliarii-fill> [log folder]}
FILL=${2:?usage: damaged.sh <program> <foliarii-fill> [log folder]}
LOG_DIR=${3:-$PWD/damaged-log}
rm -rf "$LOG_DIR"
mkdir -p "$LOG_DIR"
WORK=$(mktemp -d)
XVFB_PID= APP_PID=
TITLE="Фолиарий"

fail() { echo "damaged: FAIL: $*"; import -window root "$LOG_DIR/failure.png" 2>/dev/null; exit 1; }
ok() { echo "damaged: ok: $*"; }

cleanup() {
    for pid in $APP_PID $XVFB_PID; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

. "$(dirname "$0")/xdesk.sh"

need_tools xdotool import sqlite3 Xvfb

dialog() { xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG; }
# The message box: the window of the title that is a dialog; the splash
# window: the one that is not.
box() {
    local w
    for w in $(windows_titled "$TITLE"); do dialog "$w" && echo "$w"; done
}
has_box() { [ -n "$(box)" ]; }
splash() {
    local w
    for w in $(windows_titled "$TITLE"); do dialog "$w" || echo "$w"; done
}
has_splash() { [ -n "$(splash)" ]; }
alive() { kill -0 "$APP_PID" 2>/dev/null; }
ended() { ! alive; }
# A key pressed in a window: without a window manager it is given the focus first.
press() { xdotool windowfocus "$1" 2>/dev/null; sleep 0.2; xdotool key "$2"; }
checksums() { (cd "$DB" && find . -type f | sort | xargs sha256sum); }

# The library, a copy of it taken by the program, then a department added
# (the copy does not have it) and a page of the books' table overwritten.
DB=$WORK/db
mkdir -p "$DB/backups" "$WORK/home" "$WORK/runtime"
chmod 0700 "$WORK/runtime"
export HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/runtime XDG_CONFIG_HOME=$WORK/home/.config
export LANG=ru_RU.UTF-8 LC_ALL= QT_QPA_PLATFORM=xcb QT_LOGGING_RULES='qt.qpa.*=false'
"$FILL" --database "$DB" --books 3000 --readers 300 --loans 3000 --seed 7 >"$LOG_DIR/fill.log" 2>&1 ||
    { cat "$LOG_DIR/fill.log"; fail "foliarii-fill did not fill the library"; }
COPY=$DB/backups/foliarii-2026-01-05.sqlite
"$BIN" --backup "$COPY" --database "$DB" >"$LOG_DIR/backup.log" 2>&1 || { cat "$LOG_DIR/backup.log"; fail "--backup failed"; }
sqlite3 "$DB/foliarii.sqlite" "insert into razd values('Отдел после копии')"
PAGE=$(sqlite3 "$DB/foliarii.sqlite" "select rootpage from sqlite_master where name = 'inventarnaia_kniga1'")
PAGE_SIZE=$(sqlite3 "$DB/foliarii.sqlite" "PRAGMA page_size")
printf 'ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ' |
    dd of="$DB/foliarii.sqlite" bs=1 seek=$(( (PAGE - 1) * PAGE_SIZE )) conv=notrunc status=none
[ "$(sqlite3 "$DB/foliarii.sqlite" "PRAGMA quick_check" 2>/dev/null)" != "ok" ] || fail "the page was not damaged"
cp "$DB/foliarii.sqlite" "$WORK/damaged.sqlite"
ok "library of 3000 books, a copy of it, then page $PAGE of the books overwritten"
# The new library is its owner's only, and so is the copy of it; then the
# library is shared with a group: the copy restored in its place will be too.
[ "$(stat -c %a "$DB/foliarii.sqlite")" = 600 ] || fail "the new library has mode $(stat -c %a "$DB/foliarii.sqlite"), not 600"
[ "$(stat -c %a "$COPY")" = 600 ] || fail "the copy of the library has mode $(stat -c %a "$COPY"), not 600"
chmod 0640 "$DB/foliarii.sqlite"

# The command line refuses a server, as --backup does.
"$BIN" --restore "$COPY" --server 'postgresql://nowhere/none' >"$LOG_DIR/server.log" 2>&1
RC=$?
[ "$RC" -ne 0 ] && grep -q "pg_dump" "$LOG_DIR/server.log" || fail "--restore with --server was not refused (exit $RC)"
ok "--restore --server refused: $(cat "$LOG_DIR/server.log")"

start_xvfb 1280x800 "$LOG_DIR/xvfb.log"

# First run: the message, then "Выход" (Escape): every file as it was.
BEFORE=$(checksums)
"$BIN" --database "$DB" >"$LOG_DIR/app1.log" 2>&1 &
APP_PID=$!
wait_for 30 has_box || { cat "$LOG_DIR/app1.log"; fail "no message about the damaged file"; }
BOX=$(box)
sleep 0.5
import -window root "$LOG_DIR/message.png"
ok "the message is up (picture: $LOG_DIR/message.png)"
press "$BOX" Escape
wait_for 15 ended || fail "the program did not end after Выход"
wait "$APP_PID"
RC=$?
APP_PID=
[ "$RC" -ne 0 ] || fail "Выход ended the program with exit code 0"
[ "$(checksums)" = "$BEFORE" ] || { diff <(echo "$BEFORE") <(checksums); fail "Выход changed the files"; }
ok "Выход: the program ended (exit $RC), every file as it was"

# Second run: "Восстановить" (Enter, the box's default button), then the box
# saying what was done; the program opens the restored library anew.
"$BIN" --database "$DB" >"$LOG_DIR/app2.log" 2>&1 &
APP_PID=$!
wait_for 30 has_box || { cat "$LOG_DIR/app2.log"; fail "no message about the damaged file on the second run"; }
sleep 0.5
FIRST=$(box)
press "$FIRST" Return
another_box() { local b; b=$(box); [ -n "$b" ] && [ "$b" != "$FIRST" ]; }
wait_for 15 another_box || fail "no box after Восстановить"
sleep 0.5
import -window root "$LOG_DIR/restored.png"
press "$(box)" Return
no_box() { [ -z "$(box)" ]; }
wait_for 15 no_box || fail "the box after Восстановить stayed"
wait_for 15 has_splash || { cat "$LOG_DIR/app2.log"; fail "the program did not open the restored library"; }
alive || fail "the program ended after Восстановить"
cmp -s "$DB/foliarii.sqlite" "$COPY" || fail "the library is not the copy"
ASIDE=$(ls "$DB"/foliarii.damaged-*.sqlite 2>/dev/null)
[ "$(echo "$ASIDE" | wc -w)" -eq 1 ] || fail "not one damaged file beside the library: $ASIDE"
cmp -s "$ASIDE" "$WORK/damaged.sqlite" || fail "the damaged file beside the library is not as it was"
[ "$(stat -c %a "$DB/foliarii.sqlite")" = 640 ] ||
    fail "the restored library has mode $(stat -c %a "$DB/foliarii.sqlite"), not the damaged file's 640"
ok "Восстановить: the copy is in place with the damaged file's mode, the damaged file kept as $(basename "$ASIDE"), byte for byte"

# The restored library is the program's: it is whole, so its copy of the day
# is taken now, as of the copy restored (without the department added later).
TODAY=$DB/backups/foliarii-$(date +%F).sqlite
has_today() { [ -f "$TODAY" ]; }
wait_for 30 has_today || fail "no copy of the day of the restored library"
[ "$(sqlite3 "$TODAY" "select count(*) from razd where name = 'Отдел после копии'")" = 0 ] ||
    fail "the library open is not the copy"
[ "$(sqlite3 "$TODAY" "PRAGMA integrity_check")" = ok ] || fail "the copy of the day is not whole"
[ -f "$COPY" ] || fail "the copy restored from is gone"
kill "$APP_PID"
wait "$APP_PID" 2>/dev/null
APP_PID=
ok "the program went on with the library as of the copy"

# Third run: the first page damaged (the catalog of tables), so the file is
# refused as it is opened: the same message, before any window.
cp "$COPY" "$DB/foliarii.sqlite"
printf 'ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ' |
    dd of="$DB/foliarii.sqlite" bs=1 seek=100 conv=notrunc status=none
cp "$DB/foliarii.sqlite" "$WORK/damaged-first-page.sqlite"
"$BIN" --database "$DB" >"$LOG_DIR/app3.log" 2>&1 &
APP_PID=$!
wait_for 30 has_box || { cat "$LOG_DIR/app3.log"; fail "no message about a file refused at opening"; }
[ -z "$(splash)" ] || fail "a window was shown before the message"
sleep 0.5
FIRST=$(box)
press "$FIRST" Return
wait_for 15 another_box || fail "no box after Восстановить"
sleep 0.5
press "$(box)" Return
wait_for 15 has_splash || { cat "$LOG_DIR/app3.log"; fail "the program did not open the restored library"; }
cmp -s "$DB/foliarii.sqlite" "$COPY" || fail "the library is not the copy"
kept=
for f in "$DB"/foliarii.damaged-*.sqlite; do cmp -s "$f" "$WORK/damaged-first-page.sqlite" && kept=$f; done
[ -n "$kept" ] || fail "the file refused at opening was not kept beside the library"
cmp -s "$ASIDE" "$WORK/damaged.sqlite" || fail "the first damaged file kept was changed"
kill "$APP_PID"
wait "$APP_PID" 2>/dev/null
APP_PID=
ok "a file refused at opening: the message, the copy in place, the file kept as $(basename "$kept")"
