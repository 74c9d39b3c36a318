#!/bin/sh
# Checks that the system's calls stay in the platform's own files: no file
# of src/ but a -posix or a -win32 one, or text-win32.h, which only they
# include, takes in a header of the operating system.
# Usage: system_headers_test.sh SOURCE_DIR
set -eu
source=$1
found=$(find "$source/src" -type f \( -name '*.h' -o -name '*.c' -o -name '*.cpp' \) \
          ! -name '*-posix.*' ! -name '*-win32.*' |
        xargs grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(sys/|(unistd|windows|winternl|pthread|fcntl|poll|signal|termios|io|share|sched|dirent|pwd|dlfcn)\.h>)' |
        sed "s|^$source/||" || true)
if [ -n "$found" ]; then
  echo "system headers outside the platform's -posix and -win32 files:"
  echo "$found"
  exit 1
fi
if grep -rl --include='*.h' --include='*.c' --include='*.cpp' '#include "text-win32.h"' \
     "$source/src" | grep -v -- '-win32\.'; then
  echo "text-win32.h is included outside the -win32 files"
  exit 1
fi
echo "only the platform's -posix and -win32 files take in the system's headers"
