#!/bin/sh
# Checks the packages: the .deb's contents and dependencies, and its program
# run once from a scratch root; the Windows .zip's contents.
# Usage: package_test.sh DEB [ZIP]
set -eu
deb=$1
zip=${2:-}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}')
expected='./usr/bin/cellgrid
./usr/share/doc/cellgrid/changelog.gz
./usr/share/doc/cellgrid/copyright
./usr/share/man/man1/cellgrid.1.gz'
if [ "$files" != "$expected" ]; then echo "the .deb holds:"; echo "$files"; exit 1; fi
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 zlib1g; do
  case "$depends" in *"$library"*) ;; *) echo "Depends lacks $library: $depends"; exit 1 ;; esac
done

dpkg -x "$deb" "$root/installed"
mkdir "$root/run"
(cd "$root/run" && printf '3 1\n' | "$root/installed/usr/bin/cellgrid" >/dev/null)
test "$(cat "$root/run/Cell.txt")" = "0000
0000
0000"
echo "$deb: contents, Depends ($depends) and a run from $root/installed"

if [ -n "$zip" ]; then
  listing=$(cmake -E tar tf "$zip" | sed 's|^[^/]*/||' | sort)
  if [ "$listing" != "$(printf 'LICENSE.txt\nREADME.txt\ncellgrid.exe\ncellgrid.txt')" ]; then
    echo "the .zip holds:"; echo "$listing"; exit 1
  fi
  # The manual as plain text: every line ends in CR LF, and no overstrike is left.
  mkdir "$root/zip"
  zip_path=$(realpath "$zip")
  (cd "$root/zip" && cmake -E tar xf "$zip_path")
  # The README's title is underlined from end to end.
  readme=$(find "$root/zip" -name README.txt)
  title=$(sed -n 1p "$readme" | tr -d '\r')
  underline=$(sed -n 2p "$readme" | tr -d '\r')
  if [ "${#underline}" != "${#title}" ] || [ -n "$(printf '%s' "$underline" | tr -d =)" ]; then
    echo "README.txt: the title's underline has ${#underline} characters for ${#title}"; exit 1
  fi
  manual=$(find "$root/zip" -name cellgrid.txt)
  # The manual as the Windows rendering has it, for cmd.exe.
  grep -q 'cellgrid.exe --picture' "$manual" ||
    { echo "cellgrid.txt is not the manual's Windows rendering"; exit 1; }
  if grep -q "$(printf '\b')" "$manual"; then echo "cellgrid.txt has backspaces"; exit 1; fi
  if [ "$(grep -c "$(printf '\r')\$" "$manual")" != "$(wc -l < "$manual")" ]; then
    echo "cellgrid.txt has lines that do not end in CR LF"; exit 1
  fi
  echo "$zip: cellgrid.exe, README.txt, LICENSE.txt and the manual as cellgrid.txt"
fi
