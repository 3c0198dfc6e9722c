#!/usr/bin/env bash
# tarnwick-capture scoped to a change against a full tarnwick-capture, on the
# synthetic workspace of N cc_library targets (bench/make_workspace.py
# --shared-header: N/100 more targets include one header, and no other
# target depends on them), offline:
#
#   bench/scoped_capture.sh [BUILD_DIR] [N] [ROUNDS] [BAZEL] [MODULES]
#                           (defaults: build, 1000, 3, 7, 1; BAZEL is 7 or 4)
#
# Bazel 7 is scripts/bazel7 (the chroot of scripts/bazel7-setup.sh) with the
# WORKSPACE wiring; Bazel 4 is Debian 12's bazel-bootstrap. With MODULES 1,
# target i of the workspace depends on i-1 and i/2, so that l<N-1> depends
# on every other library and l0 on none. With MODULES M > 1 the workspace is
# M modules over a base module (make_workspace.py --modules): l<N-1> then
# depends on the 2N/M - 1 targets of its module and the base, and each of
# the 1 % that include the shared header on one target of a module and
# what that target depends on (at most 2N/M targets). Each round, every run
# from `bazel clean` (the analysis cache cold) on one running server, in an
# order that alternates from round to round:
#   TF   tarnwick-capture -- //...
#   TA   the same with --affectedBy libs/l<N-1>/l<N-1>.cc (a leaf file);
#   TA0  with --affectedBy libs/l0/l0.cc (a leaf file of a target without
#        dependencies);
#   TB   with --affectedBy libs/common/common.h (the header of those 1 %);
#   TC   with --affectedBy .bazelrc (which falls back to every compile);
#   TN   no capture: `bazel build` of the compilation prerequisites of
#        //libs/l<N-1> alone, the least that a capture of that target after
#        `bazel clean` costs (Bazel loads and analyses what it depends on and
#        lays out the execution root);
#   TN0  the same for //libs/l0;
#   TQ   no capture: the `bazel query` of what depends on libs/l0/l0.cc among
#        the patterns' dependencies, alone after `bazel clean` (Bazel loads
#        every package of the workspace). TQ + TN0 is the least that a
#        scoped capture costs, before any query of the compiles.
# The files named have been changed once, before the first round.
# tarnwick-capture runs on a pseudo-terminal (script(1)), so that its summary
# gives the time of each step. Printed: every measurement with its record
# count and steps, the medians and their ratios to TF (goal at most 0.2 for
# TA and TB). BUILD_DIR holds a built tarnwick-capture; it is installed into
# a temporary tree under /tmp (the chroot sees it at the same path).
set -euo pipefail

src_dir="$(cd "$(dirname "$0")/.." && pwd)"
read -r build_dir targets rounds which modules <<< "${1:-$src_dir/build} ${2:-1000} ${3:-3} ${4:-7} ${5:-1}"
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
# shellcheck source=bench/bazel_server.sh
source "$src_dir/bench/bazel_server.sh"

python3 "$src_dir/bench/make_workspace.py" --shared-header --modules "$modules" "$targets" "$work/ws" \
    "$work/inst/share/tarnwick/bazel"
version="$(in_workspace "$bazel" --version 2> /dev/null)"
[[ $which == 7 ]] || version="Bazel $(dpkg-query -W -f='${Version}' bazel-bootstrap)"
echo "$version, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)," \
    "$targets cc_library targets in $modules module(s), $rounds round(s)"
# The external repositories are set up once, before anything is timed.
in_workspace "$bazel" "${startup[@]}" build //libs/l0 > "$work/warmup.log" 2>&1
leaf="libs/l$((targets - 1))/l$((targets - 1)).cc"
echo "// changed" >> "$work/ws/$leaf"
echo "// changed" >> "$work/ws/libs/l0/l0.cc"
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
timed_floor() { # <package>: prints "<seconds> 0"
    local start
    in_workspace "$bazel" "${startup[@]}" clean > /dev/null 2>&1
    start=$(clock)
    in_workspace "$bazel" "${startup[@]}" build --output_groups=compilation_prerequisites_INTERNAL_ \
        "//$1" > "$work/floor.log" 2>&1 || {
        tail -20 "$work/floor.log" >&2
        exit 1
    }
    echo "$(since "$start") 0"
}
timed_query() { # prints "<seconds> 0"
    local start
    in_workspace "$bazel" "${startup[@]}" clean > /dev/null 2>&1
    start=$(clock)
    in_workspace "$bazel" "${startup[@]}" query --output=label_kind --keep_going \
        'rdeps(deps(//...), set(//libs/l0:l0.cc))' > "$work/query.log" 2>&1 || {
        tail -20 "$work/query.log" >&2
        exit 1
    }
    echo "$(since "$start") 0"
}
# The summary of the last run of <name>: its steps and their times.
steps() { tr -d '\r' < "$work/$1.log" | grep '^tarnwick-capture: [0-9]* records\? in ' | tail -1; }

: > "$work/results"
names=(TF TA TA0 TB TC TN TN0 TQ)
measure() { # <name>: prints "<seconds> <records>"
    case $1 in
        TF) timed_capture TF ;;
        TA) timed_capture TA --affectedBy "$leaf" ;;
        TA0) timed_capture TA0 --affectedBy libs/l0/l0.cc ;;
        TB) timed_capture TB --affectedBy libs/common/common.h ;;
        TC) timed_capture TC --affectedBy .bazelrc ;;
        TN) timed_floor "$(dirname "$leaf")" ;;
        TN0) timed_floor libs/l0 ;;
        TQ) timed_query ;;
    esac
}
declare -A run
for ((round = 1; round <= rounds; round++)); do
    order=("${names[@]}")
    ((round % 2)) || order=(TQ TN0 TN TC TB TA0 TA TF)
    for name in "${order[@]}"; do run[$name]=$(measure "$name"); done
    line="round $round:"
    row=""
    for name in "${names[@]}"; do
        read -r seconds count <<< "${run[$name]}"
        line+=" $name $seconds s"
        [[ $name == TN* || $name == TQ ]] || line+=" ($count records)"
        row+=" $seconds"
    done
    echo "$line"
    for name in TF TA TA0 TB TC; do echo "  $name: $(steps "$name")"; done
    echo "$row" >> "$work/results"
done

python3 - "$work/results" "${names[@]}" << 'PY'
import statistics, sys
names = sys.argv[2:]
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
medians = dict(zip(names, (statistics.median(col) for col in zip(*rows))))
print("medians: " + ", ".join("%s %.2f s" % (n, medians[n]) for n in names))
print("ratios to TF: " + ", ".join("%s %.3f" % (n, medians[n] / medians["TF"]) for n in names[1:])
      + " (goal for TA and TB: at most 0.2)")
print("floor of a scoped capture, TQ + TN0: %.2f s, %.3f of TF"
      % (medians["TQ"] + medians["TN0"], (medians["TQ"] + medians["TN0"]) / medians["TF"]))
PY
