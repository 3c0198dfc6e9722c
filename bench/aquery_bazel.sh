#!/usr/bin/env bash
# The two routes to a BDF on a synthetic workspace of N cc_library targets,
# built offline with the Bazel that scripts/bazel-setup.sh prepares:
#
#   bench/aquery_bazel.sh [BUILD_DIR] [N] [ROUNDS]   (defaults: build, 1000, 3)
#
#   T0  a clean `bazel build //...` without the listener;
#   T1  the same clean build with the listener (tarnwick as extra_action);
#   T2  `bazel aquery` of the same targets after `bazel clean`, plus
#       tarnwick-aquery on its output;
#   T2w the same right after T0, as a user runs it after a build with the same
#       flags: the server has analysed the targets already.
# Each round measures T0, T2w, T1 and T2 (every other round T1 first), each
# build from `bazel clean` on one running server, without a disk cache.
# Printed: every measurement, the medians, T1/T0 (the listener route's cost)
# and T2/T0 (the action-graph route's; goal at most 0.02), and whether both
# routes gave the same records (tests/bazel/check_bdf.py same-records).
# BUILD_DIR holds a built tarnwick; it is installed into a temporary tree.
set -euo pipefail

src_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(cd "${1:-$src_dir/build}" && pwd)"
n="${2:-1000}"
rounds="${3:-3}"

tmp="$(mktemp -d /tmp/tarnwick-aquery-bench.XXXXXX)"
cmake --install "$build_dir" --prefix "$tmp/inst" > /dev/null
rc_file="$(TARNWICK_BAZEL_CACHE="$tmp/setup" bash "$src_dir/scripts/bazel-setup.sh" --no-install)"
# One Bazel server and output base for every build.
bazel_in_tmp() {
    bazel "--bazelrc=$rc_file" "--output_user_root=$tmp/bazel-root" "--output_base=$tmp/ob" "$@"
}
trap 'bazel_in_tmp shutdown > /dev/null 2>&1 || true; chmod -R u+w "$tmp" 2> /dev/null || true; rm -rf "$tmp"' EXIT

ws="$tmp/ws"
python3 "$src_dir/bench/make_workspace.py" "$n" "$ws" "$tmp/inst/share/tarnwick/bazel"
mkdir -p "$tmp/bdf-listener" "$tmp/bdf-graph"

execroot="$(cd "$ws" && bazel_in_tmp info execution_root 2> /dev/null)"
# The listener as shipped (the workspace imports tarnwick.bazelrc).
listener=(
    --config=tarnwick
    "--action_env=TARNWICK_BDF_OUTPUT_DIR=$tmp/bdf-listener"
    --action_env=TARNWICK_PROJECT_NAME=bench
)

now() { date +%s.%N; }
seconds() { python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$@"; }

echo "Bazel $(dpkg-query -W -f='${Version}' bazel-bootstrap), $(nproc) cores, $n cc_library targets"

# A clean build; the first one also sets up the external repositories, so one
# untimed build of a single target comes first.
(cd "$ws" && bazel_in_tmp build //libs/l0 > "$tmp/warmup.log" 2>&1)

timed_build() { # name flags...
    local name="$1" start end
    shift
    (cd "$ws" && bazel_in_tmp clean > /dev/null 2>&1)
    [[ $name != t1 ]] || rm -f "$tmp/bdf-listener/bench.bdf"
    start=$(now)
    (cd "$ws" && bazel_in_tmp build "$@" //... > "$tmp/$name.log" 2>&1) || {
        tail -30 "$tmp/$name.log" >&2
        exit 1
    }
    end=$(now)
    seconds "$start" "$end"
}

timed_graph() { # clean|warm
    local start mid end
    [[ $1 == warm ]] || (cd "$ws" && bazel_in_tmp clean > /dev/null 2>&1)
    start=$(now)
    (cd "$ws" && bazel_in_tmp aquery --output=jsonproto 'mnemonic("CppCompile", deps(//...))' \
        > "$tmp/actions.json" 2> "$tmp/aquery.log")
    mid=$(now)
    "$tmp/inst/bin/tarnwick-aquery" --aqueryOutput "$tmp/actions.json" \
        --workingDirectory "$execroot" --projectName bench --bdfOutputDir "$tmp/bdf-graph"
    end=$(now)
    echo "$(seconds "$start" "$end") $(seconds "$start" "$mid") $(seconds "$mid" "$end")"
}

: > "$tmp/times.txt"
record() { # name command...
    local value
    value="$("${@:2}")"
    echo "$1 $value" >> "$tmp/times.txt"
}
for ((round = 1; round <= rounds; round++)); do
    if ((round % 2)); then
        record T0 timed_build t0
        record T2w timed_graph warm
        record T1 timed_build t1 "${listener[@]}"
    else
        record T1 timed_build t1 "${listener[@]}"
        record T0 timed_build t0
        record T2w timed_graph warm
    fi
    record T2 timed_graph clean
    tail -4 "$tmp/times.txt" | sed "s/^/round $round: /"
done

echo "input of tarnwick-aquery: $(stat -c %s "$tmp/actions.json") bytes;" \
    "records: listener $(grep -c '^-------' "$tmp/bdf-listener/bench.bdf")," \
    "action graph $(grep -c '^-------' "$tmp/bdf-graph/bench.bdf")"
python3 - "$tmp/times.txt" << 'PY'
import statistics, sys
t = {}
for line in open(sys.argv[1]):
    f = line.split()
    t.setdefault(f[0], []).append(float(f[1]))
    if f[0] in ("T2", "T2w"):
        t.setdefault(f[0] + " aquery", []).append(float(f[2]))
        t.setdefault(f[0] + " tarnwick-aquery", []).append(float(f[3]))
m = {k: statistics.median(v) for k, v in t.items()}
for k in sorted(m):
    print("median %-20s %8.3f s  (%s)" % (k, m[k], " ".join("%.3f" % x for x in t[k])))
print("T1/T0 = %.3f   T2/T0 = %.4f   T2w/T0 = %.4f (goal for T2: at most 0.02)"
      % (m["T1"] / m["T0"], m["T2"] / m["T0"], m["T2w"] / m["T0"]))
PY
python3 "$src_dir/tests/bazel/check_bdf.py" same-records "$tmp/bdf-listener/bench.bdf" \
    "$tmp/bdf-graph/bench.bdf"
