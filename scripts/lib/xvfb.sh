# SPDX-License-Identifier: MIT
# A virtual X server for scripts and benchmarks; sourced, not run.
#
# start_xvfb WORK WIDTHxHEIGHT [COMMAND...]: starts Xvfb on a display it
# picks itself (-displayfd), under COMMAND when given (taskset -c 3, say),
# logging to WORK/xvfb.log. Exports DISPLAY, sets xvfb_pid and appends it to
# the caller's array pids, which the caller ends. Fails, saying why, when the
# server has not started within 10 s.
start_xvfb() {
	local work=$1 size=$2 fd number
	shift 2
	mkfifo "$work/displayfd"
	exec {fd}<>"$work/displayfd"
	"$@" Xvfb -displayfd "$fd" -screen 0 "${size}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
	xvfb_pid=$!
	pids+=("$xvfb_pid")
	if ! read -r -t 10 -u "$fd" number; then
		exec {fd}>&-
		echo "Xvfb did not start:" >&2
		cat "$work/xvfb.log" >&2
		return 1
	fi
	exec {fd}>&-
	export DISPLAY=":$number"
}
