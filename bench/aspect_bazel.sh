#!/usr/bin/env bash
# The aspect route against a plain build and the listener, on the synthetic
# workspace of N cc_library targets (bench/make_workspace.py), with Bazel 7
# in the chroot of scripts/bazel7-setup.sh (scripts/bazel7), offline:
#
#   bench/aspect_bazel.sh [BUILD_DIR] [N] [ROUNDS]   (defaults: build, 1000, 3)
#
# Each round, every build from `bazel clean` on one running server, in an
# order that alternates from round to round:
#   T0   `bazel build //...`;
#   TA   the same with --config=tarnwick_aspect and --build_event_json_file;
#   TW   the assembly after TA: tarnwick-capture --fragmentsFrom;
#   TL   the same build with the listener (--config=tarnwick);
#   TRA  `tarnwick-capture --route aspect -- //...`, the BDF alone by the
#        aspect (no compile runs);
#   TRG  `tarnwick-capture -- //...`, the BDF by the other route (the
#        prerequisites build, the inputs query and aquery); the two BDFs
#        must be equal;
# then, with a disk cache that the round's first build with the aspect
# filled:
#   TC0  `bazel build //...` from the cache;
#   TCA  the same with the aspect, then the assembly: the BDF must hold N
#        records;
#   TCL  the listener's build from a cache that a build with the listener
#        filled (its --action_env values give the compiles other keys): its
#        BDF holds no record.
# Printed: every measurement, the medians and TA/T0 (goal at most 1.05),
# TW/TA (at most 0.01), TCA/TC0 (at most 1.10), TL/T0, TRA/TRG. BUILD_DIR holds a built
# tarnwick; it is installed into a temporary tree under /tmp (the chroot sees
# it at the same path).
set -euo pipefail

src_dir="$(cd "$(dirname "$0")/.." && pwd)"
read -r build_dir targets rounds <<< "${1:-$src_dir/build} ${2:-1000} ${3:-3}"
bazel="$src_dir/scripts/bazel7"
rc=/tmp/tarnwick-bazel7/workspace.bazelrc
[[ -f $rc ]] || { echo "aspect_bazel.sh: no $rc; run scripts/bazel7-setup.sh as root" >&2; exit 2; }
work="$(mktemp -d /tmp/tarnwick-aspect-bench.XXXXXX)"
cmake --install "$(cd "$build_dir" && pwd)" --prefix "$work/inst" > /dev/null
# Every build runs its actions unsandboxed: 1,000 sandboxes of a thousand
# headers each take millions of inodes, and the builds compared all run alike.
printf 'build --spawn_strategy=local\n' > "$work/local.bazelrc"
startup=("--bazelrc=$rc" "--bazelrc=$work/local.bazelrc" "--output_user_root=$work/root"
    "--output_base=$work/base")
# shellcheck source=bench/bazel_server.sh
source "$src_dir/bench/bazel_server.sh"

python3 "$src_dir/bench/make_workspace.py" "$targets" "$work/ws" "$work/inst/share/tarnwick/bazel"
echo "$(in_workspace "$bazel" --version 2> /dev/null), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)," \
    "$targets cc_library targets, $rounds round(s)"
in_workspace "$bazel" "${startup[@]}" build //libs/l0 > "$work/warmup.log" 2>&1

clock() { date +%s.%N; }
since() { python3 -c "print('%.2f' % ($(clock) - $1))"; }
records() { if [[ -f "$1" ]]; then grep -c '^-------' "$1" || true; else echo 0; fi; }
timed_build() { # <log> <bazel build arguments...>: prints the seconds
    local log="$1" start
    shift
    in_workspace "$bazel" "${startup[@]}" clean > /dev/null 2>&1
    start=$(clock)
    in_workspace "$bazel" "${startup[@]}" build "$@" //... > "$log" 2>&1 || {
        tail -20 "$log" >&2
        exit 1
    }
    since "$start"
}
routed() { # <bdf dir> <tarnwick-capture options...>: from `bazel clean`, prints the seconds
    local dir="$1" start
    shift
    rm -rf "$dir" && mkdir -p "$dir"
    in_workspace "$bazel" "${startup[@]}" clean > /dev/null 2>&1
    start=$(clock)
    in_workspace "$work/inst/bin/tarnwick-capture" --quiet --bazel "$bazel" \
        "${startup[@]/#/--startupOption=}" --projectName bench --bdfOutputDir "$dir" "$@" \
        -- //... > "$dir.log" 2>&1 || {
        tail -20 "$dir.log" >&2
        exit 1
    }
    since "$start"
}
assemble() { # <bdf dir>: prints the seconds
    local start
    rm -rf "$1" && mkdir -p "$1"
    start=$(clock)
    "$work/inst/bin/tarnwick-capture" --quiet --projectName bench --bdfOutputDir "$1" \
        --fragmentsFrom "$work/events.json" > /dev/null
    since "$start"
}

: > "$work/results"
listener_dir="$work/listener"
mkdir -p "$listener_dir"
aspect=(--config=tarnwick_aspect "--build_event_json_file=$work/events.json")
listener=(--config=tarnwick "--action_env=TARNWICK_BDF_OUTPUT_DIR=$listener_dir"
    --action_env=TARNWICK_PROJECT_NAME=bench)
for ((round = 1; round <= rounds; round++)); do
    if ((round % 2)); then
        t0=$(timed_build "$work/t0.log")
        ta=$(timed_build "$work/ta.log" "${aspect[@]}")
        tw=$(assemble "$work/bdf")
        rm -f "$listener_dir"/*.bdf
        tl=$(timed_build "$work/tl.log" "${listener[@]}")
    else
        rm -f "$listener_dir"/*.bdf
        tl=$(timed_build "$work/tl.log" "${listener[@]}")
        ta=$(timed_build "$work/ta.log" "${aspect[@]}")
        tw=$(assemble "$work/bdf")
        t0=$(timed_build "$work/t0.log")
    fi
    if ((round % 2)); then
        tra=$(routed "$work/route-aspect" --route aspect)
        trg=$(routed "$work/route-graph")
    else
        trg=$(routed "$work/route-graph")
        tra=$(routed "$work/route-aspect" --route aspect)
    fi
    # The same records; their order follows each route's own reading.
    python3 "$src_dir/tests/bazel/check_bdf.py" same-records "$work/route-aspect/bench.bdf" \
        "$work/route-graph/bench.bdf" > "$work/same.log" 2>&1 ||
        echo "round $round: the BDFs of the two routes differ: $(tail -3 "$work/same.log")"
    [[ $(records "$work/bdf/bench.bdf") == "$targets" ]] ||
        echo "round $round: the aspect's BDF holds $(records "$work/bdf/bench.bdf") records, not $targets"
    [[ $(records "$listener_dir/bench.bdf") == "$targets" ]] ||
        echo "round $round: the listener's BDF holds $(records "$listener_dir/bench.bdf") records, not $targets"

    cache=("--disk_cache=$work/cache-$round")
    timed_build "$work/fill.log" "${cache[@]}" "${aspect[@]}" > /dev/null
    # The assembly reads the fragments before the next `bazel clean`.
    if ((round % 2)); then
        tc0=$(timed_build "$work/tc0.log" "${cache[@]}")
        tca=$(timed_build "$work/tca.log" "${cache[@]}" "${aspect[@]}")
        tcw=$(assemble "$work/bdf-cached")
    else
        tca=$(timed_build "$work/tca.log" "${cache[@]}" "${aspect[@]}")
        tcw=$(assemble "$work/bdf-cached")
        tc0=$(timed_build "$work/tc0.log" "${cache[@]}")
    fi
    # The listener's own cache: its --action_env values give the compiles
    # other keys, and its extra actions are cached too once they have run.
    timed_build "$work/fill-listener.log" "${cache[@]}" "${listener[@]}" > /dev/null
    rm -f "$listener_dir"/*.bdf
    tcl=$(timed_build "$work/tcl.log" "${cache[@]}" "${listener[@]}")
    echo "round $round: T0 $t0 s, TA $ta s, TW $tw s, TL $tl s; cached: TC0 $tc0 s," \
        "TCA $tca s (+ $tcw s), TCL $tcl s, records $(records "$work/bdf-cached/bench.bdf") (aspect)," \
        "$(records "$listener_dir/bench.bdf") (listener); routes: TRA $tra s, TRG $trg s"
    echo "$t0 $ta $tw $tl $tc0 $tca $tcw $(records "$work/bdf-cached/bench.bdf") $tcl $tra $trg" \
        >> "$work/results"
    # A round's disk cache is a few GB: the next round fills its own.
    rm -rf "${cache[0]#--disk_cache=}"
done

python3 - "$work/results" "$targets" << 'PY'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
m = [statistics.median(col) for col in zip(*rows)]
t0, ta, tw, tl, tc0, tca, tcw, complete, tcl, tra, trg = m
print("medians: T0 %.2f s, TA %.2f s, TW %.2f s, TL %.2f s, TC0 %.2f s, TCA %.2f s (+ %.2f s), "
      "TCL %.2f s, TRA %.2f s, TRG %.2f s" % (t0, ta, tw, tl, tc0, tca, tcw, tcl, tra, trg))
print("TA/T0 %.3f (goal <= 1.05), TW/TA %.4f (goal <= 0.01), TCA/TC0 %.3f (goal <= 1.10), "
      "TL/T0 %.3f, TRA/TRG %.3f" % (ta / t0, tw / ta, tca / tc0, tl / t0, tra / trg))
print("cached BDF complete: %s" % all(r[7] == float(sys.argv[2]) for r in rows))
PY
