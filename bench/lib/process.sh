# SPDX-License-Identifier: MIT
# What the whole-process benchmarks share; sourced, not run.
#
# A scratch folder in $work, and the processes in the array pids, ended and
# removed when the script exits. run_ns PID: nanoseconds on a processor,
# all threads. switches PID: voluntary context switches, all threads.
# peak_kb PID: VmHWM. start_deskbar HOST METER LOG [COMMAND...]: the
# Deskbar host started by hand (under COMMAND when given) in this shell, its
# process id in started and in pids, holding the meter once it serves; it
# fails, showing the host's log, when the host did not take the meter.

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

start_deskbar() {
	local host=$1 meter=$2 log=$3
	shift 3
	"$@" "$host" >/dev/null 2>"$log" &
	started=$!
	pids+=("$started")
	# Asking before it listens would start a second host.
	for _ in $(seq 200); do
		compgen -G "$XDG_RUNTIME_DIR/zolvex-deskbar/*.socket" >/dev/null && break
		sleep 0.05
	done
	if ! "$host" --add "$meter" >/dev/null; then
		echo "the host did not take the meter:" >&2
		cat "$log" >&2
		return 1
	fi
}
