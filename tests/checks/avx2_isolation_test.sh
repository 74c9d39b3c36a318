#!/bin/sh
# Checks that the AVX2 files share no AVX2 code with the rest of the program:
# in their objects, every function with AVX instructions is their own
# (local), or one of the entry points called only where the processor has
# AVX2. A shared (weak) copy built for AVX2 might be the one the linker keeps
# for every caller, and stop the program on a processor without it.
# Usage: avx2_isolation_test.sh OBJECT...
set -eu
failures=0
checked=0
for object in "$@"; do
  case "$object" in *avx2*) ;; *) continue ;; esac
  checked=$((checked + 1))
  shared=$(nm "$object" | awk '$2 ~ /^[TWV]$/ {print $3}')
  users=$(objdump -d --no-show-raw-insn "$object" |
    awk '/^[0-9a-f]+ <.*>:$/ {name = substr($2, 2, length($2) - 3)}
         /:\tv[a-z]/ || /%ymm/ {print name}' | sort -u)
  for user in $users; do
    for name in $shared; do
      [ "$user" = "$name" ] || continue
      case "$(echo "$name" | c++filt)" in
        *draw_rows_avx2* | *lay_out_lines_avx2* | *msvcrt_lanes::draw_avx2*) ;;
        *) echo "$object: shared $(echo "$name" | c++filt) uses AVX2"; failures=$((failures + 1)) ;;
      esac
    done
  done
done
[ "$checked" -gt 0 ] || { echo "no AVX2 objects given"; exit 1; }
[ "$failures" = 0 ] || exit 1
echo "$checked AVX2 objects share no AVX2 code"
