#!/usr/bin/env bash
# bench/deskbar_overhead.sh [BUILD_DIR] [SECONDS]: what the Deskbar host
# holding the meter costs an idle desktop, side by side in one run with the
# meter demo and with a bare loop that wakes four times a second and reads
# /proc/stat twice each time (the least a meter ticking like ours can do).
#
# Host and demo each get a virtual X server of their own, the host's with a
# system tray (trayer) that the meter docks into; over SECONDS
# (default 60) of steady state it reports, per process: processor share (the
# scheduler's run time of all its threads), the share of its X server,
# wakeups a second (voluntary context switches of all its threads) and peak
# resident memory; then the host's and the demo's processor share as a
# multiple of the loop's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-60}
host=$build/bin/deskbar
demo=$build/bin/zolvex_demo
meter=$build/bin/ZView
for file in "$host" "$demo" "$meter"; do
	[ -e "$file" ] || { echo "deskbar_overhead: no $file; build first" >&2; exit 1; }
done

# shellcheck source=lib/process.sh
. "$root/bench/lib/process.sh"

# start_xvfb NAME: starts a server, sets ${NAME}_display and ${NAME}_xvfb.
start_xvfb() {
	local name=$1 fd display
	mkfifo "$work/$name.displayfd"
	exec {fd}<>"$work/$name.displayfd"
	Xvfb -displayfd "$fd" -screen 0 640x480x24 -nolisten tcp >"$work/$name.xvfb.log" 2>&1 &
	pids+=($!)
	printf -v "${name}_xvfb" '%s' $!
	if ! read -r -t 10 -u "$fd" display; then
		echo "deskbar_overhead: Xvfb did not start" >&2
		exit 1
	fi
	printf -v "${name}_display" ':%s' "$display"
}

start_xvfb host
start_xvfb demo

# The host's desktop has a tray; the meter docks there.
DISPLAY=$host_display trayer --edge top --align left --widthtype pixel --width 200 --height 24 \
	--SetDockType true --SetPartialStrut false --expand false >"$work/trayer.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
	DISPLAY=$host_display xwininfo -name panel >/dev/null 2>&1 && break
	sleep 0.05
done

# The host, with directories of its own, holding the meter.
mkdir -m 700 "$work/run" "$work/config" "$work/state"
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
DISPLAY=$host_display "$host" 2>"$work/host.log" &
host_pid=$!
pids+=("$host_pid")
for _ in $(seq 100); do
	[ -S "$work/run/zolvex-deskbar/display-_3a${host_display#:}.socket" ] && break
	sleep 0.05
done
DISPLAY=$host_display "$host" --add "$meter"
# Docked: the meter's window inside trayer's.
docked=no
for _ in $(seq 100); do
	if DISPLAY=$host_display xwininfo -name panel -tree 2>/dev/null | grep -q '"Zolvex Mk7"'; then
		docked=yes
		break
	fi
	sleep 0.05
done

DISPLAY=$demo_display "$demo" --seconds $((seconds + 30)) "$meter" &
demo_pid=$!
pids+=("$demo_pid")

# The bare loop: bash builtins only, so it forks nothing while it runs.
mkfifo "$work/never"
bash -c 'exec 3<>"$1"; while :; do read -r -t 0.25 -u 3 _ || true;
	read -r _ </proc/stat; read -r _ </proc/stat; done' loop "$work/never" &
loop_pid=$!
pids+=("$loop_pid")

sleep 3 # start-up is not part of the steady state
measured=("$host_pid" "$demo_pid" "$loop_pid" "$host_xvfb" "$demo_xvfb")
declare -A cpu0 ctx0
for pid in "${measured[@]}"; do
	cpu0[$pid]=$(run_ns "$pid")
	ctx0[$pid]=$(switches "$pid")
done
t0=$(date +%s.%N)
sleep "$seconds"
t1=$(date +%s.%N)
declare -A share rate
for pid in "${measured[@]}"; do
	cpu1=$(run_ns "$pid")
	ctx1=$(switches "$pid")
	share[$pid]=$(awk -v a="${cpu0[$pid]}" -v b="$cpu1" -v s0="$t0" -v s1="$t1" \
		'BEGIN { printf "%.4f", 100 * (b - a) / 1e9 / (s1 - s0) }')
	rate[$pid]=$(awk -v a="${ctx0[$pid]}" -v b="$ctx1" -v s0="$t0" -v s1="$t1" \
		'BEGIN { printf "%.1f", (b - a) / (s1 - s0) }')
done

report() {
	local name=$1 pid=$2 xvfb=${3:-}
	printf "deskbar_overhead: %-5s processor %7s%%  wakeups %6s/s  peak RSS %6s kB" \
		"$name" "${share[$pid]}" "${rate[$pid]}" "$(peak_kb "$pid")"
	[ -n "$xvfb" ] && printf "  its X server %7s%%" "${share[$xvfb]}"
	printf "\n"
}
echo "deskbar_overhead: over $seconds s, idle, $(nproc) processors; the host's meter docked in trayer: $docked"
report host "$host_pid" "$host_xvfb"
report demo "$demo_pid" "$demo_xvfb"
report loop "$loop_pid"
awk -v h="${share[$host_pid]}" -v d="${share[$demo_pid]}" -v l="${share[$loop_pid]}" 'BEGIN {
	if (l > 0)
		printf "deskbar_overhead: processor share against the loop: host %.2fx, demo %.2fx\n",
			h / l, d / l
}'
DISPLAY=$host_display "$host" --quit
