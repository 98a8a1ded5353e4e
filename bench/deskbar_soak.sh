#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# bench/deskbar_soak.sh [--build DIR] [--seconds N]
#
# The Deskbar host holding the meter for N seconds (default 600) under one
# virtual X server with a window manager (openbox) and a system tray
# (trayer), while real input (xdotool) goes round and round: a secondary
# click opens the meter's menu and Escape closes it, then the menu's first
# command opens the preferences window and the window manager closes it
# (alt+F4). Prints the host's resident memory, open descriptors and threads
# at the start, every minute and at the end, and the cycles done. A growing
# figure at the end is a leak; a cycle that does not finish stops the run
# with status 1.
#
# Without --build it installs what it needs (scripts/setup) and builds into
# build/; with --build DIR it measures what DIR holds, as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=
seconds=600
while [ $# -gt 0 ]; do
	case $1 in
	--build) build=$2; shift 2 ;;
	--seconds) seconds=$2; shift 2 ;;
	*) sed -n '3p' "$0" >&2; exit 2 ;;
	esac
done

say() { echo "deskbar_soak: $*" >&2; }

if [ -z "$build" ]; then
	"$root/scripts/setup"
	build=$root/build
	"$root/scripts/build" "$build" >/dev/null
fi
host=$build/bin/deskbar
meter=$build/bin/ZView
for file in "$host" "$meter"; do
	[ -e "$file" ] || { say "no $file; build first"; exit 1; }
done
for tool in Xvfb openbox trayer xdotool; do
	command -v "$tool" >/dev/null || { say "no $tool; run scripts/setup"; exit 1; }
done

# shellcheck source=lib/process.sh
. "$root/bench/lib/process.sh"
# shellcheck source=../scripts/lib/xvfb.sh
. "$root/scripts/lib/xvfb.sh"
# shellcheck source=../scripts/lib/meter-settings.sh
. "$root/scripts/lib/meter-settings.sh"
trap 'exit 1' INT TERM

start_xvfb "$work" 640x480 || exit 1
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1
trayer --edge top --align right --widthtype request --height 16 --SetDockType true \
	--SetPartialStrut false >"$work/trayer.log" 2>&1 &
pids+=($!)
sleep 1

# Settings of its own; the meter wide enough for its bars to show.
mkdir -m 700 "$work/run" "$work/config" "$work/state"
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
: >"$work/config/Zolvex_Mk_7_Settings"
set_meter_width "$work/config/Zolvex_Mk_7_Settings" 33

start_deskbar "$host" "$meter" "$work/host.log" || exit 1
host_pid=$started

# Waits (bounded) until a visible window is named $1 and prints its id;
# with "gone", until none is.
window_named() {
	local id
	for _ in $(seq 200); do
		id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
		if [ "${2:-}" = gone ]; then
			[ -z "$id" ] && return 0
		elif [ -n "$id" ]; then
			echo "$id"
			return 0
		fi
		sleep 0.05
	done
	return 1
}

figures() {
	printf '%6s s  RSS %6s kB  descriptors %3s  threads %2s  cycles %4s\n' "$1" \
		"$(awk '/^VmRSS/ { print $2 }' "/proc/$host_pid/status")" \
		"$(find "/proc/$host_pid/fd" -mindepth 1 -maxdepth 1 | wc -l)" \
		"$(find "/proc/$host_pid/task" -mindepth 1 -maxdepth 1 | wc -l)" "$cycles"
}

meter_window=$(window_named "Zolvex Mk7") || { say "the meter never showed"; exit 1; }
sleep 2
cycles=0
echo "deskbar_soak: the host (process $host_pid) with the meter for $seconds s, menu and preferences cycles by xdotool"
figures 0
start=$SECONDS
next_minute=60
while [ $((SECONDS - start)) -lt "$seconds" ]; do
	eval "$(xdotool getwindowgeometry --shell "$meter_window")"
	xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
	sleep 0.5
	xdotool key Escape
	sleep 0.3
	xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
	sleep 0.5
	# The pointer off the menu, so that it highlights nothing and Down
	# starts from the top: the first command, Preferences.
	xdotool mousemove 10 400 key Down Return
	window=$(window_named "Zolvex Mark 7 Preferences") || {
		say "the preferences never opened (meter at $X,$Y ${WIDTH}x$HEIGHT); windows:"
		xdotool search --onlyvisible --name . getwindowname %@ >&2 || true
		exit 1
	}
	xdotool windowactivate --sync "$window" key alt+F4
	window_named "Zolvex Mark 7 Preferences" gone || { say "the preferences never closed"; exit 1; }
	cycles=$((cycles + 1))
	if [ $((SECONDS - start)) -ge "$next_minute" ]; then
		figures $((SECONDS - start))
		next_minute=$((next_minute + 60))
	fi
	kill -0 "$host_pid" 2>/dev/null || { say "the host ended:"; cat "$work/host.log" >&2; exit 1; }
done
sleep 2
figures $((SECONDS - start))
