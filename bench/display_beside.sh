#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# bench/display_beside.sh [BUILD_DIR]: presenting and a colour change's
# latency on X11 and on Wayland side by side, in one run on one machine.
#
# It starts a virtual X server (Xvfb, 800x600) and headless sway (pixman,
# no Xwayland, one 800x600 output), then runs, pinned to the same
# processors ($ZOLVEX_BENCH_CPUS, by default the last two) as the servers:
# PresentBench's present benchmarks once with both DISPLAY and
# WAYLAND_DISPLAY set (3 repetitions, medians), then ColorLatencyBench with
# ZOLVEX_DISPLAY=x11 and again with ZOLVEX_DISPLAY=wayland, and prints a
# summary. Sway refuses to run as root, so as root it runs as nobody, in a
# runtime folder of nobody's; the benchmarks reach its socket as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in
-*) echo "usage: bench/display_beside.sh [BUILD_DIR]" >&2; exit 2 ;;
esac
present=$build/bin/PresentBench
latency=$build/bin/ColorLatencyBench
cpus=${ZOLVEX_BENCH_CPUS:-$(($(nproc) - 2)),$(($(nproc) - 1))}

say() { echo "display_beside: $*" >&2; }

for file in "$present" "$latency"; do
	[ -x "$file" ] || { say "no $file; build it first (cmake --build $build --target $(basename "$file"))"; exit 1; }
done
for tool in Xvfb sway taskset setpriv python3; do
	command -v "$tool" >/dev/null || { say "no $tool; run scripts/setup"; exit 1; }
done

# shellcheck source=lib/process.sh
. "$root/bench/lib/process.sh"
# shellcheck source=../scripts/lib/xvfb.sh
. "$root/scripts/lib/xvfb.sh"
trap 'exit 1' INT TERM

pin=(taskset -c "$cpus")

start_xvfb "$work" 800x600 "${pin[@]}" || exit 1
x_display=$DISPLAY
unset DISPLAY

# Sway's folders: the work folder open to nobody, the runtime folder and
# home nobody's own and private, as a session's are.
as_user=()
chmod 0755 "$work"
mkdir -m 0700 "$work/run" "$work/home"
if [ "$(id -u)" -eq 0 ]; then
	as_user=(--reuid=65534 --regid=65534 --clear-groups)
	chown 65534:65534 "$work/run" "$work/home"
fi
cat >"$work/sway.config" <<'EOF'
xwayland disable
output HEADLESS-1 resolution 800x600 scale 1
swaybg_command -
swaynag_command -
EOF
chmod 0644 "$work/sway.config"

(
	unset WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS
	export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config
	export XDG_CACHE_HOME=$work/home/.cache XDG_DATA_HOME=$work/home/.local/share
	export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway NO_AT_BRIDGE=1
	export WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
	exec "${pin[@]}" setpriv --pdeathsig KILL "${as_user[@]}" -- sway --config "$work/sway.config"
) >"$work/sway.log" 2>&1 &
sway_pid=$!
pids+=("$sway_pid")

# Its socket, wayland-N beside wayland-N.lock, once it listens.
socket=
for _ in $(seq 200); do
	for candidate in "$work"/run/wayland-*; do
		[ -S "$candidate" ] && { socket=${candidate##*/}; break; }
	done
	[ -n "$socket" ] && break
	if ! kill -0 "$sway_pid" 2>/dev/null; then
		say "sway ended as it started:"
		tail -n 20 "$work/sway.log" >&2
		exit 1
	fi
	sleep 0.05
done
if [ -z "$socket" ]; then
	say "sway made no wayland-* socket in $work/run within 10 s:"
	tail -n 20 "$work/sway.log" >&2
	exit 1
fi

export DISPLAY=$x_display XDG_RUNTIME_DIR=$work/run WAYLAND_DISPLAY=$socket
say "Xvfb on $DISPLAY, sway on $WAYLAND_DISPLAY; $(nproc) processors, all pinned to $cpus;" \
	"load $(cut -d' ' -f1-3 /proc/loadavg)"

# run NAME PROGRAM [ARGUMENT...]: the benchmark pinned, its table on the
# terminal and its figures in $work/NAME.json.
run() {
	local name=$1
	shift
	say "$name"
	"${pin[@]}" "$@" --benchmark_out="$work/$name.json" --benchmark_out_format=json
}
run present "$present" --benchmark_filter='Present' --benchmark_min_time=1 \
	--benchmark_repetitions=3 --benchmark_report_aggregates_only=true
ZOLVEX_DISPLAY=x11 run latency-x11 "$latency" --benchmark_filter='BM_ColorChangeToScreen/'
ZOLVEX_DISPLAY=wayland run latency-wayland "$latency" --benchmark_filter='BM_ColorChangeToCompositor/'

echo
echo "display_beside: $(nproc) processors, pinned to $cpus, load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work" <<'EOF'
import json, sys

work = sys.argv[1]
failed = []

def load(name):
    try:
        with open(f"{work}/{name}.json") as f:
            return json.load(f)["benchmarks"]
    except (OSError, ValueError, KeyError):
        failed.append(f"{name}: no figures (the benchmark matched nothing or ended early)")
        return []

def us(entry, key):
    scale = {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}[entry["time_unit"]]
    return entry[key] * scale

medians = {}
for entry in load("present"):
    if entry.get("error_occurred"):
        failed.append(f'{entry["name"]}: {entry.get("error_message", "")}')
    elif entry.get("aggregate_name") == "median":
        medians[entry["run_name"]] = entry

print()
print("present, median of 3, wall / processor time of the caller (µs)")
print(f'{"window":<22}{"headless":>18}{"X11":>18}{"Wayland":>18}')
for width, height in ((9, 16), (400, 300)):
    for sync in (0, 1):
        cells = []
        for display in ("Headless", "X11", "Wayland"):
            name = f"BM_{display}Present/{width}/{height}/{sync}"
            entry = medians.get(name) or medians.get(name + "/real_time")
            cells.append(f'{us(entry, "real_time"):.1f} / {us(entry, "cpu_time"):.1f}'
                         if entry else "-")
        label = f'{width}x{height}{", round trip" if sync else ""}'
        print(f"{label:<22}" + "".join(f"{cell:>18}" for cell in cells))

print()
print("colour change to the screen (X11) / to the compositor (Wayland), 200 changes")
for display in ("x11", "wayland"):
    for entry in load(f"latency-{display}"):
        if entry.get("error_occurred"):
            failed.append(f'{entry["name"]}: {entry.get("error_message", "")}')
            continue
        print(f'{display:<8} median {entry["median_ms"]:.1f} ms, worst {entry["worst_ms"]:.1f} ms,'
              f' best {entry["best_ms"]:.1f} ms, {int(entry["changes"])} shown, {int(entry["lost"])} lost')

for failure in failed:
    print(f"display_beside: {failure}", file=sys.stderr)
sys.exit(1 if failed else 0)
EOF
