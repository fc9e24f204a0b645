#!/usr/bin/env bash
# The real program on a virtual X server: the splash window appears, its
# button shows the main window, which minimises the splash window, and
# "Выход" ends the program with exit code 0; the next start of a day lets
# the holds kept past their day expire.
# Usage: smoke.sh <path of the built program>
set -u
BIN=${1:?usage: smoke.sh <program>}
TITLE="Фолиарий"
WORK=$(mktemp -d)
XVFB_PID= WM_PID= APP_PID=

cleanup() {
    for pid in $APP_PID $WM_PID $XVFB_PID; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "smoke: FAIL: $*"; exit 1; }
ok() { echo "smoke: ok: $*"; }

. "$(dirname "$0")/xdesk.sh"
# The program's settings of this run only.
export XDG_CONFIG_HOME=$WORK/config
start_xvfb 1280x800 "$WORK/xvfb.log"

# Minimising is the window manager's work: without one it cannot be seen.
if command -v openbox >/dev/null; then
    openbox --sm-disable >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    sleep 1
    ok "window manager openbox started"
else
    echo "smoke: note: openbox is not installed; the splash window's minimising is not checked"
fi

mkdir "$WORK/db"
"$BIN" --database "$WORK/db" >"$WORK/app.log" 2>&1 &
APP_PID=$!

alive() { kill -0 "$APP_PID" 2>/dev/null; }
one_window() { [ "$(windows_titled "$TITLE" | wc -l)" -eq 1 ]; }
wait_for 20 one_window || { cat "$WORK/app.log"; fail "no window titled $TITLE appeared"; }
SPLASH=$(windows_titled "$TITLE")
read -r SW SH < <(xdotool getwindowgeometry "$SPLASH" | awk '/Geometry/ { split($2, a, "x"); print a[1], a[2] }')
ok "splash window $SPLASH, ${SW}x${SH}"

# The splash button: 41 x 49 at (448, 216) of the client area.
xdotool mousemove --window "$SPLASH" 468 240 click 1
main_window() {
    local w
    for w in $(windows_titled "$TITLE"); do [ "$w" != "$SPLASH" ] && echo "$w"; done
}
has_main() { [ -n "$(main_window)" ]; }
wait_for 10 has_main || { cat "$WORK/app.log"; fail "the splash button did not show the main window"; }
MAIN=$(main_window)
read -r MW MH < <(xdotool getwindowgeometry "$MAIN" | awk '/Geometry/ { split($2, a, "x"); print a[1], a[2] }')
[ "$MW" -ge 1200 ] && [ "$MH" -ge 700 ] || fail "main window is ${MW}x${MH}, not the screen's work area"
ok "main window $MAIN, ${MW}x${MH}"

if [ -n "$WM_PID" ]; then
    iconic() { xprop -id "$SPLASH" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }
    wait_for 10 iconic || fail "the splash window was not minimised"
    ok "splash window minimised"
fi

# "Выход", the last item of the menu bar: Alt opens the menu bar, Left wraps
# round to its last item, Return chooses it.
xdotool mousemove --window "$MAIN" 600 400
[ -n "$WM_PID" ] && xdotool windowactivate --sync "$MAIN" 2>/dev/null
sleep 0.3
xdotool key alt
sleep 0.3
xdotool key Left
sleep 0.3
xdotool key Return
ended() { ! alive; }
wait_for 10 ended || fail "the program did not end after Выход"
wait "$APP_PID"
RC=$?
APP_PID=
[ "$RC" -eq 0 ] || { cat "$WORK/app.log"; fail "the program ended with exit code $RC"; }
ok "Выход ended the program with exit code 0"

# The first start of a day lets the holds kept past their day expire, each
# copy going to the next in its queue: a copy kept until yesterday for card
# 801, card 802 waiting next for the title.
YESTERDAY=$(date -d yesterday +%F)
sqlite3 "$WORK/db/foliarii.sqlite" "
    insert into broni values (1, 801, 'Пушкин', 'Александр', 'Сергеевич', 'Стихи', 'K', 1, 'отложена', 701,
                              '2026-12-01 10:00:00', '$YESTERDAY', '2026-12-01 10:00:00', null);
    insert into broni values (2, 802, 'Пушкин', 'Александр', 'Сергеевич', 'Стихи', 'K', 2, 'ждёт', null,
                              '2026-12-01 11:00:00', null, '2026-12-01 11:00:00', null);" \
    || fail "the holds could not be written for the next start"
# (Today's first start was the one above.)
sed -i '/^expired=/d' "$XDG_CONFIG_HOME/foliarii/foliarii.ini"
"$BIN" --database "$WORK/db" >"$WORK/app3.log" 2>&1 &
APP_PID=$!
holds() { sqlite3 "$WORK/db/foliarii.sqlite" "select group_concat(sostoianie || ' ' || num_chit_b || ' ' || coalesce(inv_num, ''), ', ') from (select * from broni order by num)"; }
passed_on() { [ "$(holds)" = "истекла 801 701, отложена 802 701" ]; }
wait_for 20 passed_on || { cat "$WORK/app3.log"; fail "at the day's first start the holds are: $(holds)"; }
ok "the day's first start: the hold kept until $YESTERDAY expired, its copy kept for the next ($(holds))"
kill "$APP_PID" 2>/dev/null
wait "$APP_PID" 2>/dev/null
APP_PID=

# A database folder that does not exist: the default error box, no window of
# the program's own, and the program ends with an error once it is answered.
"$BIN" --database "$WORK/no-such-folder" >"$WORK/app2.log" 2>&1 &
APP_PID=$!
wait_for 20 one_window || { cat "$WORK/app2.log"; fail "no error box for a missing database folder"; }
BOX=$(windows_titled "$TITLE")
[ -n "$WM_PID" ] && xdotool windowactivate --sync "$BOX" 2>/dev/null
sleep 0.3
xdotool key --window "$BOX" Return
wait_for 10 ended || fail "the program did not end after the error box"
wait "$APP_PID"
RC=$?
APP_PID=
[ "$RC" -ne 0 ] || fail "a missing database folder ended the program with exit code 0"
[ ! -e "$WORK/no-such-folder" ] || fail "a database folder was made where none was asked for"
ok "a missing database folder: error box, then exit code $RC"
