#!/usr/bin/env bash
# tarnwick-capture scoped to a change against a full tarnwick-capture, on the
# synthetic workspace of N cc_library targets (bench/make_workspace.py
# --shared-header: N/100 more targets include one header, and no other
# target depends on them), offline:
#
#   bench/scoped_capture.sh [BUILD_DIR] [N] [ROUNDS] [BAZEL]
#                           (defaults: build, 1000, 3, 7; BAZEL is 7 or 4)
#
# Bazel 7 is scripts/bazel7 (the chroot of scripts/bazel7-setup.sh) with the
# WORKSPACE wiring; Bazel 4 is Debian 12's bazel-bootstrap. Each round, every
# run from `bazel clean` (the analysis cache cold) on one running server, in
# an order that alternates from round to round:
#   TF  tarnwick-capture -- //...
#   TA  the same with --affectedBy libs/l<N-1>/l<N-1>.cc (a leaf file);
#   TB  with --affectedBy libs/common/common.h (the header of those 1 %);
#   TC  with --affectedBy .bazelrc (which falls back to every compile);
#   TN  no capture: `bazel build` of the compilation prerequisites of the leaf
#       file's target alone, the least that any capture after `bazel clean`
#       costs (it must load, analyse and lay out the execution root).
# The files named have been changed once, before the first round.
# tarnwick-capture runs on a pseudo-terminal (script(1)), so that its summary
# gives the time of each step. Printed: every measurement with its record
# count and steps, the medians and the ratios TA/TF,
# TB/TF (goal at most 0.2), TC/TF and TN/TF. BUILD_DIR holds a built
# tarnwick-capture; it is installed into a temporary tree under /tmp (the
# chroot sees it at the same path).
set -euo pipefail

src_dir="$(cd "$(dirname "$0")/.." && pwd)"
read -r build_dir targets rounds which <<< "${1:-$src_dir/build} ${2:-1000} ${3:-3} ${4:-7}"
work="$(mktemp -d /tmp/tarnwick-scoped-bench.XXXXXX)"
case "$which" in
    7)
        bazel="$src_dir/scripts/bazel7"
        rc=/tmp/tarnwick-bazel7/workspace.bazelrc
        [[ -f $rc ]] || { echo "scoped_capture.sh: no $rc; run scripts/bazel7-setup.sh as root" >&2; exit 2; }
        ;;
    4)
        bazel=bazel
        rc="$(TARNWICK_BAZEL_CACHE="$work/setup" bash "$src_dir/scripts/bazel-setup.sh" --no-install)"
        ;;
    *) echo "scoped_capture.sh: BAZEL is 7 or 4, not $which" >&2; exit 2 ;;
esac
cmake --install "$(cd "$build_dir" && pwd)" --prefix "$work/inst" > /dev/null
startup=("--bazelrc=$rc" "--output_user_root=$work/root" "--output_base=$work/base")
in_workspace() { (cd "$work/ws" && "$@"); }
finish() {
    in_workspace "$bazel" "${startup[@]}" shutdown > /dev/null 2>&1 || true
    chmod -R u+w "$work" 2> /dev/null || true
    rm -rf "$work"
}
trap finish EXIT

python3 "$src_dir/bench/make_workspace.py" --shared-header "$targets" "$work/ws" \
    "$work/inst/share/tarnwick/bazel"
version="$(in_workspace "$bazel" --version 2> /dev/null)"
[[ $which == 7 ]] || version="Bazel $(dpkg-query -W -f='${Version}' bazel-bootstrap)"
echo "$version, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)," \
    "$targets cc_library targets, $rounds round(s)"
# The external repositories are set up once, before anything is timed.
in_workspace "$bazel" "${startup[@]}" build //libs/l0 > "$work/warmup.log" 2>&1
leaf="libs/l$((targets - 1))/l$((targets - 1)).cc"
echo "// changed" >> "$work/ws/$leaf"
echo "#define COMMON_CHANGED 1" >> "$work/ws/libs/common/common.h"
echo "# changed" >> "$work/ws/.bazelrc"

clock() { date +%s.%N; }
since() { python3 -c "print('%.2f' % ($(clock) - $1))"; }
records() { if [[ -f "$1" ]]; then grep -c '^-------' "$1" || true; else echo 0; fi; }
timed_capture() { # <name> <tarnwick-capture options...>: prints "<seconds> <records>"
    local name="$1" start
    shift
    rm -rf "$work/bdf-$name" && mkdir -p "$work/bdf-$name"
    in_workspace "$bazel" "${startup[@]}" clean > /dev/null 2>&1
    local command=("$work/inst/bin/tarnwick-capture" --bazel "$bazel")
    for option in "${startup[@]}"; do command+=("--startupOption=$option"); done
    command+=(--projectName bench --bdfOutputDir "$work/bdf-$name" "$@" -- //...)
    start=$(clock)
    (cd "$work/ws" && script -qec "$(printf '%q ' "${command[@]}")" /dev/null) < /dev/null \
        > "$work/$name.log" 2>&1 || {
        tail -20 "$work/$name.log" >&2
        exit 1
    }
    echo "$(since "$start") $(records "$work/bdf-$name/bench.bdf")"
}
timed_floor() { # prints "<seconds> 0"
    local start
    in_workspace "$bazel" "${startup[@]}" clean > /dev/null 2>&1
    start=$(clock)
    in_workspace "$bazel" "${startup[@]}" build --output_groups=compilation_prerequisites_INTERNAL_ \
        "//$(dirname "$leaf")" > "$work/floor.log" 2>&1 || {
        tail -20 "$work/floor.log" >&2
        exit 1
    }
    echo "$(since "$start") 0"
}
# The summary of the last run of <name>: its steps and their times.
steps() { tr -d '\r' < "$work/$1.log" | grep '^tarnwick-capture: [0-9]* records\? in ' | tail -1; }

: > "$work/results"
declare -A run
for ((round = 1; round <= rounds; round++)); do
    order=(full leaf header bazelrc floor)
    ((round % 2)) || order=(floor bazelrc header leaf full)
    for name in "${order[@]}"; do
        case $name in
            full) run[$name]=$(timed_capture full) ;;
            leaf) run[$name]=$(timed_capture leaf --affectedBy "$leaf") ;;
            header) run[$name]=$(timed_capture header --affectedBy libs/common/common.h) ;;
            bazelrc) run[$name]=$(timed_capture bazelrc --affectedBy .bazelrc) ;;
            floor) run[$name]=$(timed_floor) ;;
        esac
    done
    read -r tf nf <<< "${run[full]}"
    read -r ta na <<< "${run[leaf]}"
    read -r tb nb <<< "${run[header]}"
    read -r tc nc <<< "${run[bazelrc]}"
    read -r tn _ <<< "${run[floor]}"
    echo "round $round: TF $tf s ($nf records), TA $ta s ($na), TB $tb s ($nb), TC $tc s ($nc), TN $tn s"
    for name in full leaf header bazelrc; do echo "  $name: $(steps "$name")"; done
    echo "$tf $ta $tb $tc $tn" >> "$work/results"
done

python3 - "$work/results" << 'PY'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
tf, ta, tb, tc, tn = [statistics.median(col) for col in zip(*rows)]
print("medians: TF %.2f s, TA %.2f s, TB %.2f s, TC %.2f s, TN %.2f s" % (tf, ta, tb, tc, tn))
print("TA/TF %.3f, TB/TF %.3f (goal <= 0.2 for both), TC/TF %.3f, TN/TF %.3f"
      % (ta / tf, tb / tf, tc / tf, tn / tf))
PY
