#!/bin/sh
# Installs the build into a throw-away prefix and checks what a desktop and a
# user get from it: the files in their places and nothing of the tests, the
# menu entry and AppStream description valid, and the installed program
# started from another folder without LD_LIBRARY_PATH: it runs on the
# installed identifier library, opens the embedded catalogue of a new user
# and shows its window with its title, icon and window class.
# Run on a display with a window manager (tests/support/run_under_xvfb.sh --window-manager).
#   test_install.sh BUILD_FOLDER MACHINE_ID_PROBE
set -u
build=$1
probe=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-install.XXXXXX") || exit 1
prefix="$work/prefix"
program=
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
finish() {
    [ -n "$program" ] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }

id=cn.velmora.Velmora
for f in bin/velmora lib/velmora/libUserINFO.so \
         share/velmora/schema/sqlite.sql share/velmora/schema/postgresql.sql share/velmora/schema/sqlserver.sql \
         share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg \
         share/icons/hicolor/48x48/apps/$id.png share/icons/hicolor/256x256/apps/$id.png \
         share/doc/velmora/copyright share/doc/velmora/manual/index.html \
         share/doc/velmora/manual/main-window.png share/doc/velmora/manual/library-window.png; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
done
# Nothing of the tests or benchmarks.
extra=$(cd "$prefix" && find . -type f | grep -Ei 'test|bench|fake|probe|grab_screen')
[ -z "$extra" ] || fail "installed but not part of the program: $extra"

# The bitmaps are the sizes their folders say (PNG header: width, height).
for size in 48 256; do
    dims=$(od -An -tu1 -j16 -N8 "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" | tr -s ' ')
    [ "$dims" = " 0 0 0 $size 0 0 0 $size" ] || [ "$size" = 256 -a "$dims" = " 0 0 1 0 0 0 1 0" ] ||
        fail "the ${size} px icon is $dims"
done

runpath=$(readelf -d "$prefix/bin/velmora" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN/../lib/velmora' ] || fail "RUNPATH of velmora is '$runpath'"

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }
exec_line=$(sed -n 's/^Exec=//p' "$prefix/share/applications/$id.desktop")
wm_class=$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/$id.desktop")

# A new user starts the installed program from elsewhere, as the menu would.
mkdir -p "$work/elsewhere" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
expected_id=$(env -u LD_LIBRARY_PATH "$probe")
(
    cd "$work/elsewhere" &&
    exec env -u LD_LIBRARY_PATH -u VELMORA_CATALOGUE -u VELMORA_TEST_HARDDRIVEID \
        HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime" \
        QT_QPA_PLATFORM=xcb PATH="$prefix/bin:$PATH" $exec_line
) >"$work/program.log" 2>&1 &
program=$!

catalogue="$work/home/.local/share/Velmora/catalogue.sqlite"
window=
tries=0
while [ "$tries" -lt 300 ]; do
    kill -0 "$program" 2>/dev/null || break
    for w in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*'); do
        pid=$(xprop -id "$w" _NET_WM_PID 2>/dev/null | grep -o '[0-9]*$')
        [ "$pid" = "$program" ] && window=$w
    done
    if [ -n "$window" ] && cat "$catalogue"* 2>/dev/null | grep -aq "$expected_id"; then
        break
    fi
    tries=$((tries + 1))
    sleep 0.1
done
kill -0 "$program" 2>/dev/null || { cat "$work/program.log" >&2; fail "the installed program did not keep running"; }
[ -n "$window" ] || fail "no window of the installed program reached the window manager"
cat "$catalogue"* 2>/dev/null | grep -aq "$expected_id" ||
    fail "the embedded catalogue holds no start-up record of this machine ($expected_id)"
grep -q "$prefix/lib/velmora/libUserINFO.so" "/proc/$program/maps" ||
    fail "the program does not use the installed identifier library"

if [ -n "$window" ]; then
    title=$(LC_ALL=C.UTF-8 xprop -id "$window" _NET_WM_NAME | sed 's/^[^"]*"\(.*\)"$/\1/')
    [ "$title" = "Velmora网站管理软件" ] || fail "the window manager shows the title '$title'"
    class=$(xprop -id "$window" WM_CLASS | sed 's/.* = //')
    case "$class" in
        *"\"$wm_class\""*) ;;
        *) fail "StartupWMClass=$wm_class does not match the window class $class" ;;
    esac
    xprop -id "$window" _NET_WM_ICON | grep -q '48' || fail "the window shows no icon"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed program checked in $prefix"
