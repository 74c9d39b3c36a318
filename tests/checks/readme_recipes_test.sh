#!/bin/sh
# Runs the README's recipes for big grids as written, on a smaller grid: a
# run gone on with, the parts made in one file with GNU parallel and by the
# Slurm script's tasks, and the parts joined with cat part.* (the ssh logins
# this machine), are the whole grid; the numpy line reads a slice as its rows.
# Usage: readme_recipes_test.sh PROGRAM SOURCE_DIR
set -eu
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
readme=$2/README.md
work=$(mktemp -d "${TMPDIR:-/tmp}/readme-recipes.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "$*"; failures=$((failures + 1)); }

# The program as cellgrid on the PATH, as the recipes run it.
mkdir "$work/bin"
ln -s "$program" "$work/bin/cellgrid"
PATH=$work/bin:$PATH
export PATH
n=1000
cellgrid -o "$work/whole.txt" $n 2

# The lines of the README from one that holds $1 up to the next that holds
# $2, unindented: of the last such stretch that no later $1 begins within.
block() { awk -v first="$1" -v last="$2" '
  index($0, first) { kept = ""; on = 1 }
  on { line = $0; sub(/^    /, "", line); kept = kept line "\n" }
  on && index($0, last) { found = kept; on = 0 }
  END { printf "%s", found }' "$readme"; }

mkdir "$work/resume"
go_on=$(grep '^    cellgrid --resume [0-9]* 2$' "$readme" | sed 's/^    //; s/ [0-9]* 2$/ 1000 2/')
[ -n "$go_on" ] || fail "README.md has no recipe that goes on"
head -c 300000 "$work/whole.txt" >"$work/resume/Cell.txt"
(cd "$work/resume" && $go_on 2>&1) || fail "the recipe that goes on failed"
cmp -s "$work/resume/Cell.txt" "$work/whole.txt" || fail "the run gone on with is not the whole grid"

mkdir "$work/parallel"
block "    n=100000 parts=64" ":::: rows.txt" | sed 's/^n=100000 /n=1000 /' >"$work/parallel.sh"
grep -q -- '--in-place' "$work/parallel.sh" || fail "README.md has no recipe for parts in one file"
(cd "$work/parallel" && sh "$work/parallel.sh" 2>&1) || fail "the GNU parallel recipe failed"
cmp -s "$work/parallel/Cell.txt" "$work/whole.txt" ||
  fail "the parts made in one file by the GNU parallel recipe are not the whole grid"

mkdir "$work/joined"
block "    n=100000 parts=64" "    cat part.* > Cell.txt" | sed 's/^n=100000 /n=1000 /' |
  sed 's#--sshlogin 8/host1,8/host2#--sshlogin :#' >"$work/joined.sh"
grep -q 'cat part' "$work/joined.sh" || fail "README.md has no recipe that joins parts"
(cd "$work/joined" && sh "$work/joined.sh" 2>&1) || fail "the recipe that joins parts failed"
cmp -s "$work/joined/Cell.txt" "$work/whole.txt" || fail "the parts joined are not the whole grid"

mkdir "$work/slurm"
block "#!/bin/sh" "exec cellgrid" | sed 's/^n=100000 /n=1000 /' >"$work/cellgrid-parts.sbatch"
grep -q '^exec cellgrid' "$work/cellgrid-parts.sbatch" || fail "README.md has no Slurm script"
parts=$(sed -n 's/^n=[0-9]* parts=\([0-9]*\)$/\1/p' "$work/cellgrid-parts.sbatch")
[ -n "$parts" ] || fail "the Slurm script keeps no part count of its own"
# Every task, then one again on its own, as a task submitted again is: the
# array's task count is then 1.
for task in $(seq 0 $((${parts:-1} - 1))) 3; do
  (cd "$work/slurm" && SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_COUNT=1 \
    sh "$work/cellgrid-parts.sbatch") || fail "the Slurm script failed as task $task"
done
cmp -s "$work/slurm/Cell.txt" "$work/whole.txt" ||
  fail "the Slurm script's tasks did not make the whole grid in one file"

# Debian's numpy is that of the system's Python, whatever else is first on
# the PATH.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
line=$(grep '^grid = np.fromfile' "$readme") || fail "README.md has no numpy line"
mkdir "$work/numpy"
(cd "$work/numpy" && cellgrid --rows 10:25 $n 2 && $python -c "
import numpy as np
n = $n
$line
lines = open('../whole.txt').read().split()[10:25]
assert grid.shape == (15, n), grid.shape
assert all(grid[r, c] == int(lines[r][c]) for r in range(15) for c in range(n))
" 2>&1) || fail "the numpy line does not read the rows of a slice"

[ "$failures" = 0 ] || exit 1
echo "the README's recipes for big grids make and read the grid they say"
