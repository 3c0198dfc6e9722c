#!/usr/bin/env bash
# tarnwick-aquery alone, on synthetic action graphs of 1,000 and 10,000
# CppCompile actions (bench/make_action_graph.py):
#
#   bench/aquery_converter.sh [BUILD_DIR]      (default: build)
#
#   instructions  valgrind --tool=callgrind, one run each: per action of
#                 tarnwick-aquery (whole run / actions) against one tarnwick
#                 run on one action file with the same arguments (goal: at
#                 most 1/10), and the 10,000-action run against the
#                 1,000-action one (goal: at most 11);
#   wall time     hyperfine (RUNS runs, default 10, after 2 warm-ups) against
#                 `jq -c '.actions[].arguments'` on the same file (goal: at
#                 most 0.5);
#   peak memory   /usr/bin/time -v, maximum resident set size (goal: at most
#                 3 x the input size + 10 MiB).
# BUILD_DIR holds a built tarnwick (installed into a temporary tree) and its
# encode_action. Prints a Markdown table.
set -euo pipefail

src_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(cd "${1:-$src_dir/build}" && pwd)"
runs="${RUNS:-10}"
for tool in valgrind hyperfine jq /usr/bin/time; do
    command -v "$tool" > /dev/null || {
        echo "aquery_converter.sh: $tool is not installed" >&2
        exit 2
    }
done

tmp="$(mktemp -d /tmp/tarnwick-aquery-converter.XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build_dir" --prefix "$tmp/inst" > /dev/null
aquery="$tmp/inst/bin/tarnwick-aquery"
mkdir -p "$tmp/out"

for n in 1000 10000; do
    python3 "$src_dir/bench/make_action_graph.py" "$n" > "$tmp/g$n.json"
done
# The first action of the graph as the action file the listener would get.
python3 - "$tmp/g1000.json" > "$tmp/action.textproto" << 'PY'
import json, sys
a = json.load(open(sys.argv[1]))["actions"][0]
q = lambda s: '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'
print('owner: "//libs/l0:l0"\nmnemonic: "CppCompile"\n[blaze.CppCompileInfo.cpp_compile_info] {')
print("  tool: " + q(a["arguments"][0]))
for arg in a["arguments"][1:]:
    print("  compiler_option: " + q(arg))
print('  source_file: "pkg0/lib0.cc"\n  output_file: ' + q(a["arguments"][-1]) + "\n}")
PY
"$build_dir/examples/encode_action" "$src_dir/resources/integration/bazel/extra_actions_base.proto" \
    "$tmp/action.textproto" "$tmp/action.xa"

instructions() { # program args...
    valgrind --tool=callgrind --callgrind-out-file="$tmp/callgrind.out" "$@" 2>&1 |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
export TARNWICK_BDF_OUTPUT_DIR="$tmp/out" TARNWICK_PROJECT_NAME=bench
i_one=$(instructions "$tmp/inst/bin/tarnwick" --targetInputFile "$tmp/action.xa")
i_1k=$(instructions "$aquery" --aqueryOutput "$tmp/g1000.json")
i_10k=$(instructions "$aquery" --aqueryOutput "$tmp/g10000.json")

for n in 1000 10000; do
    hyperfine -N -w 2 -r "$runs" --export-json "$tmp/wall$n.json" \
        "$aquery --aqueryOutput $tmp/g$n.json" "jq -c .actions[].arguments $tmp/g$n.json" \
        > /dev/null
    /usr/bin/time -v "$aquery" --aqueryOutput "$tmp/g$n.json" 2> "$tmp/time$n.txt"
done

python3 - "$tmp" "$i_one" "$i_1k" "$i_10k" << 'PY'
import json, os, re, sys
tmp, one, i1k, i10k = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
print("| measure | 1,000 actions | 10,000 actions | goal |")
print("|---|---|---|---|")
size = {n: os.path.getsize("%s/g%d.json" % (tmp, n)) for n in (1000, 10000)}
print("| input size | %.1f MiB | %.1f MiB | |" % (size[1000] / 2**20, size[10000] / 2**20))
per = {1000: i1k / 1000, 10000: i10k / 10000}
print("| instructions per action (whole run / actions) | %.0f | %.0f | |" % (per[1000], per[10000]))
print("| ... against one tarnwick run on one action (%d) | %.3f | %.3f | at most 0.1 |"
      % (one, per[1000] / one, per[10000] / one))
print("| 10,000-action run / 1,000-action run (instructions) | | %.2f | at most 11 |" % (i10k / i1k))
walls = {}
for n in (1000, 10000):
    r = json.load(open("%s/wall%d.json" % (tmp, n)))["results"]
    walls[n] = (r[0]["median"], r[1]["median"])
print("| wall time, median: tarnwick-aquery / jq | %.0f ms / %.0f ms = %.2f | %.0f ms / %.0f ms = %.2f | at most 0.5 |"
      % tuple(x for n in (1000, 10000) for x in (1000 * walls[n][0], 1000 * walls[n][1], walls[n][0] / walls[n][1])))
rss = {}
for n in (1000, 10000):
    text = open("%s/time%d.txt" % (tmp, n)).read()
    rss[n] = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1)) * 1024
print("| peak memory / (3 x input + 10 MiB) | %.1f MiB / %.1f MiB = %.2f | %.1f MiB / %.1f MiB = %.2f | at most 1 |"
      % tuple(x for n in (1000, 10000) for x in (rss[n] / 2**20, (3 * size[n] + 10 * 2**20) / 2**20,
                                                  rss[n] / (3 * size[n] + 10 * 2**20))))
PY
