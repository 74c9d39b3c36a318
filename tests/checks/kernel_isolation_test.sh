#!/bin/sh
# Checks that the AVX2 and AVX-512 files share no such code with the rest of
# the program: in their objects, every function with AVX instructions is
# their own (local), or one of the entry points called only where the
# processor has the set. A shared (weak) copy built for a wider set might be
# the one the linker keeps for every caller, and stop the program on a
# processor without it.
# Usage: kernel_isolation_test.sh OBJECT...
set -eu
failures=0
checked=0
for object in "$@"; do
  case "$object" in *avx2* | *avx512*) ;; *) continue ;; esac
  checked=$((checked + 1))
  shared=$(nm "$object" | awk '$2 ~ /^[TWV]$/ {print $3}')
  users=$(objdump -d --no-show-raw-insn "$object" |
    awk '/^[0-9a-f]+ <.*>:$/ {name = substr($2, 2, length($2) - 3)}
         /:\tv[a-z]/ || /%[yz]mm/ || /%k[0-7]/ {print name}' | sort -u)
  for user in $users; do
    for name in $shared; do
      [ "$user" = "$name" ] || continue
      case "$(echo "$name" | c++filt)" in
        *draw_rows_avx2* | *lay_out_lines_avx2* | *msvcrt_lanes::draw_avx2*) ;;
        *draw_rows_avx512* | *lay_out_lines_avx512* | *msvcrt_lanes::draw_avx512*) ;;
        *) echo "$object: shared $(echo "$name" | c++filt) uses AVX"; failures=$((failures + 1)) ;;
      esac
    done
  done
done
[ "$checked" -gt 0 ] || { echo "no AVX2 or AVX-512 objects given"; exit 1; }
[ "$failures" = 0 ] || exit 1
echo "$checked AVX2 and AVX-512 objects share no such code"
