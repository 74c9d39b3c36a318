#!/bin/bash
# Runs the README's recipes past one machine on real engines, started here
# for the test alone (local_engines.sh): a one-node Slurm cluster and an sshd
# on 127.0.0.1 with two logins of their own, all in the test's folder, and
# at the end each daemon stopped by its own PID, the logins removed and the
# folder too, also when a step fails. The recipes are read out of the
# README; only n, the part count and the host names are set. Each result is
# one whole run's file, byte for byte.
# Usage: cluster_recipes_test.sh PROGRAM SOURCE_DIR
# Exits 77 (skipped) where it cannot run: not root, or an engine missing.
set -euo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
readme=$2/README.md
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "starting Slurm, munge and sshd needs root"
PATH=$PATH:/usr/sbin
# shellcheck source=local_engines.sh
source "$(dirname "$0")/local_engines.sh"
missing=$(engines_missing)
[ -z "$missing" ] || skip "$missing is not installed"
for tool in parallel rsync; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done

# A folder the logins can read: the program and the grids they write.
work=$(mktemp -d "${TMPDIR:-/tmp}/cluster-recipes.XXXXXX")
chmod 755 "$work"
stop_all() {
  local status=$?
  engines_stop "$work"
  if [ "$status" != 0 ]; then
    for log in "$work"/log/*; do [ -f "$log" ] && { echo "== $log"; tail -20 "$log"; }; done
  fi
  rm -rf "$work"
}
trap stop_all EXIT
# An end from outside (the test's timeout) still stops every daemon.
trap 'exit 143' TERM INT HUP
mkdir -p "$work"/{bin,grids}
failures=0
fail() { echo "$*"; failures=$((failures + 1)); }

# The program as cellgrid on the PATH, for root, the jobs and the logins.
ln -s "$program" "$work/bin/cellgrid"
PATH=$work/bin:$PATH
export PATH
slurm_start "$work"
sshd_start "$work" "$work/bin"

# The lines of the README from one that holds $1 up to the next that holds
# $2, unindented: of the last such stretch that no later $1 begins within.
block() { awk -v first="$1" -v last="$2" '
  index($0, first) { kept = ""; on = 1 }
  on { line = $0; sub(/^    /, "", line); kept = kept line "\n" }
  on && index($0, last) { found = kept; on = 0 }
  END { printf "%s", found }' "$readme"; }

n=6000 parts=16
cellgrid -o "$work/whole.txt" $n 2
same() { cmp -s "$1" "$work/whole.txt"; }

# The Slurm array, into one shared file, with sbatch --wait.
block "#!/bin/sh" "exec cellgrid" | sed "s/^n=100000 parts=64$/n=$n parts=$parts/" \
  >"$work/grids/cellgrid-parts.sbatch"
grep -q "^n=$n parts=$parts$" "$work/grids/cellgrid-parts.sbatch" ||
  fail "README.md has no Slurm script with n and parts to set"
slurm_dir=$work/grids/slurm
mkdir -p "$slurm_dir"
submit() { (cd "$slurm_dir" && sbatch --output=/dev/null "$@" ../cellgrid-parts.sbatch); }
submit --quiet --wait --array=0-$((parts - 1)) || fail "the Slurm array failed"
same "$slurm_dir/Cell.txt" || fail "the Slurm array did not make the whole grid in one file"

# The array cancelled once its first tasks have made the file, with tasks
# left to start (four CPUs take the sixteen in waves, a scheduler pass
# apart), then submitted again as it was: each task goes on from what its
# rows hold.
rm "$slurm_dir/Cell.txt"
job=$(submit --parsable --array=0-$((parts - 1)))
waits 60 "the file of job $job" test -e "$slurm_dir/Cell.txt" || fail "no task of the array ran"
scancel "$job"
waits 60 "job $job gone" sh -c "[ -z \"\$(squeue -h -j $job)\" ]" || fail "the array stayed"
same "$slurm_dir/Cell.txt" && echo "note: the array had ended when it was cancelled"
submit --quiet --wait --array=0-$((parts - 1)) || fail "the array submitted again failed"
same "$slurm_dir/Cell.txt" || fail "the array submitted again did not make the grid whole"

# One task's rows spoilt, and that task submitted again on its own: its
# array has one task then, and it asks for the same rows.
task=5
line=$((n + 2))
dd if=/dev/zero of="$slurm_dir/Cell.txt" bs=$line seek=$((task * n / parts + 3)) count=2 \
  conv=notrunc status=none
submit --quiet --wait --array=$task || fail "task $task submitted on its own failed"
same "$slurm_dir/Cell.txt" || fail "task $task submitted on its own did not mend its rows"

# GNU parallel on the cores here, into one file.
parallel_dir=$work/grids/parallel
mkdir -p "$parallel_dir"
block "    n=100000 parts=64" ":::: rows.txt" | sed "s/^n=100000 parts=64$/n=$n parts=$parts/" \
  >"$work/grids/parallel.sh"
grep -q -- '--in-place' "$work/grids/parallel.sh" || fail "README.md has no parts in one file"
(cd "$parallel_dir" && bash ../parallel.sh) || fail "the parts in one file failed"
same "$parallel_dir/Cell.txt" || fail "the parts in one file are not the whole grid"

# GNU parallel over ssh to the two logins, the parts brought back and joined.
ssh_dir=$work/grids/ssh
mkdir -p "$ssh_dir"
block "    n=100000 parts=64" "    cat part.* > Cell.txt" |
  sed "s/^n=100000 parts=64$/n=$n parts=$parts/" |
  sed "s#8/host1,8/host2#4/${logins[0]}@127.0.0.1,4/${logins[1]}@127.0.0.1#" >"$work/grids/ssh.sh"
grep -q -- "--sshlogin 4/${logins[0]}" "$work/grids/ssh.sh" || fail "README.md has no ssh recipe"
(cd "$ssh_dir" && bash ../ssh.sh) || fail "the parts over ssh failed"
same "$ssh_dir/Cell.txt" || fail "the parts made over ssh and joined are not the whole grid"
for login in "${logins[@]}"; do
  [ -z "$(ls "$work/home/$login" | grep part || true)" ] || fail "$login kept parts: no --cleanup"
done

[ "$failures" = 0 ] || exit 1
echo "the README's recipes ran under Slurm and over ssh, and made the whole grid"
