#!/bin/sh
# Installs the build into a scratch prefix and checks the tree: the program
# runs from there, and its manual page, compressed, renders without warnings.
# Usage: install_test.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -type f | sort) >"$prefix/list"
expected='./bin/cellgrid
./list
./share/doc/cellgrid/changelog.gz
./share/doc/cellgrid/copyright
./share/man/man1/cellgrid.1.gz'
if [ "$(cat "$prefix/list")" != "$expected" ]; then
  echo "installed files differ:"; cat "$prefix/list"; exit 1
fi

test "$("$prefix/bin/cellgrid" --version)" = "cellgrid $version"
page=$prefix/share/man/man1/cellgrid.1
gzip -dc "$page.gz" >"$page"
grep -q "cellgrid $version" "$page"
gzip -dc "$prefix/share/doc/cellgrid/changelog.gz" | grep -q "^cellgrid ($version)"
if command -v mandoc >/dev/null; then
  warnings=$(mandoc -T lint -W warning "$page" 2>&1 || true)
elif command -v groff >/dev/null; then
  warnings=$(groff -ww -man -z "$page" 2>&1 || true)
else
  echo "neither mandoc nor groff is installed to check the manual page"; exit 77
fi
if [ -n "$warnings" ]; then echo "$warnings"; exit 1; fi
echo "installed and checked in $prefix"
