#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Velmora need.
set -euo pipefail
# One package a line.
packages=(
  cmake
  g++
  make
  pkg-config
  qt6-base-dev
  libgl-dev
  libqt6sql6-sqlite
  libqt6sql6-odbc
  libqt6sql6-psql
  libpq-dev
  libsqlite3-dev
  unixodbc-dev
  tdsodbc
  freetds-bin
  odbc-postgresql
  postgresql
  pgbouncer
  postgresql-15-auto-failover
  haproxy
  unicode-data
  libbz2-dev
  fonts-noto-cjk
  xvfb
  xauth
  libcsv-dev
  libmicrohttpd-dev
  libgumbo-dev
  libsystemd-dev
  librsvg2-bin
  qt6-translations-l10n
  qt6-image-formats-plugins
  libqt6svg6
  desktop-file-utils
  appstream
  lintian
  dpkg-dev
  fakeroot
  openbox
  x11-utils
  sqlite3
  firefox-esr
  util-linux
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
