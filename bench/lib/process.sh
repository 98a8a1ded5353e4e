# What the whole-process benchmarks share; sourced, not run.
#
# A scratch folder in $work, and the processes in the array pids, ended and
# removed when the script exits. run_ns PID: nanoseconds on a processor,
# all threads. switches PID: voluntary context switches, all threads.
# peak_kb PID: VmHWM.

work=$(mktemp -d)
pids=()
cleanup() {
	for pid in "${pids[@]}"; do
		kill "$pid" 2>/dev/null || true
	done
	wait 2>/dev/null || true
	rm -rf "$work"
}
trap cleanup EXIT

run_ns() {
	cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%d\n", sum }'
}
switches() {
	cat /proc/"$1"/task/*/status 2>/dev/null \
		| awk '/^voluntary_ctxt_switches/ { sum += $2 } END { print sum + 0 }'
}
peak_kb() {
	awk '/^VmHWM/ { print $2 }' /proc/"$1"/status
}
