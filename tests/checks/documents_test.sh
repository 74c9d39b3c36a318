#!/bin/sh
# Checks that the documents tell the program's story in the program's words:
# each quotes the messages it names as the program has them, and lists the
# manual's exit statuses in the manual's own words.
# Usage: documents_test.sh PROGRAM SOURCE_DIR
set -eu
program=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "$*"; failures=$((failures + 1)); }

# A document as one line of words: markup and line breaks gone, each run of
# white space one space.
flatten() { tr '\r\n\t' '   ' | sed -e 's/[`*|]//g' -e 's/  */ /g'; }

mandoc -T ascii "$source/doc/cellgrid.1" | sed 's/.\x08//g' | flatten >"$work/manual"
# The zip's cellgrid.txt: the same page with its Windows passages.
{ echo '.nr WI 1'; cat "$source/doc/cellgrid.1"; } | mandoc -T ascii | sed 's/.\x08//g' |
  flatten >"$work/windows_manual"
flatten <"$source/README.md" >"$work/README.md"
flatten <"$source/doc/README.txt" >"$work/README.txt"
"$program" --help | flatten >"$work/help"

# The manual's exit statuses, a line each: the status, then its text, as
# the Linux rendering has them (windows=0) or the Windows one (windows=1),
# whose passages are those of the register WI.
statuses() {
  awk -v windows="$1" '
     /^[.]ie \\n[(]WI \\[{]\\$/ { branch = "windows"; next }
     /^[.]el \\[{]\\$/ { branch = "linux"; next }
     /^[.]\\[}]$/ { branch = ""; next }
     branch == (windows ? "linux" : "windows") { next }
     /^[.]SH EXIT STATUS/ { on = 1; next }
     /^[.]SH/ { on = 0 }
     on && /^[.]B / { if (entry) print entry; entry = substr($0, 4); next }
     on && /^[.]/ { if (entry) print entry; entry = ""; next }
     on && entry { entry = entry " " $0 }
     END { if (entry) print entry }' "$source/doc/cellgrid.1" |
    sed 's/\\-/-/g'
}
statuses 0 >"$work/statuses"
statuses 1 >"$work/windows_statuses"
[ "$(wc -l <"$work/statuses")" -ge 3 ] || fail "the manual lists no exit statuses"
cmp -s "$work/statuses" "$work/windows_statuses" &&
  fail "the manual's Windows rendering has the Linux exit statuses"
while IFS= read -r status; do
  for document in README.md help; do
    grep -qF -- "$status" "$work/$document" || fail "$document lacks the exit status: $status"
  done
done <"$work/statuses"
while IFS= read -r status; do
  grep -qF -- "$status" "$work/README.txt" || fail "README.txt lacks the exit status: $status"
done <"$work/windows_statuses"

# quoted TEXT DOCUMENT...: the program has TEXT, and each document quotes it.
quoted() {
  text=$1
  shift
  grep -qaF -- "$text" "$program" || fail "the program has no '$text'"
  for document in "$@"; do
    grep -qF -- "$text" "$work/$document" || fail "$document does not quote '$text'"
  done
}
quoted "Input count of cells:" manual README.md README.txt
quoted "Do you want to switching?" manual README.md README.txt
quoted "Your choose: " manual README.md README.txt
quoted "INCORRECT CHOOSE!!!" manual README.md README.txt help
quoted "Open the file Cell" manual README.md README.txt
quoted "Press any key to continue . . ." manual README.md README.txt
quoted "another program is writing it" manual README.md README.txt
quoted "another program has it open" manual README.md
quoted "no memory for a row of" manual README.md
quoted "the grid needs" manual README.md
quoted "is not a cell state (0, 1 or 2)" manual
quoted "another grid is there (its row " manual README.md README.txt
quoted " is not this one's); it is kept as it is" manual README.md README.txt
quoted "to go on: " manual README.md README.txt
quoted "another program is writing some of rows" manual README.md

# The Windows texts speak to a user of cmd.exe and PowerShell, of the keys
# and the runtime a Windows user has, in no word that only a POSIX shell's
# user knows.
for document in windows_manual README.txt; do
  for word in cmd.exe PowerShell Ctrl-C Ctrl-Break "closed console window" "CR LF" \
    "runtime's" "copy /b"; do
    grep -qF -- "$word" "$work/$document" || fail "$document does not speak of $word"
  done
  posix=$(grep -owE 'SIG[A-Z]+|FIFOs?|Ctrl-[ZSQ]|fg|printf|cat|head|taskset|/dev/[a-z]*|POSIX|terminal|glibc|ssh|Slurm|parallel' \
    "$work/$document" | sort -u | tr '\n' ' ')
  [ -z "$posix" ] || fail "$document speaks a POSIX shell's words: $posix"
done

# The manual page is read as it stands (man -l doc/cellgrid.1), so it names
# the version itself: the program's own.
version=$("$program" --version | sed 's/^cellgrid //')
grep -q "^[.]TH .*\"cellgrid $version\"" "$source/doc/cellgrid.1" ||
  fail "the manual's title names another version than the program's $version"

# Every benchmark row that a comment or the notes name, as (row "NAME"), is
# in a record: NAME is the whole of a row's title or a part of it.
grep -h '^[^ ].*: .* pairs$' "$source"/doc/benchmark-*.txt |
  sed 's/: .*//' | tr 'A-Z' 'a-z' >"$work/rows"
[ -s "$work/rows" ] || fail "the benchmark records have no rows"
for file in $(find "$source/src" "$source/bench" -type f) "$source/doc/developing.md"; do
  # Comment markers and line breaks gone, so that a name may span lines.
  sed 's|^ *// *||' "$file" | tr '\n' ' ' | sed 's/  */ /g' |
    grep -o '(row "[^"]*"' | sed 's/^(row "//; s/"$//' |
    while IFS= read -r row; do
      lower=$(printf '%s' "$row" | tr 'A-Z' 'a-z')
      grep -qF -- "$lower" "$work/rows" || echo "${file#"$source"/} names a benchmark row that no record has: $row"
    done
done >"$work/missing_rows"
[ -s "$work/missing_rows" ] && fail "$(cat "$work/missing_rows")"
grep -q 'row "' "$source/doc/developing.md" || fail "the notes name no benchmark row"

[ "$failures" = 0 ] || exit 1
echo "the manual, README.md, README.txt and --help agree with the program"
