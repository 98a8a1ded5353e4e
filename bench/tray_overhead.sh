#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# bench/tray_overhead.sh [BUILD_DIR] [SECONDS]: what the Deskbar host
# holding the meter costs in an XEmbed tray and as a StatusNotifierItem,
# side by side in one run with a bare loop that wakes four times a second
# and reads /proc/stat twice each time.
#
# Both hosts are the host's test build (deskbar_test_host), whose processors
# are those a file says, so that the bars can be held still or made to move:
# the XEmbed one on a virtual X server with trayer; the StatusNotifierItem
# one on an X server of its own without a tray, with a private session bus
# and sni_tray (the least a tray does: it reads IconPixmap at each NewIcon).
# Two phases of SECONDS each (default 30): idle (the bars stay put), then
# moving (the loads change every 250 ms). Per phase and process: processor
# share (all threads), wakeups a second (voluntary context switches), and
# for the StatusNotifierItem host its bus daemon's and tray's share; then
# the StatusNotifierItem host's share as a multiple of the XEmbed host's.
# Everything measured runs on one processor ($ZOLVEX_BENCH_CPU, default 1),
# as bench/whole_process.sh does, so that a busy machine moves the figures
# less.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-30}
host=$build/bin/deskbar_test_host
meter=$build/bin/ZView
tray=$build/bin/sni_tray
cpu=${ZOLVEX_BENCH_CPU:-1}

for file in "$host" "$meter" "$tray"; do
	[ -e "$file" ] || { echo "tray_overhead: no $file; build first" >&2; exit 1; }
done

# shellcheck source=lib/process.sh
. "$root/bench/lib/process.sh"

start_xvfb() {
	local name=$1 fd display
	mkfifo "$work/$name.displayfd"
	exec {fd}<>"$work/$name.displayfd"
	taskset -c "$cpu" Xvfb -displayfd "$fd" -screen 0 640x480x24 -nolisten tcp >"$work/$name.xvfb.log" 2>&1 &
	pids+=($!)
	printf -v "${name}_xvfb" '%s' $!
	if ! read -r -t 10 -u "$fd" display; then
		echo "tray_overhead: Xvfb did not start" >&2
		exit 1
	fi
	printf -v "${name}_display" ':%s' "$display"
}

unset DBUS_SESSION_BUS_ADDRESS
loads=$work/loads
echo "0 0" >"$loads"
export ZOLVEX_TEST_PROCESSOR_LOADS=$loads

# start_host NAME DISPLAY: a host with folders of its own, holding the meter.
start_host() {
	local name=$1 display=$2
	mkdir -m 700 "$work/$name" "$work/$name/run" "$work/$name/config" "$work/$name/state"
	(
		export XDG_RUNTIME_DIR=$work/$name/run XDG_CONFIG_HOME=$work/$name/config
		export XDG_STATE_HOME=$work/$name/state DISPLAY=$display
		exec taskset -c "$cpu" "$host" 2>"$work/$name.log"
	) &
	pids+=($!)
	printf -v "${name}_pid" '%s' $!
	for _ in $(seq 100); do
		[ -S "$work/$name/run/zolvex-deskbar/display-_3a${display#:}.socket" ] && break
		sleep 0.05
	done
	XDG_RUNTIME_DIR=$work/$name/run XDG_CONFIG_HOME=$work/$name/config DISPLAY=$display \
		"$host" --add "$meter"
}

start_xvfb xembed
DISPLAY=$xembed_display taskset -c "$cpu" trayer --edge top --align left --widthtype pixel --width 200 \
	--height 24 --SetDockType true --SetPartialStrut false --expand false \
	>"$work/trayer.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
	DISPLAY=$xembed_display xwininfo -name panel >/dev/null 2>&1 && break
	sleep 0.05
done
start_host xembed "$xembed_display"

start_xvfb sni
taskset -c "$cpu" dbus-daemon --session --nofork --address="unix:path=$work/bus" >/dev/null 2>&1 &
bus_pid=$!
pids+=("$bus_pid")
for _ in $(seq 100); do [ -S "$work/bus" ] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
taskset -c "$cpu" "$tray" >"$work/tray.out" &
tray_pid=$!
pids+=("$tray_pid")
sleep 0.3
start_host sni "$sni_display"
unset DBUS_SESSION_BUS_ADDRESS

sleep 1
grep -q "shows in the XEmbed" "$work/xembed.log" || echo "tray_overhead: the XEmbed host's meter is not docked" >&2
grep -q "shows in the StatusNotifierItem" "$work/sni.log" || echo "tray_overhead: the other host's meter is no StatusNotifierItem" >&2

mkfifo "$work/never"
taskset -c "$cpu" bash -c 'exec 3<>"$1"; while :; do read -r -t 0.25 -u 3 _ || true;
	read -r _ </proc/stat; read -r _ </proc/stat; done' loop "$work/never" &
loop_pid=$!
pids+=("$loop_pid")

measured=("$xembed_pid" "$sni_pid" "$loop_pid" "$bus_pid" "$tray_pid" "$xembed_xvfb" "$sni_xvfb")
measure() {
	local phase=$1
	declare -A cpu0 ctx0 share rate
	for pid in "${measured[@]}"; do
		cpu0[$pid]=$(run_ns "$pid")
		ctx0[$pid]=$(switches "$pid")
	done
	local t0 t1
	t0=$(date +%s.%N)
	sleep "$seconds"
	t1=$(date +%s.%N)
	for pid in "${measured[@]}"; do
		share[$pid]=$(awk -v a="${cpu0[$pid]}" -v b="$(run_ns "$pid")" -v s0="$t0" -v s1="$t1" \
			'BEGIN { printf "%.4f", 100 * (b - a) / 1e9 / (s1 - s0) }')
		rate[$pid]=$(awk -v a="${ctx0[$pid]}" -v b="$(switches "$pid")" -v s0="$t0" -v s1="$t1" \
			'BEGIN { printf "%.1f", (b - a) / (s1 - s0) }')
	done
	printf "tray_overhead: %-6s xembed host %7s%% %6s/s (X server %6s%%)\n" "$phase" \
		"${share[$xembed_pid]}" "${rate[$xembed_pid]}" "${share[$xembed_xvfb]}"
	printf "tray_overhead: %-6s sni host    %7s%% %6s/s (X server %6s%%, bus %6s%%, tray %6s%%)\n" \
		"$phase" "${share[$sni_pid]}" "${rate[$sni_pid]}" "${share[$sni_xvfb]}" \
		"${share[$bus_pid]}" "${share[$tray_pid]}"
	printf "tray_overhead: %-6s loop        %7s%% %6s/s\n" "$phase" "${share[$loop_pid]}" \
		"${rate[$loop_pid]}"
	awk -v x="${share[$xembed_pid]}" -v s="${share[$sni_pid]}" -v l="${share[$loop_pid]}" \
		-v p="$phase" 'BEGIN { if (x > 0 && l > 0)
		printf "tray_overhead: %-6s sni / xembed %.2fx; against the loop: xembed %.2fx, sni %.2fx\n",
			p, s / x, x / l, s / l }'
}

echo "tray_overhead: $seconds s a phase, $(nproc) processors"
sleep 3 # start-up is not part of the steady state
measure idle
(while :; do echo "1 0" >"$loads.new"; mv "$loads.new" "$loads"; sleep 0.25
	echo "0 1" >"$loads.new"; mv "$loads.new" "$loads"; sleep 0.25; done) &
pids+=($!)
sleep 1
measure moving
for name in xembed sni; do
	display_var=${name}_display
	XDG_RUNTIME_DIR=$work/$name/run DISPLAY=${!display_var} "$host" --quit >/dev/null 2>&1 || true
done
kill "$tray_pid" 2>/dev/null || true
wait "$tray_pid" 2>/dev/null || true
cat "$work/tray.out"
