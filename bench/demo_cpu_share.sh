#!/usr/bin/env bash
# bench/demo_cpu_share.sh [BUILD_DIR] [SECONDS]: the whole-process processor
# share of the meter demo, ticking four times a second in a virtual X server,
# measured from /proc/<pid>/stat (utime + stime) over SECONDS (default 60).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-60}
demo=$build/bin/zolvex_demo
[ -x "$demo" ] || { echo "demo_cpu_share: no $demo; build first" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
demo_pid=
cleanup() {
	[ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
	[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
	rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the pipe.
mkfifo "$work/displayfd"
exec {fd}<>"$work/displayfd"
Xvfb -displayfd "$fd" -screen 0 640x480x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
if ! read -r -t 10 -u "$fd" display; then
	echo "demo_cpu_share: Xvfb did not start" >&2
	exit 1
fi
export DISPLAY=":$display"
# The demo's settings go to a directory of their own.
export XDG_CONFIG_HOME=$work

"$demo" --seconds $((seconds + 10)) &
demo_pid=$!

ticks() {
	# Fields 14 and 15 after the command name in parentheses.
	sed 's/^.*) //' "/proc/$demo_pid/stat" | awk '{ print $12 + $13 }'
}

sleep 2 # start-up is not part of the steady state
start=$(ticks)
start_time=$(date +%s.%N)
sleep "$seconds"
end=$(ticks)
end_time=$(date +%s.%N)

hz=$(getconf CLK_TCK)
awk -v t0="$start" -v t1="$end" -v s0="$start_time" -v s1="$end_time" -v hz="$hz" 'BEGIN {
	cpu = (t1 - t0) / hz
	wall = s1 - s0
	printf "demo_cpu_share: %.2f s of processor time in %.1f s: %.3f%% of one processor\n",
		cpu, wall, 100 * cpu / wall
}'
