#!/usr/bin/env bash
# tarnwick-capture against a clean build, on the synthetic workspace of N
# cc_library targets (bench/make_workspace.py), with the Bazel that
# scripts/bazel-setup.sh prepares, offline:
#
#   bench/capture_bazel.sh [BUILD_DIR] [N] [ROUNDS]   (defaults: build, 1000, 1)
#
#   T0  a clean `bazel build //...` (after `bazel clean`, one running server);
#   T3  tarnwick-capture -- //... after `bazel clean`: bazel info, the build
#       of the compilation prerequisites, the aquery of their generated
#       inputs, bazel aquery, the BDF.
# Goal: T3 at most 0.05 x T0, and the time outside the Bazel commands at most
# 5 % of T3. tarnwick-capture runs on a pseudo-terminal (script(1)) so that it
# prints its summary with the time of each step; "outside Bazel" is T3, as
# measured here, less the steps that are Bazel commands. BUILD_DIR holds a
# built tarnwick-capture; it is installed into a temporary tree.
set -euo pipefail

src_dir="$(cd "$(dirname "$0")/.." && pwd)"
read -r build_dir targets rounds <<< "${1:-$src_dir/build} ${2:-1000} ${3:-1}"
work="$(mktemp -d /tmp/tarnwick-capture-bench.XXXXXX)"
cmake --install "$(cd "$build_dir" && pwd)" --prefix "$work/inst" > /dev/null
bazelrc="$(TARNWICK_BAZEL_CACHE="$work/setup" bash "$src_dir/scripts/bazel-setup.sh" --no-install)"
startup=("--bazelrc=$bazelrc" "--output_user_root=$work/root" "--output_base=$work/base")
bazel=bazel
# shellcheck source=bench/bazel_server.sh
source "$src_dir/bench/bazel_server.sh"

python3 "$src_dir/bench/make_workspace.py" "$targets" "$work/ws" "$work/inst/share/tarnwick/bazel"
mkdir -p "$work/bdf"
echo "Bazel $(dpkg-query -W -f='${Version}' bazel-bootstrap), $(nproc) cores," \
    "load $(cut -d' ' -f1-3 /proc/loadavg), $targets cc_library targets, $rounds round(s)"
# The external repositories are set up once, before anything is timed.
in_workspace bazel "${startup[@]}" build //libs/l0 > "$work/warmup.log" 2>&1

clock() { date +%s.%N; }
: > "$work/results"
for ((round = 1; round <= rounds; round++)); do
    if [[ -n "${T0_SECONDS:-}" ]]; then
        t0="$T0_SECONDS"
    else
        in_workspace bazel "${startup[@]}" clean > /dev/null 2>&1
        start=$(clock)
        in_workspace bazel "${startup[@]}" build //... > "$work/t0.log" 2>&1 || {
            tail -20 "$work/t0.log" >&2
            exit 1
        }
        t0=$(python3 -c "print('%.2f' % ($(clock) - $start))")
    fi

    in_workspace bazel "${startup[@]}" clean > /dev/null 2>&1
    command=("$work/inst/bin/tarnwick-capture")
    for option in "${startup[@]}"; do command+=("--startupOption=$option"); done
    command+=(--projectName bench --bdfOutputDir "$work/bdf" -- //...)
    start=$(clock)
    (cd "$work/ws" && script -qec "$(printf '%q ' "${command[@]}")" /dev/null) < /dev/null \
        > "$work/t3.log" 2>&1 || {
        tail -20 "$work/t3.log" >&2
        exit 1
    }
    t3=$(python3 -c "print('%.2f' % ($(clock) - $start))")
    summary="$(tr -d '\r' < "$work/t3.log" | grep '^tarnwick-capture: [0-9]* records\? in ')"
    echo "round $round: T0 $t0 s, T3 $t3 s; $summary"
    echo "$t0 $t3 $summary" >> "$work/results"
done

python3 - "$work/results" << 'PY'
import re, statistics, sys
rows = []
for line in open(sys.argv[1]):
    t0, t3, summary = line.split(" ", 2)
    steps = dict((name, float(value)) for name, value in re.findall(r"(\w+) (\d+\.\d+) s", summary.split("(", 1)[1]))
    rows.append((float(t0), float(t3), steps))
t0 = statistics.median(r[0] for r in rows)
t3 = statistics.median(r[1] for r in rows)
print("median T0 %.2f s, T3 %.2f s: T3/T0 = %.4f (goal: at most 0.05)" % (t0, t3, t3 / t0))
for name in rows[0][2]:
    share = statistics.median(r[2].get(name, 0.0) / r[1] for r in rows)
    print("  step %-6s %5.1f %% of T3" % (name, 100 * share))
bazel_steps = ("help", "info", "build", "inputs", "aquery")
outside = statistics.median((r[1] - sum(v for k, v in r[2].items() if k in bazel_steps)) / r[1] for r in rows)
print("outside the Bazel commands: %.1f %% of T3 (goal: at most 5 %%)" % (100 * outside))
PY
echo "records: $(grep -c '^-------' "$work/bdf/bench.bdf")"
