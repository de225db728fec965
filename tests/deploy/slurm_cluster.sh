# shellcheck shell=bash disable=SC2154  # py is lib.sh's
# A one-node Slurm cluster of its own for a test: munged, slurmctld and slurmd run from a private
# folder with their own key, configuration, state and logs, on free loopback ports, as the current
# user (who must be root: slurmd starts jobs as their owner). Sourced, not run; needs lib.sh.
#
#   slurm_cluster_start DIR   starts it and exports SLURM_CONF, so that sbatch, squeue, scancel...
#                             of this shell talk to it alone
#   slurm_cluster_stop        cancels its jobs, stops the daemons (KILL if they linger) and the
#                             jobs' processes; safe to call twice and after a failed start
#   slurm_cluster_logs        prints the end of the daemons' logs (for a failure)

slurm_dir=""

# free_ports N: N TCP ports of the loopback interface that nothing listens on just now.
free_ports() {
  "$py" - "$1" <<'EOF'
import socket, sys
socks = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in socks))
EOF
}

# pid_of FILE: the process id written in FILE when that process is alive.
pid_of() {
  local pid
  pid="$(cat "$1" 2>/dev/null)" || return 1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

slurm_write_conf() {
  local dir="$1" ctld_port="$2" d_port="$3" node user cpus memory
  node="$(hostname -s)"
  user="$(id -un)"
  cpus="$(nproc)"
  memory="$(awk '/^MemTotal:/ { print int($2 / 1024) }' /proc/meminfo)"
  cat >"$dir/slurm.conf" <<EOF
ClusterName=vantoreltest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$d_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
PlugStackConfig=$dir/plugstack.conf
# No cgroups (a container has no writable cgroup tree) and no accounting database.
ProctrackType=proctrack/pgid
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
SchedulerParameters=sched_interval=1,batch_sched_delay=0
SlurmdParameters=config_overrides
ReturnToService=2
# A cancelled task gets SIGTERM, then SIGKILL after KillWait seconds.
KillWait=10
InactiveLimit=0
# Finished jobs stay visible to squeue and scontrol (there is no accounting to ask) for 10 minutes.
MinJobAge=600
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
}

slurm_cluster_logs() {
  local log
  [ -n "$slurm_dir" ] || return 0
  for log in "$slurm_dir"/log/*.log; do
    [ -f "$log" ] || continue
    echo "---- $log (end)"
    tail -n 30 "$log"
  done
}

# controller_up: waits (20 s at most) until slurmctld answers; fails at once if it has ended.
controller_up() {
  local i
  for i in $(seq 100); do
    [[ "$(scontrol ping 2>/dev/null)" == *"is UP"* ]] && return 0
    # (its pid file appears once it has become a daemon)
    [ "$i" -gt 10 ] && ! pid_of "$slurm_dir/slurmctld.pid" >/dev/null && return 1
    sleep 0.2
  done
  return 1
}

slurm_cluster_start() {
  local dir="$1" attempt ports pid node state
  slurm_dir="$dir"
  mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
  chmod 700 "$dir" "$dir/munge"
  : >"$dir/plugstack.conf"

  # munged wants its key readable by its user alone; --force lets it run as root.
  mungekey --create --keyfile="$dir/munge/munge.key" --bits=1024 ||
    fail "mungekey could not make a key"
  chmod 400 "$dir/munge/munge.key"
  munged --force --socket="$dir/munge/socket" --key-file="$dir/munge/munge.key" \
    --pid-file="$dir/munge/munged.pid" --seed-file="$dir/munge/seed" \
    --log-file="$dir/log/munged.log" || fail "munged did not start: $(tail -n 3 "$dir/log/munged.log" 2>/dev/null)"
  export SLURM_CONF="$dir/slurm.conf"

  # The ports are free when chosen, but another program may take one before slurmctld binds it:
  # then slurmctld ends at once and new ports are tried.
  for attempt in 1 2 3; do
    read -r -a ports <<<"$(free_ports 2)"
    slurm_write_conf "$dir" "${ports[0]}" "${ports[1]}"
    slurmctld -c -i -f "$SLURM_CONF" || fail "slurmctld did not start"
    controller_up && break
    pid="$(pid_of "$dir/slurmctld.pid")" && kill "$pid"
    [ "$attempt" -lt 3 ] || { slurm_cluster_logs; fail "slurmctld does not answer"; }
  done

  slurmd -f "$SLURM_CONF" -N "$(hostname -s)" || { slurm_cluster_logs; fail "slurmd did not start"; }
  node="$(hostname -s)"
  for _ in $(seq 150); do
    state="$(sinfo -h -n "$node" -o %t 2>/dev/null || true)"
    [ "$state" = idle ] && return 0
    sleep 0.2
  done
  slurm_cluster_logs
  fail "the node did not become idle (state: ${state:-none})"
}

slurm_cluster_stop() {
  local dir="$slurm_dir" pids=() pid
  [ -n "$dir" ] || return 0
  if [ -n "$(pid_of "$dir/slurmctld.pid")" ]; then
    scancel --quiet --user="$(id -un)" 2>/dev/null || true
    for _ in $(seq 50); do
      [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
  for pid in "$dir/slurmctld.pid" "$dir/slurmd.pid" "$dir/munge/munged.pid"; do
    pid="$(pid_of "$pid")" && pids+=("$pid")
  done
  if [ ${#pids[@]} -gt 0 ]; then
    kill -TERM "${pids[@]}" 2>/dev/null || true
    for _ in $(seq 100); do
      alive "${pids[@]}" || break
      sleep 0.1
    done
    kill -KILL "${pids[@]}" 2>/dev/null || true
  fi
  # The job step daemons (slurmstepd) and what they ran, found by the spool folder they keep open.
  stop_processes_in "$dir"
  slurm_dir=""
}
