# A private X display with a window manager, for the scripts that show the viewer (sourced by
# tools/screenshot and windows/test.sh): Xvfb on a display number it picks itself, evilwm on it
# (without one, GLUT's full-screen request goes unanswered), DISPLAY exported. Both are stopped by
# pid. Needs Xvfb, evilwm and xdotool.
display_xvfb_pid=""
display_wm_pid=""

# start_display WORK_DIR SCREEN (WxHxDEPTH): returns non-zero, with what went wrong on stderr and
# the servers' logs in WORK_DIR, when either does not come up within ten seconds.
start_display() {
    local work=$1 screen=$2
    # Xvfb writes its display number to descriptor 3 once it accepts clients.
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3> "$work/display" \
        > "$work/xvfb.log" 2>&1 &
    display_xvfb_pid=$!
    local i
    for ((i = 0; i < 100; ++i)); do
        [ "$(wc -l < "$work/display")" -ge 1 ] && break
        sleep 0.1
    done
    if [ "$(wc -l < "$work/display")" -lt 1 ]; then
        cat "$work/xvfb.log" >&2
        echo "Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=":$(head -n 1 "$work/display")"
    # "fixed" is built into the server, so evilwm needs no font package. xdotool get_desktop
    # succeeds once the window manager has announced itself.
    evilwm -fn fixed > "$work/evilwm.log" 2>&1 &
    display_wm_pid=$!
    for ((i = 0; i < 100; ++i)); do
        xdotool get_desktop > /dev/null 2>&1 && return 0
        sleep 0.1
    done
    cat "$work/evilwm.log" >&2
    echo "evilwm did not start" >&2
    return 1
}

# stop_display: the window manager, then the server, each by its pid.
stop_display() {
    local pid
    for pid in "$display_wm_pid" "$display_xvfb_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2> /dev/null; then
            kill "$pid" 2> /dev/null || true
            wait "$pid" 2> /dev/null || true
        fi
    done
    display_wm_pid=""
    display_xvfb_pid=""
}
