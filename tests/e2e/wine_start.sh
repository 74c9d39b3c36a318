#!/bin/sh
# Makes the Wine prefix of the Windows leg and keeps Wine up in it for the
# whole run. Wine starts its services and its desktop on first use, and
# closes the desktop a few seconds after the last program ends: a desktop
# started by a test's program would sit in that test's terminal and process
# group, taking its signals and slowing its first screen. A command processor
# kept waiting on a FIFO holds it open until wine_stop ends every process.
set -eu
prefix=$1
rm -rf "$prefix"
mkdir "$prefix"
export WINEPREFIX="$prefix"
{ wineserver -p && wineboot -i; } </dev/null >/dev/null 2>&1
mkfifo "$prefix/keep-alive"
# Open for reading and writing, the FIFO never ends: cmd waits on it.
setsid sh -c 'exec wine cmd.exe <>"$1"' sh "$prefix/keep-alive" </dev/null >/dev/null 2>&1 &
# Up once a program answers.
tries=0
until [ "$(wine cmd.exe /c echo ready </dev/null 2>/dev/null | tr -d '\r')" = ready ]; do
  tries=$((tries + 1))
  if [ "$tries" -ge 120 ]; then
    echo "wine_start: Wine did not answer in $prefix" >&2
    exit 1
  fi
  sleep 1
done
