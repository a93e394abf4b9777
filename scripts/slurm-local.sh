#!/usr/bin/env bash
# A private single-node Slurm cluster on localhost for the tests: munged with a
# generated key, slurmctld and slurmd with a configuration in a folder of their
# own, private ports, plugins that need no cgroups. Needs root (slurmd runs
# jobs as their user) and Debian's slurm-wlm and munge.
#
#   scripts/slurm-local.sh start DIR [CPUS]   starts it; prints the lines to source (SLURM_CONF=...)
#   scripts/slurm-local.sh stop DIR           stops the daemons this script started in DIR
#
# Clients reach it with SLURM_CONF=DIR/slurm.conf. Everything it writes stays
# in DIR; the daemons' logs are DIR/*.log.
set -euo pipefail

command=${1:-}
dir=${2:-}
cpus=${3:-4}
if [ -z "$command" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR [CPUS]" >&2
  exit 2
fi

stop_pid_file() {
  local file=$1
  [ -f "$file" ] || return 0
  local pid
  pid=$(cat "$file" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}

if [ "$command" = stop ]; then
  stop_pid_file "$dir/slurmd.pid"
  stop_pid_file "$dir/slurmctld.pid"
  stop_pid_file "$dir/munge/munged.pid"
  exit 0
fi
if [ "$command" != start ]; then
  echo "usage: $0 start|stop DIR [CPUS]" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "slurm-local: slurmd must run as root" >&2
  exit 1
fi
for tool in munged mungekey slurmctld slurmd sinfo; do
  if ! command -v "$tool" >/dev/null && [ ! -x "/usr/sbin/$tool" ]; then
    echo "slurm-local: $tool is missing: install slurm-wlm and munge (scripts/install-deps.sh)" >&2
    exit 1
  fi
done
export PATH=$PATH:/usr/sbin

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
# munged refuses key and socket folders that others may write to.
chmod 0755 "$dir"
# The key's folder is the munge user's alone; the socket's is open to every
# client.
mkdir -p "$dir/munge" "$dir/munge-key" "$dir/state" "$dir/spool"
chown munge:munge "$dir/munge" "$dir/munge-key"
chmod 0755 "$dir/munge"
chmod 0700 "$dir/munge-key"
rm -f "$dir/munge-key/munge.key"
runuser -u munge -- mungekey --create --keyfile="$dir/munge-key/munge.key"
runuser -u munge -- munged --key-file="$dir/munge-key/munge.key" --socket="$dir/munge/munge.socket" \
  --pid-file="$dir/munge/munged.pid" --log-file="$dir/munge-key/munged.log" --seed-file="$dir/munge-key/munged.seed"

# Ports from the script's own range, moved by the folder's name so that two
# clusters side by side do not meet.
base=$((17000 + $(printf '%s' "$dir" | cksum | cut -d' ' -f1) % 2000 * 2))
host=$(hostname -s)
cat >"$dir/slurm.conf" <<CONF
ClusterName=fociscope-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$base
SlurmdPort=$((base + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
KillWait=5
NodeName=fociscope-node NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=16000 State=UNKNOWN
PartitionName=fociscope Nodes=fociscope-node Default=YES MaxTime=INFINITE State=UP
CONF

export SLURM_CONF=$dir/slurm.conf
slurmctld -c -f "$SLURM_CONF"
slurmd -N fociscope-node -f "$SLURM_CONF"
# Ready when the node takes jobs.
for _ in $(seq 150); do
  state=$(sinfo -h -N -o %t 2>/dev/null || true)
  case "$state" in
  idle* | mix* | alloc*)
    echo "export SLURM_CONF=$SLURM_CONF"
    exit 0
    ;;
  esac
  sleep 0.2
done
echo "slurm-local: the node did not become idle; the logs:" >&2
tail -n 20 "$dir/slurmctld.log" "$dir/slurmd.log" "$dir/munge-key/munged.log" >&2 || true
"$0" stop "$dir"
exit 1
