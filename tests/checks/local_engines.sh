#!/bin/bash
# Engines past one machine, started here for a test or the benchmark alone:
# a one-node Slurm cluster (munged, slurmctld, slurmd, four CPUs) and an
# sshd on 127.0.0.1 with two logins of their own. Each daemon's config,
# state, socket, pid and log files are in the folder given, every daemon
# listens on loopback or a socket there, and engines_stop stops each by its
# own PID and removes the logins. As root.
#   source local_engines.sh        for its functions, or
#   local_engines.sh slurm FOLDER  to start the cluster (SLURM_CONF is then
#                                  FOLDER/slurm.conf), and
#   local_engines.sh stop FOLDER   to stop whatever was started there.

# waits SECONDS WHAT COMMAND...: until COMMAND holds, or says what had not come.
waits() {
  local seconds=$1 what=$2
  shift 2
  for _ in $(seq $((seconds * 10))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "after $seconds s, $what had not come"
  return 1
}

# A free port on loopback, from the kernel's own choice.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The first of the engines' tools that this machine lacks, if any.
engines_missing() {
  local tool
  for tool in munged mungekey slurmctld slurmd sbatch sinfo squeue scancel sshd ssh ssh-keygen \
    useradd userdel python3; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "$tool"; return; }
  done
}

# slurm_start FOLDER: munge with a key of its own, then the cluster; exports
# SLURM_CONF.
slurm_start() {
  local work=$1 node
  mkdir -p "$work"/{run,log,state,spool}
  mungekey --create --keyfile="$work/run/munge.key" >/dev/null
  munged --key-file="$work/run/munge.key" --socket="$work/run/munge.socket" \
    --pid-file="$work/run/munged.pid" --log-file="$work/log/munged.log" \
    --seed-file="$work/run/munge.seed" --force
  waits 30 "munged's socket" test -S "$work/run/munge.socket" || return 1
  node=$(hostname -s)
  cat >"$work/slurm.conf" <<CONF
ClusterName=cellgridtest
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/run/munge.socket
CredType=cred/munge
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/run/slurmctld.pid
SlurmdPidFile=$work/run/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
NodeName=$node NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
# A pass of the scheduler every second, not every minute: an array's tasks
# past the first four start as others end.
SchedulerParameters=sched_interval=1
CONF
  export SLURM_CONF=$work/slurm.conf
  slurmctld -f "$SLURM_CONF"
  slurmd -f "$SLURM_CONF"
  waits 60 "the node, idle in sinfo" sh -c '[ "$(sinfo -h -N -o %T)" = idle ]'
}

# sshd_start FOLDER PATH: sshd on loopback with a port of its own, and two
# logins with homes in FOLDER/home that take the key FOLDER/run/client_key
# and find PATH first; sets `logins` and exports PARALLEL_SSH, the ssh that
# GNU parallel is to use.
sshd_start() {
  local work=$1 path=$2 ssh_port k login
  mkdir -p "$work"/{run,log,keys,home}
  ssh_port=$(free_port)
  ssh-keygen -q -t ed25519 -N '' -f "$work/run/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$work/run/client_key"
  logins=()
  for k in 1 2; do
    login=cgrid$$x$k
    # No password, but no lock either, which sshd would refuse.
    useradd --home-dir "$work/home/$login" --create-home --shell /bin/sh --password "*" "$login"
    echo "$login" >>"$work/run/logins"
    logins+=("$login")
    cp "$work/run/client_key.pub" "$work/keys/$login"
  done
  cat >"$work/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $ssh_port
HostKey $work/run/host_key
PidFile $work/run/sshd.pid
AuthorizedKeysFile $work/keys/%u
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
SetEnv PATH=$path:/usr/bin:/bin
CONF
  # sshd wants its privilege separation folder, which only its service makes.
  [ -d /run/sshd ] || { mkdir -p /run/sshd && touch "$work/run/made-privsep"; }
  "$(command -v sshd || echo /usr/sbin/sshd)" -f "$work/sshd_config" -E "$work/log/sshd.log"
  export PARALLEL_SSH="ssh -p $ssh_port -i $work/run/client_key -o BatchMode=yes \
-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR"
  # shellcheck disable=SC2086  # the options are words of their own
  waits 30 "sshd's port" $PARALLEL_SSH "${logins[0]}@127.0.0.1" true
}

# engines_stop FOLDER: each daemon started there stopped by its PID, and
# gone, before the logins are removed.
engines_stop() {
  local work=$1 pid_file pid login
  for pid_file in "$work"/run/*.pid; do
    [ -f "$pid_file" ] || continue
    pid=$(cat "$pid_file" 2>/dev/null || true)
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  for pid_file in "$work"/run/*.pid; do
    [ -f "$pid_file" ] || continue
    pid=$(cat "$pid_file" 2>/dev/null || true)
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  if [ -f "$work/run/logins" ]; then
    while read -r login; do userdel "$login" 2>/dev/null || true; done <"$work/run/logins"
  fi
  if [ -f "$work/run/made-privsep" ]; then rmdir /run/sshd 2>/dev/null || true; fi
  return 0
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  PATH=$PATH:/usr/sbin
  case "${1:-} ${2:-}" in
    "slurm "?*) slurm_start "$2" ;;
    "stop "?*) engines_stop "$2" ;;
    *) echo "usage: $0 slurm|stop FOLDER" >&2; exit 2 ;;
  esac
fi
