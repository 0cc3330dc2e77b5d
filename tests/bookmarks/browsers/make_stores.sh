#!/usr/bin/env bash
# Has the real browsers write their own bookmark stores from one source, for
# the import tests (tests/bookmarks/browsers/stores, committed):
#
#   firefox-places.sqlite     Firefox ESR's places.sqlite after it imported
#                             source.html at start (browser.places.importBookmarksHTML),
#                             compacted (small pages, VACUUM)
#   firefox-bookmarks.html    the bookmarks.html Firefox exported at exit
#                             (browser.bookmarks.autoExportHTML)
#   chromium-Bookmarks.json   the Bookmarks file of a Chromium profile in which
#                             an extension created the tree through chrome.bookmarks
#   source.html               the source (make_source.py)
#
# Both browsers run headless on throw-away profiles that reach no network.
# Needs firefox-esr, sqlite3 and python3 (scripts/setup.sh) and chromium
# (apt-get install chromium).
#
#   make_stores.sh [OUT_FOLDER]     default: the stores folder beside this script
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/stores}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/make_source.py" "$work"
cp "$work/source.html" "$out/source.html"

# Firefox: imports the source into a fresh profile and exports it at exit.
bash "$here/firefox_import.sh" "$work/source.html" "$work/firefox"
rm -f "$out/firefox-places.sqlite"
cp "$work/firefox/places.sqlite" "$out/firefox-places.sqlite"
sqlite3 "$out/firefox-places.sqlite" "PRAGMA journal_mode=DELETE; PRAGMA page_size=1024; VACUUM;" > /dev/null
cp "$work/firefox/bookmarks.html" "$out/firefox-bookmarks.html"

# Chromium: the extension fills the bookmarks bar when it is installed; the
# profile's Bookmarks file is taken once it holds the whole tree and has
# not changed for a few seconds.
cp -r "$here/chromium-extension" "$work/extension"
cp "$work/tree.json" "$work/extension/tree.json"
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --disable-default-apps \
  --proxy-server=socks5://127.0.0.1:9 --host-resolver-rules="MAP * ~NOTFOUND, EXCLUDE localhost" \
  --user-data-dir="$work/chromium" --disable-features=DisableLoadExtensionCommandLineSwitch \
  --load-extension="$work/extension" about:blank > "$work/chromium.log" 2>&1 &
chromium_pid=$!
expected=$(python3 -c "import json,sys; t=json.load(open(sys.argv[1]))
def n(x): return sum(n(c) for c in x['children']) if 'children' in x else 1
print(sum(n(x) for x in t))" "$work/tree.json")
store="$work/chromium/Default/Bookmarks"
count_of() {
  python3 -c "import json,sys; d=json.load(open(sys.argv[1]))
def n(x): return sum(n(c) for c in x.get('children', [])) if x.get('type') == 'folder' else 1
print(sum(n(r) for r in d['roots'].values() if isinstance(r, dict)))" "$1" 2>/dev/null || echo 0
}
last=""
for _ in $(seq 1 60); do
  sleep 2
  [ -f "$store" ] || continue
  now="$(count_of "$store") $(stat -c %Y.%s "$store")"
  if [ "${now%% *}" = "$expected" ] && [ "$now" = "$last" ]; then break; fi
  last=$now
done
kill "$chromium_pid"
wait "$chromium_pid" || true
[ "$(count_of "$store")" = "$expected" ] || { echo "Chromium wrote $(count_of "$store") of $expected"; tail -20 "$work/chromium.log"; exit 1; }
cp "$store" "$out/chromium-Bookmarks.json"
chmod 644 "$out"/*
echo "source: $expected entries; stores in $out"
ls -l "$out"
