#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# bench/whole_process.sh [--build DIR] [--loop FILE] [--seconds N] [--repeat N]
#                        [--cpu N|none] [--width PIXELS] [--cases "idle moving"]
#                        [--install-xosview]
#
# What the running meter costs as a whole process, beside its peers, in one
# run under one virtual X server with a system tray (trayer): the Deskbar host
# holding the meter, the meter demo, a bare loop (bench/loop/BareLoop.cpp: four
# wakeups a second, two /proc/stat reads by pread each, parsed) and, when it
# is installed, xosview with only its processor meters at 4 samples a second,
# run as a black box, once with one meter for all processors and once with
# one per processor (+cpus), as a user who wants per-processor bars runs it. Each runs alone, measured over N seconds (default 60)
# after a warm-up; the whole set is repeated (default 3 times), and the table
# gives each figure's median:
#
#   CPU %       scheduler run time of all the program's threads
#               (/proc/PID/task/*/schedstat, nanoseconds), % of one processor
#   X server %  the same for Xvfb over the program's window
#   peak RSS    VmHWM at the window's end
#   wakeups/s   voluntary context switches of all its threads, a second
#
# with the CPU share as a multiple of the bare loop's and of xosview's, and
# each program's wakeups and CPU share per thread.
#
# Without --build it installs what it needs (scripts/setup) and builds into
# build/; with --build DIR it measures what DIR holds, as it is (another
# build's bare loop can be named with --loop). The X server, the tray and
# the measured program are pinned to one processor (--cpu, by default the
# last one; "none" pins nothing). xosview is used when installed;
# --install-xosview installs it first.
#
# Two cases, each a table of its own (--cases picks): "idle", the meter as
# wide as its settings start and no load, where its bars stay inside their
# frames and nothing is put on the screen; and "moving", the meter --width
# PIXELS wide (by default wide enough for every bar it shows) with a load
# that changes the bars on every tick: on each processor the meter shows
# (but the pinned one), a busy loop busy and asleep by turns for random
# spells of up to 0.2 s.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=
loop=
seconds=60
repeat=3
warmup=5
cpu=$(($(nproc) - 1))
install_xosview=0
width=
cases="idle moving"
while [ $# -gt 0 ]; do
	case $1 in
	--build) build=$2; shift 2 ;;
	--loop) loop=$2; shift 2 ;;
	--seconds) seconds=$2; shift 2 ;;
	--repeat) repeat=$2; shift 2 ;;
	--warmup) warmup=$2; shift 2 ;;
	--cpu) cpu=$2; shift 2 ;;
	--width) width=$2; shift 2 ;;
	--cases) cases=$2; shift 2 ;;
	--install-xosview) install_xosview=1; shift ;;
	*) sed -n '2,4p' "$0" >&2; exit 2 ;;
	esac
done

say() { echo "whole_process: $*" >&2; }

# The meter shows at most eight bars, three pixel columns each, neighbours
# sharing one, inside a one-pixel frame.
shown=$(nproc)
[ "$shown" -gt 8 ] && shown=8
width=${width:-$((shown * 4 + 1))}

if [ -z "$build" ]; then
	"$root/scripts/setup"
	build=$root/build
	"$root/scripts/build" "$build" >/dev/null
fi
if [ "$install_xosview" = 1 ] && ! command -v xosview >/dev/null; then
	sudo=()
	[ "$(id -u)" -ne 0 ] && sudo=(sudo)
	DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends xosview
fi
host=$build/bin/deskbar
demo=$build/bin/zolvex_demo
meter=$build/bin/ZView
loop=${loop:-$build/bin/bare_loop}
for file in "$host" "$demo" "$meter" "$loop"; do
	[ -e "$file" ] || { say "no $file; build first"; exit 1; }
done
for tool in Xvfb trayer; do
	command -v "$tool" >/dev/null || { say "no $tool; run scripts/setup"; exit 1; }
done
have_xosview=0
command -v xosview >/dev/null && have_xosview=1

pin=()
[ "$cpu" != none ] && pin=(taskset -c "$cpu")

# shellcheck source=lib/process.sh
. "$root/bench/lib/process.sh"
# shellcheck source=../scripts/lib/meter-settings.sh
. "$root/scripts/lib/meter-settings.sh"
trap 'exit 1' INT TERM

# One X server for everything, and a tray in it.
# shellcheck source=../scripts/lib/xvfb.sh
. "$root/scripts/lib/xvfb.sh"
start_xvfb "$work" 640x480 "${pin[@]}" || exit 1
xvfb=$xvfb_pid
"${pin[@]}" trayer --edge top --align right --widthtype request --height 16 \
	>"$work/trayer.log" 2>&1 &
tray=$!
pids+=("$tray")
sleep 1

mkdir -m 700 "$work/run" "$work/config" "$work/state"
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state

# per_thread PID: "TID SWITCHES NANOSECONDS" lines.
per_thread() {
	for task in /proc/"$1"/task/*; do
		echo "${task##*/} $(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status" 2>/dev/null)" \
			"$(cut -d' ' -f1 "$task/schedstat" 2>/dev/null)"
	done
}

# start_NAME: starts the program in this shell (so that it can be waited
# for), sets started to its process id and adds it to those to clean up.
start_host() {
	# Settings and state of its own each time: a host remembers its items.
	rm -rf "$work/config" "$work/state"
	mkdir -m 700 "$work/config" "$work/state"
	meter_settings
	start_deskbar "$host" "$meter" "$work/host.log" "${pin[@]}" || exit 1
}
stop_host() {
	"$host" --quit >/dev/null 2>&1 || kill "$1" 2>/dev/null || true
	wait "$1" 2>/dev/null || true
}
# The meter's settings file, holding only its width in the moving case.
meter_settings() {
	[ "$case" = moving ] || return 0
	: >"$work/config/Zolvex_Mk_7_Settings"
	set_meter_width "$work/config/Zolvex_Mk_7_Settings" "$width"
}
start_demo() {
	rm -rf "$work/config"
	mkdir -m 700 "$work/config"
	meter_settings
	"${pin[@]}" "$demo" "$meter" >/dev/null 2>"$work/demo.log" &
	started=$!
	pids+=("$started")
}
start_loop() {
	"${pin[@]}" "$loop" &
	started=$!
	pids+=("$started")
}
start_xosview() {
	# Only the processor meters, each sampled 4 times a second; in the X
	# server's own font, as a bare Xvfb has no other.
	local off=() other
	for other in load gfx mem swap page net interrupts irqrate battery wireless disk RAID \
		lmstemp acpitemp coretemp bsdsensor NFSStats NFSDStats; do
		off+=(-xrm "xosview*$other: False")
	done
	"${pin[@]}" xosview "$@" "${off[@]}" -xrm "xosview*cpu: True" -xrm "xosview*samplesPerSec: 4" \
		-xrm "xosview*cpuPriority: 1" -xrm "xosview*font: fixed" >"$work/xosview.log" 2>&1 &
	started=$!
	pids+=("$started")
}
start_xosview_cpus() {
	start_xosview +cpus
}
stop_other() {
	kill "$1" 2>/dev/null || true
	wait "$1" 2>/dev/null || true
}

programs=(host demo loop)
[ "$have_xosview" = 1 ] && programs+=(xosview xosview_cpus)

# The moving case's load: a busy loop on each processor the meter shows,
# but the one the measured programs run on.
load_pids=()
start_load() {
	local p
	for p in $(seq 0 $((shown - 1))); do
		[ "$p" = "$cpu" ] && continue
		taskset -c "$p" python3 -c '
import random, sys, time
random.seed(int(sys.argv[1]))
while True:
    end = time.monotonic() + random.uniform(0, 0.2)
    while time.monotonic() < end:
        pass
    time.sleep(random.uniform(0, 0.2))' "$p" &
		load_pids+=($!)
		pids+=($!)
	done
}
stop_load() {
	local p
	for p in "${load_pids[@]}"; do
		kill "$p" 2>/dev/null || true
		wait "$p" 2>/dev/null || true
	done
	load_pids=()
}

# measure NAME ROUND: one window of one program; appends a line to results.
measure() {
	local name=$1 round=$2 pid
	start_"$name"
	pid=$started
	sleep "$warmup"
	if ! kill -0 "$pid" 2>/dev/null; then
		say "$name ended before it was measured:"
		cat "$work/$name.log" >&2 2>/dev/null || true
		return
	fi
	local cpu0 ctx0 x0 t0 cpu1 ctx1 x1 t1
	cpu0=$(run_ns "$pid")
	ctx0=$(switches "$pid")
	x0=$(run_ns "$xvfb")
	per_thread "$pid" >"$work/threads0"
	t0=$(date +%s.%N)
	sleep "$seconds"
	cpu1=$(run_ns "$pid")
	ctx1=$(switches "$pid")
	x1=$(run_ns "$xvfb")
	t1=$(date +%s.%N)
	per_thread "$pid" >"$work/threads1"
	local peak
	peak=$(peak_kb "$pid")
	echo "$case $name $round" \
		"$(awk -v a="$cpu0" -v b="$cpu1" -v s0="$t0" -v s1="$t1" \
			'BEGIN { printf "%.4f", 100 * (b - a) / 1e9 / (s1 - s0) }')" \
		"$(awk -v a="$x0" -v b="$x1" -v s0="$t0" -v s1="$t1" \
			'BEGIN { printf "%.4f", 100 * (b - a) / 1e9 / (s1 - s0) }')" \
		"$peak" \
		"$(awk -v a="$ctx0" -v b="$ctx1" -v s0="$t0" -v s1="$t1" \
			'BEGIN { printf "%.2f", (b - a) / (s1 - s0) }')" >>"$work/results"
	# Wakeups a second and CPU % per thread, the main thread first.
	echo "$case $name $round $(LC_ALL=C join "$work/threads0" "$work/threads1" \
		| awk -v s="$(awk -v s0="$t0" -v s1="$t1" 'BEGIN { print s1 - s0 }')" -v pid="$pid" \
			'{ printf "%s%s:%.2f/%.4f%% ", ($1 == pid ? "main" : "t"), ($1 == pid ? "" : $1),
				($4 - $2) / s, 100 * ($5 - $3) / 1e9 / s }')" \
		>>"$work/threads"
	case $name in
	host) stop_host "$pid" ;;
	*) stop_other "$pid" ;;
	esac
}

say "one Xvfb ($DISPLAY) with trayer; $(nproc) processors, pinned to ${cpu}; load $(cut -d' ' -f1-3 /proc/loadavg)"
for case in $cases; do
	case $case in
	idle) ;;
	moving) start_load ;;
	*) say "no case \"$case\" (idle, moving)"; exit 2 ;;
	esac
	for round in $(seq "$repeat"); do
		for name in "${programs[@]}"; do
			say "$case, round $round: $name, $warmup s warm-up, $seconds s measured"
			measure "$name" "$round"
		done
	done
	stop_load
done

echo
echo "whole_process: $seconds s windows after $warmup s warm-up, medians of $repeat, $(nproc) processors," \
	"pinned to $cpu, load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo
for case in $cases; do
echo
if [ "$case" = idle ]; then
	echo "idle: the meter as wide as its settings start, no load"
else
	echo "moving: the meter $width pixels wide, bars changed on every tick by the load"
fi
echo
awk -v which="$case" -v programs="${programs[*]}" '
function median(name, column,    n, i, j, v, t) {
	n = 0
	for (i = 1; i <= count; i++)
		if (row[i, 1] == name)
			v[++n] = row[i, column]
	for (i = 1; i <= n; i++)
		for (j = i + 1; j <= n; j++)
			if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
	if (n == 0)
		return ""
	return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
$1 == which { count++; for (i = 2; i <= NF; i++) row[count, i - 1] = $i }
END {
	split(programs, names, " ")
	loopCpu = median("loop", 3)
	xosCpu = median("xosview", 3)
	printf "| program | CPU %% of one core | x bare loop | x xosview | X server %% | peak RSS | wakeups/s |\n"
	printf "|---|---|---|---|---|---|---|\n"
	for (k = 1; k in names; k++) {
		name = names[k]
		cpu = median(name, 3)
		if (cpu == "")
			continue
		toLoop = (loopCpu > 0) ? sprintf("%.2f", cpu / loopCpu) : "-"
		toXosview = (xosCpu > 0) ? sprintf("%.2f", cpu / xosCpu) : "-"
		printf "| %s | %.4f | %s | %s | %.4f | %.1f MB | %.2f |\n", name, cpu, toLoop, toXosview,
			median(name, 4), median(name, 5) / 1024, median(name, 6)
	}
}' "$work/results"
done
echo
echo "each window: case program round CPU% X% peakKB wakeups/s"
sed 's/^/  /' "$work/results"
echo "per thread, wakeups a second / CPU %:"
sed 's/^/  /' "$work/threads"
