#!/bin/sh
# Runs a command on a throw-away X server: Xvfb picks a free display number
# itself (-displayfd), the command gets it as DISPLAY, and everything started
# here is stopped when the command ends, whatever its outcome.
#   run_under_xvfb.sh [--window-manager] COMMAND [ARG...]
# --window-manager puts a real window manager (openbox) in charge first, so
# that titles, icons and frames are seen as a desktop sees them.
# The screen is 1024x768 unless VELMORA_XVFB_SCREEN names another (WxHxDEPTH).
set -u

with_wm=
if [ "${1:-}" = "--window-manager" ]; then
    with_wm=1
    shift
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-xvfb.XXXXXX") || exit 1
fifo="$work/display"
mkfifo "$fifo" || exit 1

Xvfb -displayfd 3 -screen 0 "${VELMORA_XVFB_SCREEN:-1024x768x24}" -nolisten tcp -noreset 3>"$fifo" 2>"$work/xvfb.log" &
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

# Xvfb writes the display number once it accepts connections; if it dies
# first, the fifo closes with nothing written.
read -r display <"$fifo"
if [ -z "${display:-}" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$display"

if [ -n "$with_wm" ]; then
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
fi

QT_QPA_PLATFORM=xcb "$@"
