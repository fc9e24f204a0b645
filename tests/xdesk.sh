# Sourced by the tests that drive the real program on a virtual X server
# (smoke.sh, road.sh, scanner.sh, damaged.sh): waiting, the tools a test
# needs, windows by title, and the X server itself. The sourcing script
# defines fail and ok, and WORK (its scratch folder).

# wait_for <seconds> <command...>: until the command succeeds.
wait_for() {
    local limit=$(( $1 * 10 )); shift
    for _ in $(seq "$limit"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# need_tools <command...>: each is installed, or the test fails saying so.
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is not installed (tools/common.sh installs it)"
    done
}

# Visible windows with exactly this title (xdotool's own name matching does
# not take Cyrillic patterns), in the order X lists them.
windows_titled() {
    local w
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && echo "$w"
    done
}

# start_xvfb <width>x<height> <log>: the X server on a display number it
# picks itself, without a window manager (windows sit where the program puts
# them, and a click gives its window the focus). Sets XVFB_PID and DISPLAY.
start_xvfb() {
    Xvfb -displayfd 5 -screen 0 "$1x24" -nolisten tcp 5>"$WORK/display" >"$2" 2>&1 &
    XVFB_PID=$!
    wait_for 10 test -s "$WORK/display" || fail "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$WORK/display")"
    wait_for 10 xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not start on $DISPLAY"
    ok "Xvfb on $DISPLAY"
}
