#!/usr/bin/env bash
# tarnwick-aquery on large synthetic action graphs in aquery's three forms
# (bench/make_action_graph.py: about 60 arguments per action, paths of real
# depth):
#
#   bench/graph_scale.sh [BUILD_DIR] [N...]     (default: build 200000)
#
# For each N, one run of each:
#   peak memory  /usr/bin/time -v, maximum resident set size, for
#                jsonproto (from a file, and from a pipe), proto and
#                streamed_proto; the input sizes beside them;
#   wall time    the same runs, against `jq -c '.actions[].arguments'` on the
#                jsonproto file (goal: at most 0.4), and streamed_proto
#                against jsonproto (goal: at least 2 times faster);
#   kept tables  what the reader kept (its --debug summary), and the goal that
#                follows for peak memory: 64 MiB plus 1.5 times that;
#   scaling      with two or more N, each form's wall time at the largest N
#                against the smallest (goal from 100,000 to 1,000,000: at
#                most 10.5).
# Each run finds its input in the page cache (read once just before), as it
# would right after Bazel wrote it; the BDF is flushed to the disk before a
# run ends, as always.
# The graphs are written to GRAPH_DIR (default: a temporary directory, removed
# at the end), about 5 KiB per action and form. Prints a Markdown table.
set -euo pipefail

src_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(cd "${1:-$src_dir/build}" && pwd)"
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(200000)
missing=()
for tool in jq /usr/bin/time python3; do command -v "$tool" > /dev/null || missing+=("$tool"); done
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "graph_scale.sh: not installed: ${missing[*]}" >&2
    exit 2
fi

tmp="$(mktemp -d /tmp/tarnwick-graph-scale.XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
graphs="${GRAPH_DIR:-$tmp}"
mkdir -p "$tmp/inst/bin" "$tmp/out" "$graphs"
cp "$build_dir/cmd/tarnwick-aquery/tarnwick-aquery" "$tmp/inst/bin/"
cp -r "$src_dir/resources" "$tmp/inst/"
aquery="$tmp/inst/bin/tarnwick-aquery"

# measure NAME COMMAND...: wall seconds and peak RSS (MiB) into $wall, $rss.
measure() {
    local name="$1"
    shift
    /usr/bin/time -v -o "$tmp/time.$name" "$@" > /dev/null
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0;
                for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$tmp/time.$name")
    rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$tmp/time.$name")
}

mib() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.0f", b / 1048576 }'; }

declare -A walls rsses
echo "| N | form | input MiB | peak RSS MiB | wall s | against jq | records |"
echo "|---|---|---|---|---|---|---|"
for n in "${sizes[@]}"; do
    for form in jsonproto proto streamed_proto; do
        [[ -s "$graphs/g$n.$form" ]] && continue
        python3 "$src_dir/bench/make_action_graph.py" "$n" --format "$form" > "$graphs/g$n.$form.part"
        mv "$graphs/g$n.$form.part" "$graphs/g$n.$form"
    done
    # Every run reads its input from the page cache, as right after Bazel
    # wrote it: jq's gigabytes at a million actions push the other files out.
    cat "$graphs/g$n.jsonproto" > /dev/null
    measure jq jq -c '.actions[].arguments' "$graphs/g$n.jsonproto"
    jq_wall=$wall
    echo "| $n | jq -c '.actions[].arguments' | $(mib "$graphs/g$n.jsonproto") | $rss | $jq_wall | 1 | |"
    for form in jsonproto jsonproto-pipe proto streamed_proto; do
        file="$graphs/g$n.${form%-pipe}"
        cat "$file" > /dev/null
        if [[ $form == jsonproto-pipe ]]; then
            measure "$form" sh -c 'cat "$1" | "$2" --aqueryOutput - --projectName bench \
                --bdfOutputDir "$3" --workingDirectory /exec/root' sh "$file" "$aquery" "$tmp/out"
        else
            measure "$form" "$aquery" --aqueryOutput "$file" --aqueryFormat "$form" \
                --projectName bench --bdfOutputDir "$tmp/out" --workingDirectory /exec/root
        fi
        walls[$n.$form]=$wall
        rsses[$n.$form]=$rss
        records=$(grep -c '^# owner: ' "$tmp/out/bench.bdf")
        ratio=$(awk -v a="$wall" -v b="$jq_wall" 'BEGIN { printf "%.2f", a / b }')
        echo "| $n | $form | $(mib "$file") | $rss | $wall | $ratio | $records |"
    done
    awk -v s="${walls[$n.streamed_proto]}" -v j="${walls[$n.jsonproto]}" -v n="$n" \
        'BEGIN { printf "\njsonproto / streamed_proto wall time at %d: %.2f (goal: at least 2)\n", n, j / s }'
    # The kept tables are the same in every form; --debug names them last.
    "$aquery" --aqueryOutput "$graphs/g$n.streamed_proto" --aqueryFormat streamed_proto --debug \
        --projectName bench --bdfOutputDir "$tmp/out" --workingDirectory /exec/root |
        grep '^kept of the action graph: ' > "$tmp/kept"
    kept_mib=$(sed -n 's/.* about \([0-9.]*\) MiB$/\1/p' "$tmp/kept")
    echo "${n}: $(cut -d' ' -f6- "$tmp/kept")"
    awk -v k="$kept_mib" -v n="$n" -v m="${rsses[$n.jsonproto]} ${rsses[$n.proto]} ${rsses[$n.streamed_proto]}" \
        'BEGIN { split(m, r, " "); goal = 64 + 1.5 * k; worst = r[1]
                 for (i = 2; i <= 3; i++) if (r[i] > worst) worst = r[i]
                 printf "peak RSS goal at %d: 64 MiB + 1.5 x %.1f MiB = %.1f MiB; largest of jsonproto (file), proto, streamed_proto: %.1f MiB (%s)\n\n", n, k, goal, worst, worst <= goal ? "met" : "not met" }'
done
if [[ ${#sizes[@]} -gt 1 ]]; then
    small="${sizes[0]}" large="${sizes[-1]}"
    for form in jsonproto proto streamed_proto; do
        awk -v a="${walls[$large.$form]}" -v b="${walls[$small.$form]}" -v f="$form" \
            -v s="$small" -v l="$large" \
            'BEGIN { printf "%s: wall time at %d / at %d = %.2f\n", f, l, s, a / b }'
    done
fi
