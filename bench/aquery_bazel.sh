#!/usr/bin/env bash
# The two routes to a BDF on a synthetic workspace of N cc_library targets,
# built offline with the Bazel that scripts/bazel-setup.sh prepares:
#
#   bench/aquery_bazel.sh [BUILD_DIR] [N]      (defaults: build, 1000)
#
#   T0  a clean `bazel build //...` without the listener;
#   T1  the same clean build with the listener (tarnwick as extra_action);
#   T2  `bazel aquery` of the same targets after `bazel clean`, plus
#       tarnwick-aquery on its output.
# Each build starts from `bazel clean` on a running server; there is no disk
# cache. Printed: the three times, T1/T0 (the listener route's cost) and
# T2/T0 (the action-graph route's), and whether both routes gave the same
# records (tests/bazel/check_bdf.py same-records). BUILD_DIR holds a built
# tarnwick; it is installed into a temporary tree.
set -euo pipefail

src_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(cd "${1:-$src_dir/build}" && pwd)"
n="${2:-1000}"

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
listener=(
    --experimental_action_listener=@tarnwick//:bdf_listener
    "--action_env=TARNWICK_BIN=$tmp/inst/bin/tarnwick"
    "--action_env=TARNWICK_BDF_OUTPUT_DIR=$tmp/bdf-listener"
    --action_env=TARNWICK_PROJECT_NAME=bench
    "--action_env=TARNWICK_WORKING_DIR=$execroot"
)

now() { date +%s.%N; }
seconds() { python3 -c "import sys; print('%.2f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$@"; }

echo "Bazel $(dpkg-query -W -f='${Version}' bazel-bootstrap), $(nproc) cores, $n cc_library targets"

# A clean build; the first one also sets up the external repositories, so one
# untimed build of a single target comes first.
(cd "$ws" && bazel_in_tmp build //libs/l0 > "$tmp/warmup.log" 2>&1)

timed_build() { # name flags...
    local name="$1" start end
    shift
    (cd "$ws" && bazel_in_tmp clean > /dev/null 2>&1)
    start=$(now)
    (cd "$ws" && bazel_in_tmp build "$@" //... > "$tmp/$name.log" 2>&1) || {
        tail -30 "$tmp/$name.log"
        exit 1
    }
    end=$(now)
    seconds "$start" "$end"
}

t0=$(timed_build t0)
echo "T0 clean build without the listener: $t0 s"
t1=$(timed_build t1 "${listener[@]}")
echo "T1 clean build with the listener:    $t1 s ($(grep -c '^-------' "$tmp/bdf-listener/bench.bdf") records)"

(cd "$ws" && bazel_in_tmp clean > /dev/null 2>&1)
start=$(now)
(cd "$ws" && bazel_in_tmp aquery --output=jsonproto 'mnemonic("CppCompile", deps(//...))' \
    > "$tmp/actions.json" 2> "$tmp/aquery.log")
mid=$(now)
"$tmp/inst/bin/tarnwick-aquery" --aqueryOutput "$tmp/actions.json" --workingDirectory "$execroot" \
    --projectName bench --bdfOutputDir "$tmp/bdf-graph"
end=$(now)
t2=$(seconds "$start" "$end")
echo "T2 aquery + tarnwick-aquery:         $t2 s (aquery $(seconds "$start" "$mid") s," \
    "tarnwick-aquery $(seconds "$mid" "$end") s on $(stat -c %s "$tmp/actions.json") bytes," \
    "$(grep -c '^-------' "$tmp/bdf-graph/bench.bdf") records)"
python3 -c "import sys; t0, t1, t2 = map(float, sys.argv[1:]); \
print('T1/T0 = %.3f   T2/T0 = %.4f (goal: at most 0.02)' % (t1 / t0, t2 / t0))" "$t0" "$t1" "$t2"
python3 "$src_dir/tests/bazel/check_bdf.py" same-records "$tmp/bdf-listener/bench.bdf" \
    "$tmp/bdf-graph/bench.bdf"
