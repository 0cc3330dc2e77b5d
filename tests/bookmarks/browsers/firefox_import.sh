#!/usr/bin/env bash
# Has Firefox ESR import a Netscape bookmark file into a fresh, throw-away
# profile and write its own stores: it starts headless on a profile that
# reaches no network (firefox_prefs.js), imports the file named by
# browser.bookmarks.file at start (browser.places.importBookmarksHTML),
# takes a screenshot of a local page and quits, writing its own export over
# that file at exit (browser.bookmarks.autoExportHTML).
#
#   firefox_import.sh BOOKMARKS.html OUT_FOLDER
#
# writes OUT_FOLDER/places.sqlite (the profile's, its log merged in) and
# OUT_FOLDER/bookmarks.html (Firefox's export). Exit 77 when firefox-esr is
# not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_file=$1
out=$2
command -v firefox-esr > /dev/null || { echo "firefox-esr is not installed"; exit 77; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
profile="$work/profile"
mkdir -p "$profile"
cp "$source_file" "$work/bookmarks.html"
{
  cat "$here/firefox_prefs.js"
  echo 'user_pref("browser.places.importBookmarksHTML", true);'
  echo "user_pref(\"browser.bookmarks.file\", \"$work/bookmarks.html\");"
  echo 'user_pref("browser.bookmarks.autoExportHTML", true);'
} > "$profile/user.js"
echo '<html><body>velmora</body></html>' > "$work/page.html"
HOME="$work" timeout 180 firefox-esr --headless --no-remote --profile "$profile" \
  --screenshot "$work/page.png" "file://$work/page.html" > "$work/firefox.log" 2>&1 \
  || { echo "Firefox failed:"; cat "$work/firefox.log"; exit 1; }
# The places file with what its write-ahead log still held.
sqlite3 "$profile/places.sqlite" "PRAGMA wal_checkpoint(TRUNCATE);" > /dev/null
cp "$profile/places.sqlite" "$out/places.sqlite"
cp "$work/bookmarks.html" "$out/bookmarks.html"
