#!/bin/sh
# Runs a command on a throw-away X server managed by a real window manager
# (openbox), so that titles, icons and frames are seen as a desktop sees
# them. Xvfb picks a free display number itself; both are stopped when the
# command ends, whatever its outcome.
#   run_with_window_manager.sh COMMAND [ARG...]
set -u

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wm.XXXXXX") || exit 1
fifo="$work/display"
mkfifo "$fifo" || exit 1

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" 2>"$work/xvfb.log" &
xvfb=$!
wm=

stop() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

read -r display <"$fifo"
if [ -z "${display:-}" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$display"

HOME="$work" openbox --sm-disable >"$work/wm.log" 2>&1 &
wm=$!
# The window manager is in charge once it names itself on the root window.
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$wm" 2>/dev/null; then
        echo "the window manager did not start:" >&2
        cat "$work/wm.log" >&2
        exit 1
    fi
    sleep 0.1
done

QT_QPA_PLATFORM=xcb "$@"
