#!/bin/sh
# Builds the Debian package from the build folder into a throw-away folder
# and checks it as Debian would: lintian reports no error, the dependencies
# come from dpkg-shlibdeps plus what the program loads at run time, and the
# files are where the installed system expects them.
#   test_package.sh BUILD_FOLDER VERSION
set -u
build=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-package.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; exit 1; }
deb="$work/velmora_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$work" >&2; fail "no package named $(basename "$deb")"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
depends=$(field Depends)
# dpkg-shlibdeps' share: the libraries the linker recorded, with versions.
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6sql6 libsystemd0 libc6 libstdc++6; do
    echo "$depends" | grep -q "$lib (>=" || fail "Depends lacks $lib with a version: $depends"
done
for runtime in qt6-qpa-plugins libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc fonts-noto-cjk qt6-translations-l10n qt6-image-formats-plugins libqt6svg6; do
    echo "$depends" | grep -qw "$runtime" || fail "Depends lacks $runtime"
done
for recommended in tdsodbc odbc-postgresql; do
    field Recommends | grep -qw "$recommended" || fail "Recommends lacks $recommended"
done
field Maintainer | grep -q '<support@velmora.cn>' || fail "no maintainer"
[ "$(field Architecture)" = amd64 ] || fail "architecture $(field Architecture)"
[ "$(field Section)" = net ] || fail "section $(field Section)"
field Description | sed -n 2p | grep -q . || fail "no long description"

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
for f in ./usr/bin/velmora ./usr/lib/velmora/libUserINFO.so ./usr/share/applications/cn.velmora.Velmora.desktop \
         ./usr/share/metainfo/cn.velmora.Velmora.metainfo.xml ./usr/share/doc/velmora/copyright \
         ./usr/share/doc/velmora/changelog.gz ./usr/share/icons/hicolor/256x256/apps/cn.velmora.Velmora.png; do
    grep -qx "$f" "$work/files" || fail "the package lacks $f"
done

lintian --fail-on error --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1
status=$?
cat "$work/lintian.log"
[ "$status" -eq 0 ] || fail "lintian reports errors"
grep -q '^E:' "$work/lintian.log" && fail "lintian reports errors"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "package $(basename "$deb") checked"
